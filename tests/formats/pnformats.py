"""Stand-alone reader and writer for Pellorin's tagged values, the section
store stream form and the enciphered configuration file.

Written in Python with the standard library only, apart from the C++ code,
so that the two can be compared byte for byte (see crosscheck.py).

Sections are represented as a list of (name, [line, ...]) pairs, in file
order, duplicates kept.  Failures are raised as FormatError whose text is
the program's own error text ("Invalid property value", "Stream read error",
"Buffer size is Invalid").

Run this file directly to execute its self-test (AES against the FIPS-197
example vector, tagged value and store examples).
"""

import os
import struct

# ---------------------------------------------------------------------------
# Errors

INVALID_PROPERTY_VALUE = "Invalid property value"
STREAM_READ_ERROR = "Stream read error"
BUFFER_SIZE_INVALID = "Buffer size is Invalid"


class FormatError(Exception):
    """A file or stream that does not hold the expected form.  str(error)
    is exactly the program's error text."""


# ---------------------------------------------------------------------------
# Tagged values

TAG_END_OF_LIST = 0x00
TAG_BEGIN_OF_LIST = 0x01
TAG_INT8 = 0x02
TAG_INT16 = 0x03
TAG_INT32 = 0x04
TAG_SHORT_STRING = 0x06
TAG_FALSE = 0x08
TAG_TRUE = 0x09
TAG_LONG_STRING = 0x0C
TAG_WIDE_STRING = 0x12
TAG_UTF8_STRING = 0x14


def utf16_units(text):
    """Number of UTF-16 code units of text (characters beyond the BMP count
    twice)."""
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


class ValueWriter:
    """Collects tagged values in memory; bytes() gives the result."""

    def __init__(self):
        self._out = bytearray()

    def __bytes__(self):
        return bytes(self._out)

    def integer(self, value):
        """Writes value in the smallest of the three integer forms."""
        if -128 <= value <= 127:
            self._out += struct.pack("<Bb", TAG_INT8, value)
        elif -32768 <= value <= 32767:
            self._out += struct.pack("<Bh", TAG_INT16, value)
        elif -2**31 <= value < 2**31:
            self._out += struct.pack("<Bi", TAG_INT32, value)
        else:
            raise ValueError("integer out of 32-bit range: %d" % value)

    def string(self, text):
        """Writes text by the string rule: empty as a wide string of count 0,
        pure ASCII as short (up to 255) or long string, otherwise UTF-8 when
        that is shorter than the UTF-16 form, else UTF-16LE."""
        if text == "":
            self._out += struct.pack("<BI", TAG_WIDE_STRING, 0)
        elif all(ord(c) < 0x80 for c in text):
            data = text.encode("ascii")
            if len(data) <= 255:
                self._out += struct.pack("<BB", TAG_SHORT_STRING, len(data))
            else:
                self._out += struct.pack("<BI", TAG_LONG_STRING, len(data))
            self._out += data
        else:
            units = utf16_units(text)
            utf8 = text.encode("utf-8", "surrogatepass")
            if len(utf8) < 2 * units:
                self._out += struct.pack("<BI", TAG_UTF8_STRING, len(utf8))
                self._out += utf8
            else:
                self._out += struct.pack("<BI", TAG_WIDE_STRING, units)
                self._out += text.encode("utf-16-le", "surrogatepass")

    def boolean(self, value):
        self._out.append(TAG_TRUE if value else TAG_FALSE)

    def begin_list(self):
        self._out.append(TAG_BEGIN_OF_LIST)

    def end_list(self):
        self._out.append(TAG_END_OF_LIST)

    def raw(self, data):
        self._out += data


class ValueReader:
    """Reads tagged values from a bytes object, starting at offset."""

    def __init__(self, data, offset=0):
        self._data = bytes(data)
        self.pos = offset

    def _take(self, count):
        if count < 0 or self.pos + count > len(self._data):
            raise FormatError(STREAM_READ_ERROR)
        chunk = self._data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def _tag(self):
        return self._take(1)[0]

    def _uint32(self):
        return struct.unpack("<I", self._take(4))[0]

    def integer(self):
        tag = self._tag()
        if tag == TAG_INT8:
            return struct.unpack("<b", self._take(1))[0]
        if tag == TAG_INT16:
            return struct.unpack("<h", self._take(2))[0]
        if tag == TAG_INT32:
            return struct.unpack("<i", self._take(4))[0]
        raise FormatError(INVALID_PROPERTY_VALUE)

    def string(self):
        tag = self._tag()
        if tag == TAG_SHORT_STRING:
            # Bytes above 0x7F are never written here; latin-1 stands in for
            # the host's single-byte code page.
            return self._take(self._tag()).decode("latin-1")
        if tag == TAG_LONG_STRING:
            return self._take(self._uint32()).decode("latin-1")
        if tag == TAG_WIDE_STRING:
            return self._take(2 * self._uint32()).decode("utf-16-le", "surrogatepass")
        if tag == TAG_UTF8_STRING:
            return self._take(self._uint32()).decode("utf-8", "replace")
        raise FormatError(INVALID_PROPERTY_VALUE)

    def boolean(self):
        return self._tag() == TAG_TRUE

    def begin_list(self):
        if self._tag() != TAG_BEGIN_OF_LIST:
            raise FormatError(INVALID_PROPERTY_VALUE)

    def end_list(self):
        if self._tag() != TAG_END_OF_LIST:
            raise FormatError(INVALID_PROPERTY_VALUE)

    def at_end_of_list(self):
        """True when the next byte is 0x00; consumes nothing."""
        if self.pos >= len(self._data):
            raise FormatError(STREAM_READ_ERROR)
        return self._data[self.pos] == TAG_END_OF_LIST

    def raw(self, count):
        return self._take(count)


# ---------------------------------------------------------------------------
# Line rules and the store stream form

def join_lines(lines):
    """Every line followed by CR LF; no lines give the empty text."""
    return "".join(line + "\r\n" for line in lines)


def split_lines(text):
    """Cuts text at CR LF, lone CR and lone LF; a break at the very end adds
    no empty line; a NUL ends the text.  Only these three characters break
    lines (unlike str.splitlines)."""
    nul = text.find("\0")
    if nul >= 0:
        text = text[:nul]
    lines = []
    i, n = 0, len(text)
    while i < n:
        j = i
        while j < n and text[j] not in "\r\n":
            j += 1
        lines.append(text[i:j])
        if j < n and text[j] == "\r" and j + 1 < n and text[j + 1] == "\n":
            j += 2
        elif j < n:
            j += 1
        i = j
    return lines


def write_store(sections):
    """The stream form: begin of list, name and joined text per section,
    end of list."""
    writer = ValueWriter()
    writer.begin_list()
    for name, lines in sections:
        writer.string(name)
        writer.string(join_lines(lines))
    writer.end_list()
    return bytes(writer)


def read_store(data, offset=0):
    """Reads the stream form starting at offset; bytes after the closing
    0x00 are ignored."""
    reader = ValueReader(data, offset)
    reader.begin_list()
    sections = []
    while not reader.at_end_of_list():
        name = reader.string()
        text = reader.string()
        sections.append((name, split_lines(text)))
    reader.end_list()
    return sections


# ---------------------------------------------------------------------------
# AES-128 (FIPS-197)

def _xtime(b):
    b <<= 1
    return (b ^ 0x11B) if b & 0x100 else b


def _gf_mul(a, b):
    result = 0
    while b:
        if b & 1:
            result ^= a
        a = _xtime(a)
        b >>= 1
    return result


def _make_sbox():
    # Multiplicative inverse in GF(2^8) followed by the affine transform.
    inverse = [0] * 256
    for a in range(1, 256):
        for b in range(1, 256):
            if _gf_mul(a, b) == 1:
                inverse[a] = b
                break
    sbox = []
    for a in range(256):
        x = inverse[a]
        s = x
        for shift in range(1, 5):
            s ^= ((x << shift) | (x >> (8 - shift))) & 0xFF
        sbox.append(s ^ 0x63)
    return sbox


SBOX = _make_sbox()
INV_SBOX = [0] * 256
for _i, _s in enumerate(SBOX):
    INV_SBOX[_s] = _i
_MUL = {k: [_gf_mul(a, k) for a in range(256)] for k in (2, 3, 9, 11, 13, 14)}


class AES128:
    """AES with a 16-byte key (10 rounds).  The state is a list of 16 bytes
    in input order, i.e. column-major: byte 4*c + r is row r of column c."""

    def __init__(self, key):
        if len(key) != 16:
            raise ValueError("AES-128 needs a 16-byte key")
        self._round_keys = self._expand(bytes(key))

    @staticmethod
    def _expand(key):
        words = [list(key[4 * i:4 * i + 4]) for i in range(4)]
        rcon = 1
        for i in range(4, 44):
            temp = list(words[i - 1])
            if i % 4 == 0:
                temp = temp[1:] + temp[:1]
                temp = [SBOX[b] for b in temp]
                temp[0] ^= rcon
                rcon = _xtime(rcon)
            words.append([a ^ b for a, b in zip(words[i - 4], temp)])
        return [sum(words[4 * r:4 * r + 4], []) for r in range(11)]

    @staticmethod
    def _add(state, round_key):
        return [a ^ b for a, b in zip(state, round_key)]

    @staticmethod
    def _shift_rows(s):
        return [s[(4 * (c + r) + r) % 16] for c in range(4) for r in range(4)]

    @staticmethod
    def _inv_shift_rows(s):
        return [s[(4 * (c - r) + r) % 16] for c in range(4) for r in range(4)]

    @staticmethod
    def _mix_columns(s):
        m2, m3 = _MUL[2], _MUL[3]
        out = []
        for c in range(4):
            a0, a1, a2, a3 = s[4 * c:4 * c + 4]
            out += [m2[a0] ^ m3[a1] ^ a2 ^ a3,
                    a0 ^ m2[a1] ^ m3[a2] ^ a3,
                    a0 ^ a1 ^ m2[a2] ^ m3[a3],
                    m3[a0] ^ a1 ^ a2 ^ m2[a3]]
        return out

    @staticmethod
    def _inv_mix_columns(s):
        m9, m11, m13, m14 = _MUL[9], _MUL[11], _MUL[13], _MUL[14]
        out = []
        for c in range(4):
            a0, a1, a2, a3 = s[4 * c:4 * c + 4]
            out += [m14[a0] ^ m11[a1] ^ m13[a2] ^ m9[a3],
                    m9[a0] ^ m14[a1] ^ m11[a2] ^ m13[a3],
                    m13[a0] ^ m9[a1] ^ m14[a2] ^ m11[a3],
                    m11[a0] ^ m13[a1] ^ m9[a2] ^ m14[a3]]
        return out

    def encrypt_block(self, block):
        keys = self._round_keys
        state = self._add(list(block), keys[0])
        for rnd in range(1, 10):
            state = self._shift_rows([SBOX[b] for b in state])
            state = self._add(self._mix_columns(state), keys[rnd])
        state = self._shift_rows([SBOX[b] for b in state])
        return bytes(self._add(state, keys[10]))

    def decrypt_block(self, block):
        keys = self._round_keys
        state = self._add(list(block), keys[10])
        for rnd in range(9, 0, -1):
            state = [INV_SBOX[b] for b in self._inv_shift_rows(state)]
            state = self._inv_mix_columns(self._add(state, keys[rnd]))
        state = [INV_SBOX[b] for b in self._inv_shift_rows(state)]
        return bytes(self._add(state, keys[0]))


def encrypt_ecb(data, key):
    """Enciphers data block by block; a final partial block is completed
    with zero bytes.  Empty input gives empty output."""
    cipher = AES128(key)
    data = bytes(data)
    if len(data) % 16:
        data += bytes(16 - len(data) % 16)
    return b"".join(cipher.encrypt_block(data[i:i + 16])
                    for i in range(0, len(data), 16))


def decrypt_ecb(data, key):
    """Deciphers data, whose length must be a multiple of 16; no padding is
    removed."""
    if len(data) % 16:
        raise FormatError(BUFFER_SIZE_INVALID)
    cipher = AES128(key)
    return b"".join(cipher.decrypt_block(data[i:i + 16])
                    for i in range(0, len(data), 16))


# ---------------------------------------------------------------------------
# Configuration file

DEFAULT_KEY_TEXT = "mv#kp7;zt!wx&2%hj"
KEY_ENVIRONMENT_VARIABLE = "PELLORIN_CONFIG_KEY"

CONFIG_IDENTIFIER = bytes.fromhex("B3172A42E0DBD541AA28ED97E3C1AE38")
CONFIG_MAGIC = 10141216
CONFIG_HEADER = CONFIG_IDENTIFIER + struct.pack("<i", CONFIG_MAGIC)


def key_text_from_environment(environ=None):
    """The key text the program uses: PELLORIN_CONFIG_KEY when set and not
    empty, else the built-in text."""
    environ = os.environ if environ is None else environ
    return environ.get(KEY_ENVIRONMENT_VARIABLE) or DEFAULT_KEY_TEXT


def prepare_key(key_text):
    """ASCII a-z to upper case, UTF-8, first 16 bytes, zero-filled."""
    upper = "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in key_text)
    data = upper.encode("utf-8", "surrogatepass")[:16]
    return data + bytes(16 - len(data))


def _key_bytes(key_text):
    return prepare_key(key_text_from_environment() if key_text is None else key_text)


def write_config(sections, key_text=None):
    """Header followed by the enciphered stream form.  key_text None means
    the text the program would use in this environment."""
    return CONFIG_HEADER + encrypt_ecb(write_store(sections), _key_bytes(key_text))


def read_config(data, key_text=None):
    """Reads a configuration file's bytes: enciphered behind the header, or
    a plain store (from offset 0 without the identifier, from offset 20 when
    the identifier is followed by another number)."""
    data = bytes(data)
    offset = 0
    if len(data) >= 20 and data[:16] == CONFIG_IDENTIFIER:
        offset = 20
        if struct.unpack("<i", data[16:20])[0] == CONFIG_MAGIC:
            body = data[20:]
            if not body:
                # A count of 0 makes the decipherment take the whole stream,
                # whose 20 bytes are not a multiple of 16.
                body = data
            return read_store(decrypt_ecb(body, _key_bytes(key_text)))
    return read_store(data, offset)


def read_config_file(path, key_text=None):
    with open(path, "rb") as handle:
        return read_config(handle.read(), key_text)


# ---------------------------------------------------------------------------
# Self-test

def _check(condition, what):
    if not condition:
        raise AssertionError(what)


def self_test():
    """Checks AES against the FIPS-197 example vector and the value and
    store forms against worked examples; raises AssertionError on a fault."""
    # FIPS-197 appendix C.1
    key = bytes(range(16))
    plain = bytes.fromhex("00112233445566778899aabbccddeeff")
    cipher = bytes.fromhex("69c4e0d86a7b0430d8cdb78070b4c55a")
    _check(AES128(key).encrypt_block(plain) == cipher, "AES-128 encipherment")
    _check(AES128(key).decrypt_block(cipher) == plain, "AES-128 decipherment")

    integers = [(0, "0200"), (1, "0201"), (-1, "02ff"), (127, "027f"),
                (-128, "0280"), (128, "038000"), (-129, "037fff"),
                (1973, "03b507"), (32767, "03ff7f"), (-32768, "030080"),
                (32768, "0400800000"), (-32769, "04ff7fffff"),
                (100000, "04a0860100"), (-2**31, "0400000080")]
    for value, expected in integers:
        writer = ValueWriter()
        writer.integer(value)
        _check(bytes(writer).hex() == expected,
               "integer %d written as %s, expected %s" % (value, bytes(writer).hex(), expected))
        _check(ValueReader(bytes(writer)).integer() == value, "integer %d read back" % value)

    strings = [("", TAG_WIDE_STRING), ("a" * 255, TAG_SHORT_STRING),
               ("a" * 256, TAG_LONG_STRING), ("中文", TAG_WIDE_STRING),
               ("中", TAG_WIDE_STRING), ("中\r\n", TAG_UTF8_STRING),
               ("café", TAG_UTF8_STRING), ("éà", TAG_WIDE_STRING),
               ("😀", TAG_WIDE_STRING), ("a😀", TAG_UTF8_STRING)]
    for text, tag in strings:
        writer = ValueWriter()
        writer.string(text)
        _check(bytes(writer)[0] == tag,
               "%r written with tag %02X, expected %02X" % (text, bytes(writer)[0], tag))
        _check(ValueReader(bytes(writer)).string() == text, "%r read back" % text)

    for value in (True, False):
        writer = ValueWriter()
        writer.boolean(value)
        _check(ValueReader(bytes(writer)).boolean() == value, "boolean %r" % value)
    _check(ValueReader(b"\x07").boolean() is False, "any byte but 09 reads as false")

    main_info = [("MainInfo", ["ConvertName=CopyConvert"])]
    expected = b"\x01\x06\x08MainInfo\x06\x19ConvertName=CopyConvert\r\n\x00"
    _check(len(expected) == 39 and write_store(main_info) == expected, "MainInfo store bytes")
    _check(read_store(expected) == main_info, "MainInfo store read back")
    _check(write_store([]) == b"\x01\x00", "empty store")
    _check(write_store([("S", [])]) == b"\x01\x06\x01S\x12\x00\x00\x00\x00\x00",
           "section without lines")

    _check(split_lines("a=1\r\nb=2\r\n") == split_lines("a=1\r\nb=2") == ["a=1", "b=2"],
           "final line break optional")
    _check(split_lines("a\rb\nc\r\n\r\nd\0e") == ["a", "b", "c", "", "d"],
           "CR, LF, CR LF and NUL")
    _check(split_lines("\r\n") == [""] and split_lines("") == [], "empty texts")

    _check(prepare_key(DEFAULT_KEY_TEXT) == b"MV#KP7;ZT!WX&2%H", "built-in key")
    _check(prepare_key("ab") == b"AB" + bytes(14), "short key zero-filled")

    for line_length, body_length in [(23, 32), (24, 48)]:
        config = write_config([("A", ["x" * line_length])], DEFAULT_KEY_TEXT)
        _check(len(config) == 20 + body_length,
               "stream form of %d bytes enciphers to %d" % (7 + line_length + 2, body_length))
    for data, error in [(CONFIG_HEADER, BUFFER_SIZE_INVALID),
                        (b"\x01\x05\x00", INVALID_PROPERTY_VALUE),
                        (b"\x01", STREAM_READ_ERROR)]:
        try:
            read_config(data, DEFAULT_KEY_TEXT)
        except FormatError as failure:
            _check(str(failure) == error, "%s: got %r, expected %r" % (data.hex(), str(failure), error))
        else:
            raise AssertionError("no failure for %s" % data.hex())


if __name__ == "__main__":
    self_test()
    print("pnformats self-test passed")
