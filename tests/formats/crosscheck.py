#!/usr/bin/env python3
"""Cross-checks pellorin's configuration files against the independent
reader and writer in pnformats.py.

    python3 crosscheck.py PATH_TO_PELLORIN [unittest options]

Every case is a table row; each row becomes its own test method, so a
failure names the row.  The program runs with a fresh HOME,
XDG_CONFIG_HOME and XDG_DATA_HOME under a temporary directory.
PELLORIN_CONFIG_KEY is passed through unless a case sets it; the reference
side always uses the key text the program is given.
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pnformats as pf  # noqa: E402

PROGRAM = None  # set from the command line in main()

# Cases known to disagree between the program and the reference, as
# (test class name, case label) -> what differs.  Those tests are run as
# expected failures.
KNOWN_DISAGREEMENTS = {}

# ---------------------------------------------------------------------------
# Stores, each a list of (section name, [lines])

MAIN_INFO = ("MainInfo", ["ConvertName=CopyConvert", "ConvertVersion=1",
                          "GUID={6F9619FF-8B86-D011-B42D-00C04FC964FF}"])

STORES = [
    ("no_sections", []),
    ("main_info_only", [("MainInfo", ["ConvertName=CopyConvert"])]),
    ("main_info_with_version_and_guid", [MAIN_INFO]),
    # "Café" goes out as UTF-8, "éàüö" (as many UTF-8 bytes as twice its
    # UTF-16 units) as UTF-16.
    ("accented_latin", [MAIN_INFO,
                        ("Café", ["Crème=brûlée", "Überprüfung=ja"]),
                        ("éàüö", ["çà=ñ"])]),
    # Chinese text is UTF-16; the single character plus CR LF is UTF-8.
    ("chinese_only", [("配置", ["数据库迁移工具", "表名"]), ("中", ["中"])]),
    ("mixed_ascii_with_few_non_ascii", [MAIN_INFO, ("Source", [
        "MainProperty_Database=C:\\Données\\Kunden.mdb",
        "Owner=Zoë Ångström", "Price=12€"])]),
    ("beyond_bmp", [("😀🎉", ["smile=😀", "😀🎉𝄞", "music=𝄞 and 🀄"]),
                    ("a😀", [])]),
    # A line of n characters is a text of n + 2 (CR LF): 253 is the longest
    # short string, 254 the shortest long one.  Names carry no CR LF.
    ("ascii_line_lengths", [("L%d" % n, [chr(ord("a") + i) * n])
                            for i, n in enumerate([253, 254, 255, 256, 300])]),
    ("ascii_name_lengths", [("n" * 255, ["x=1"]), ("o" * 256, ["x=2"]),
                            ("p" * 300, [])]),
    ("long_section", [MAIN_INFO, ("Tables", ["Table%04d=SRC_TABLE_%04d" % (i, i)
                                             for i in range(3000)])]),
    ("empty_sections", [("Empty1", []), MAIN_INFO, ("Empty2", [])]),
    ("empty_section_name", [("", ["orphan=1"]), ("", [])]),
    ("duplicate_section_names", [MAIN_INFO, ("Tables", ["a=1"]), ("Tables", ["b=2"]),
                                 ("TABLES", ["c=3"]), ("MainInfo", ["ConvertName=Other"])]),
    ("empty_lines", [("S", ["", "a=1", "", "", "b=2", ""]), ("OnlyEmpty", [""]),
                     ("TwoEmpty", ["", ""])]),
    ("password", [MAIN_INFO, ("Source", [
        "MainProperty_ProviderName=MySQL", "MainProperty_Username=root",
        "MainProperty_Password=s3cr=t ü", "MainProperty_PasswordHint=kept",
        "Note=MainProperty_Password=kept"])]),
    # Only CR, LF and NUL matter to the line rules; these stay inside lines.
    ("characters_that_are_no_line_breaks", [("S", [
        "tab\there", "vt\x0bff\x0cfs\x1cgs\x1drs\x1e", "nel\x85ls\u2028ps\u2029",
        "no equals sign", "=leading", "trailing=", "a=b=c"])]),
    # Stream forms of 16, 32 and 33 bytes: one, two and three cipher blocks.
    ("stream_form_of_16_bytes", [("A", ["x" * 7])]),
    ("stream_form_of_32_bytes", [("A", ["x" * 23])]),
    ("stream_form_of_33_bytes", [("A", ["x" * 24])]),
]

# Key texts given to the program through PELLORIN_CONFIG_KEY ("" means set
# but empty, so the built-in text applies).
KEY_TEXTS = [
    ("empty_variable_uses_built_in_key", ""),
    ("built_in_key_given_explicitly", pf.DEFAULT_KEY_TEXT),
    ("short_key_zero_filled", "k"),
    ("lower_case_letters_raised", "abcdefghijklmnop"),
    ("upper_case_letters_same_key", "ABCDEFGHIJKLMNOP"),
    ("longer_than_16_bytes_cut", "0123456789abcdefXYZ"),
    ("non_ascii_letters_kept", "clé-ß-ünï"),
    ("cut_inside_utf8_character", "abcdefghijklmno€"),
]

KEY_STORE = [MAIN_INFO, ("Source", ["MainProperty_Password=pw", "Name=Zoë"])]


# ---------------------------------------------------------------------------
# Hand-built stream forms, for what the writer never produces but a reader
# must accept: every string tag, and texts that are not joined lines.

def s06(text):
    data = text.encode("ascii")
    return bytes([0x06, len(data)]) + data


def s0c(text):
    data = text.encode("ascii")
    return b"\x0c" + struct.pack("<I", len(data)) + data


def s12(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return b"\x12" + struct.pack("<I", len(data) // 2) + data


def s14(text):
    data = text.encode("utf-8")
    return b"\x14" + struct.pack("<I", len(data)) + data


def store_bytes(*pairs):
    return b"\x01" + b"".join(name + text for name, text in pairs) + b"\x00"


HAND_BUILT = [
    ("ascii_under_every_string_tag",
     store_bytes((s0c("A"), s0c("x=1\r\n")), (s12("B"), s12("y=2\r\n")),
                 (s14("C"), s14("z=3\r\n")), (s06("D"), s06("w=4\r\n"))),
     [("A", ["x=1"]), ("B", ["y=2"]), ("C", ["z=3"]), ("D", ["w=4"])]),
    ("non_ascii_under_the_other_tag",
     store_bytes((s14("中文"), s12("é=è\r\n"))),
     [("中文", ["é=è"])]),
    ("empty_strings_under_every_tag",
     store_bytes((s06(""), s0c("")), (s14(""), s12(""))),
     [("", []), ("", [])]),
    ("text_without_final_line_break",
     store_bytes((s06("S"), s06("a=1\r\nb=2"))), [("S", ["a=1", "b=2"])]),
    ("lone_cr_and_lone_lf",
     store_bytes((s06("S"), s06("a\rb\nc\r\n\nd"))), [("S", ["a", "b", "c", "", "d"])]),
    ("cr_cr_lf_and_lf_cr",
     store_bytes((s06("S"), s06("a\r\r\nb\n\rc"))), [("S", ["a", "", "b", "", "c"])]),
    ("nul_ends_the_text",
     store_bytes((s06("S"), s06("a\r\nb\0c\r\nd")), (s06("T"), s06("\0x\r\n"))),
     [("S", ["a", "b"]), ("T", [])]),
    ("single_line_breaks",
     store_bytes((s06("A"), s06("\r\n")), (s06("B"), s06("\n")), (s06("C"), s06("\r"))),
     [("A", [""]), ("B", [""]), ("C", [""])]),
]


# ---------------------------------------------------------------------------
# Damaged files and the error each must give

def _plain(sections):
    return pf.write_store(sections)


def _damaged_files():
    small = _plain([("A", ["x=1"]), ("B", ["y=2"])])
    main_info = _plain([("MainInfo", ["ConvertName=CopyConvert"])])
    three_blocks = pf.write_config([("A", ["x" * 24])], pf.DEFAULT_KEY_TEXT)
    other_number = pf.CONFIG_IDENTIFIER + struct.pack("<i", 0)
    cases = [
        ("header_only", pf.CONFIG_HEADER, pf.BUFFER_SIZE_INVALID),
        ("body_of_1_byte", pf.CONFIG_HEADER + b"\x00", pf.BUFFER_SIZE_INVALID),
        ("body_of_15_bytes", three_blocks[:20 + 15], pf.BUFFER_SIZE_INVALID),
        ("body_of_17_bytes", three_blocks[:20 + 17], pf.BUFFER_SIZE_INVALID),
        ("body_of_47_bytes", three_blocks[:-1], pf.BUFFER_SIZE_INVALID),
        ("enciphered_body_cut_to_1_block", three_blocks[:20 + 16], pf.STREAM_READ_ERROR),
        ("enciphered_body_cut_to_2_blocks", three_blocks[:20 + 32], pf.STREAM_READ_ERROR),
        ("second_byte_05", b"\x01\x05\x00", pf.INVALID_PROPERTY_VALUE),
        ("second_byte_05_longer_than_header", main_info[:1] + b"\x05" + main_info[2:],
         pf.INVALID_PROPERTY_VALUE),
        ("first_byte_not_begin_of_list", b"\x06\x01A\x06\x00\x00", pf.INVALID_PROPERTY_VALUE),
        ("integer_where_text_expected", b"\x01\x06\x01A\x02\x05\x00", pf.INVALID_PROPERTY_VALUE),
        ("long_string_beyond_end", b"\x01\x06\x01A\x0c\xff\xff\xff\x7fabc\x00",
         pf.STREAM_READ_ERROR),
        ("wide_string_beyond_end", b"\x01\x06\x01A\x12\x00\x00\x01\x00ab\x00",
         pf.STREAM_READ_ERROR),
        ("enciphered_second_byte_05",
         pf.CONFIG_HEADER + pf.encrypt_ecb(b"\x01\x05\x00",
                                           pf.prepare_key(pf.DEFAULT_KEY_TEXT)),
         pf.INVALID_PROPERTY_VALUE),
        ("identifier_changed_read_from_offset_0",
         b"\xb2" + pf.CONFIG_HEADER[1:] + small, pf.INVALID_PROPERTY_VALUE),
        ("other_number_then_truncated_store", other_number + small[:-1], pf.STREAM_READ_ERROR),
        ("other_number_then_second_byte_05", other_number + b"\x01\x05\x00",
         pf.INVALID_PROPERTY_VALUE),
    ]
    # Every proper prefix of a plain store ends early.
    cases += [("plain_store_cut_to_%d_bytes" % n, small[:n], pf.STREAM_READ_ERROR)
              for n in range(len(small))]
    return cases


DAMAGED = _damaged_files()


# ---------------------------------------------------------------------------
# Helpers

def masked(sections):
    """The sections as `config show` prints them: the value of every line
    named MainProperty_Password replaced by ********."""
    def mask(line):
        name, sep, _ = line.partition("=")
        return name + "=********" if sep and name == "MainProperty_Password" else line
    return [(name, [mask(line) for line in lines]) for name, lines in sections]


def to_json(sections):
    return {"sections": [{"name": name, "lines": list(lines)} for name, lines in sections]}


def from_json(text):
    return [(s["name"], list(s["lines"])) for s in json.loads(text)["sections"]]


def byte_difference(expected, actual):
    """A short text naming the first differing offset of two byte strings."""
    if expected == actual:
        return "identical"
    offset = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
                  min(len(expected), len(actual)))
    start = max(0, offset - 4)
    return ("%d bytes expected, %d written; first difference at offset %d: "
            "expected %s..., program %s..." % (
                len(expected), len(actual), offset,
                expected[start:offset + 12].hex(" "), actual[start:offset + 12].hex(" ")))


def section_difference(expected, actual):
    """A short text naming the first differing section or line."""
    if len(expected) != len(actual):
        return "%d sections expected, %d read (names %r)" % (
            len(expected), len(actual), [name for name, _ in actual][:10])
    for index, ((e_name, e_lines), (a_name, a_lines)) in enumerate(zip(expected, actual)):
        if e_name != a_name:
            return "section %d: name %r expected, %r read" % (index, e_name, a_name)
        if len(e_lines) != len(a_lines):
            return "section %d (%r): %d lines expected, %d read" % (
                index, e_name, len(e_lines), len(a_lines))
        for number, (e_line, a_line) in enumerate(zip(e_lines, a_lines)):
            if e_line != a_line:
                return "section %d (%r) line %d: %r expected, %r read" % (
                    index, e_name, number, e_line[:80], a_line[:80])
    return "identical"


def add_cases(cls, cases, check):
    """Adds one test method per table row: test_<label> calls
    check(self, *rest of row)."""
    for label, *args in cases:
        def test(self, args=args):
            check(self, *args)
        test.__name__ = "test_" + label
        if (cls.__name__, label) in KNOWN_DISAGREEMENTS:
            test = unittest.expectedFailure(test)
        setattr(cls, test.__name__, test)
    return cls


class ProgramTestCase(unittest.TestCase):
    """Gives each test a temporary directory and runs the program with a
    home and XDG folders inside it."""

    def setUp(self):
        temporary = tempfile.TemporaryDirectory()
        self.addCleanup(temporary.cleanup)
        self.dir = temporary.name
        self.env = dict(os.environ)
        for variable, folder in [("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                                 ("XDG_DATA_HOME", "data")]:
            path = os.path.join(self.dir, folder)
            os.mkdir(path)
            self.env[variable] = path
        self.files = 0

    def key_text(self, env=None):
        return pf.key_text_from_environment(self.env if env is None else env)

    def env_with_key(self, key_text):
        env = dict(self.env)
        env[pf.KEY_ENVIRONMENT_VARIABLE] = key_text
        return env

    def path(self, suffix):
        self.files += 1
        return os.path.join(self.dir, "f%d%s" % (self.files, suffix))

    def write_file(self, data, suffix=".PNcfg"):
        path = self.path(suffix)
        with open(path, "wb") as handle:
            handle.write(data)
        return path

    def run_program(self, *args, env=None):
        return subprocess.run([PROGRAM, *args], env=self.env if env is None else env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)

    def encode(self, sections, env=None):
        """Runs `config encode` and returns the bytes it wrote."""
        source = self.write_file(json.dumps(to_json(sections), ensure_ascii=False)
                                 .encode("utf-8"), ".json")
        target = self.path(".PNcfg")
        result = self.run_program("config", "encode", source, target, env=env)
        self.assertEqual(result.returncode, 0, "config encode failed: %s"
                         % result.stderr.decode("utf-8", "replace"))
        with open(target, "rb") as handle:
            return handle.read()

    def show(self, path, *command, env=None):
        """Runs the given read command on path and returns its sections."""
        result = self.run_program("config", *command, path, env=env)
        self.assertEqual(result.returncode, 0, "config %s failed with %d: %s" % (
            " ".join(command), result.returncode, result.stderr.decode("utf-8", "replace")))
        return from_json(result.stdout.decode("utf-8"))

    def assertSections(self, expected, actual, what):
        if expected != actual:
            self.fail("%s: %s" % (what, section_difference(expected, actual)))

    def assertProgramReads(self, path, expected, env=None):
        self.assertSections(expected, self.show(path, "decode", "--with-passwords", env=env),
                            "decode --with-passwords")
        self.assertSections(masked(expected), self.show(path, "show", "--json", env=env),
                            "show --json")


# ---------------------------------------------------------------------------
# Tests

class ReferenceSelfTest(unittest.TestCase):
    def test_reference_implementation(self):
        pf.self_test()


class EncodeMatchesReference(ProgramTestCase):
    """`config encode` writes the reference's bytes, which the reference
    reads back to the same sections."""

    def check(self, sections):
        written = self.encode(sections)
        expected = pf.write_config(sections, self.key_text())
        if written != expected:
            key = pf.prepare_key(self.key_text())
            plain = b""
            if len(written) >= 20 and (len(written) - 20) % 16 == 0:
                plain = pf.decrypt_ecb(written[20:], key)
            self.fail("file bytes: %s\n  deciphered stream form: %s" % (
                byte_difference(expected, written),
                byte_difference(pf.write_store(sections) + bytes(-len(pf.write_store(sections)) % 16),
                                plain)))
        self.assertSections(sections, pf.read_config(written, self.key_text()),
                            "reference reading the program's file")


add_cases(EncodeMatchesReference, STORES, EncodeMatchesReference.check)


class ProgramReadsReferenceFiles(ProgramTestCase):
    """Files the reference writes, in each accepted form, read back to the
    same sections by `config decode` and `config show`."""

    def check(self, sections):
        stream = pf.write_store(sections)
        forms = [
            ("enciphered", pf.write_config(sections, self.key_text())),
            ("plain store", stream),
            ("plain store with bytes after its end", stream + b"\x01\x05garbage"),
            ("identifier with another number, plain store at offset 20",
             pf.CONFIG_IDENTIFIER + struct.pack("<i", pf.CONFIG_MAGIC + 1) + stream),
        ]
        for form, data in forms:
            with self.subTest(form=form):
                self.assertSections(sections, pf.read_config(data, self.key_text()),
                                    "reference reading its own file")
                self.assertProgramReads(self.write_file(data), sections)


add_cases(ProgramReadsReferenceFiles, STORES, ProgramReadsReferenceFiles.check)


class HandBuiltStreams(ProgramTestCase):
    """Stream forms the writer never produces, plain and enciphered."""

    def check(self, stream, expected):
        forms = [("plain", stream),
                 ("enciphered", pf.CONFIG_HEADER
                  + pf.encrypt_ecb(stream, pf.prepare_key(self.key_text())))]
        for form, data in forms:
            with self.subTest(form=form):
                self.assertSections(expected, pf.read_config(data, self.key_text()),
                                    "reference")
                self.assertProgramReads(self.write_file(data), expected)


add_cases(HandBuiltStreams, HAND_BUILT, HandBuiltStreams.check)


class DamagedFiles(ProgramTestCase):
    """Damaged files fail with exit status 1 and the same error text in the
    program and the reference.  Files here are enciphered under the
    built-in key text, so the program is given it."""

    def check(self, data, error):
        with self.assertRaises(pf.FormatError, msg="reference accepted the file") as caught:
            pf.read_config(data, pf.DEFAULT_KEY_TEXT)
        self.assertEqual(str(caught.exception), error, "reference error text")
        path = self.write_file(data)
        for command in (["show", "--json"], ["decode", "--with-passwords"]):
            result = self.run_program("config", *command, path,
                                      env=self.env_with_key(pf.DEFAULT_KEY_TEXT))
            stderr = result.stderr.decode("utf-8", "replace")
            self.assertEqual(result.returncode, 1, "config %s: exit status (stderr %r)"
                             % (" ".join(command), stderr))
            self.assertIn(error, stderr, "config %s: error text" % " ".join(command))

    def test_missing_file(self):
        path = os.path.join(self.dir, "no such file.PNcfg")
        with self.assertRaises(FileNotFoundError):
            pf.read_config_file(path)
        for command in (["show", "--json"], ["decode", "--with-passwords"]):
            result = self.run_program("config", *command, path)
            self.assertEqual(result.returncode, 1, "config %s: exit status" % " ".join(command))
            self.assertIn("no such file.PNcfg", result.stderr.decode("utf-8", "replace"))


add_cases(DamagedFiles, DAMAGED, DamagedFiles.check)


class KeyTexts(ProgramTestCase):
    """The key prepared from PELLORIN_CONFIG_KEY: the program enciphers
    with the reference's key, reads the reference's file with it, and reads
    a file made under another key text the way the reference does."""

    def check(self, key_text):
        env = self.env_with_key(key_text)
        reference_key = pf.key_text_from_environment(env)
        written = self.encode(KEY_STORE, env=env)
        expected = pf.write_config(KEY_STORE, reference_key)
        self.assertEqual(written, expected, byte_difference(expected, written))
        self.assertProgramReads(self.write_file(expected), KEY_STORE, env=env)

        # A file enciphered under another key text: the program and the
        # reference agree on the outcome, whatever it is.
        other = pf.write_config(KEY_STORE, "another key text")
        try:
            outcome = ("sections", pf.read_config(other, reference_key))
        except pf.FormatError as failure:
            outcome = ("error", str(failure))
        result = self.run_program("config", "decode", "--with-passwords",
                                  self.write_file(other), env=env)
        if outcome[0] == "error":
            self.assertEqual(result.returncode, 1, "file under another key was accepted")
            self.assertIn(outcome[1], result.stderr.decode("utf-8", "replace"))
        else:
            self.assertEqual(result.returncode, 0)
            self.assertSections(outcome[1], from_json(result.stdout.decode("utf-8")),
                                "file under another key")


add_cases(KeyTexts, KEY_TEXTS, KeyTexts.check)


def main():
    global PROGRAM
    if len(sys.argv) < 2 or not os.path.isfile(sys.argv[1]):
        sys.stderr.write("usage: crosscheck.py PATH_TO_PELLORIN [unittest options]\n")
        return 2
    PROGRAM = os.path.abspath(sys.argv[1])
    program = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False, verbosity=1)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
