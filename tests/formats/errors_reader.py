"""Stand-alone reader of Pellorin's error files: the index "error.errinfo"
and the error lists "error.errlist", "error1.errlist", ... of a run folder,
with the groups, entries, field definition lists, field metadata lists and
records inside them.

Written in Python with the standard library only (and the tagged value
reader of pnformats.py), apart from the C++ code, so that the two can be
compared (see errors_crosscheck.py).

Failures are raised as pnformats.FormatError whose text is the program's
own error text.  Run this file directly to execute its self-test.
"""

import decimal
import os
import struct
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pnformats as pf  # noqa: E402

FormatError = pf.FormatError

BEGIN_MARKER = 1973
END_MARKER = 1981


def _guid(text):
    """The 16 bytes of a GUID in stream order (first three groups little-
    endian, the last eight bytes as written)."""
    return uuid.UUID(text).bytes_le


def guid_text(data):
    return "{" + str(uuid.UUID(bytes_le=bytes(data))).upper() + "}"


RECORD_ID = _guid("949152D8-7D47-4321-929C-DA434C0D4E51")
FIELD_DEFS_ID = _guid("67EEDC05-210B-4662-A9A3-4530CD5FFD89")
ENTRY_ID = _guid("F3482FD5-7A8D-49D7-8A47-8500E14A18D5")
GROUP_ID = _guid("C77E8F95-5C19-489E-8B9A-DFE0A8E3732F")
LIST_ID = _guid("82DDB352-A62D-46B2-AE4B-32EC85A015C1")
FIELD_LIST_ID = _guid("A190D2EB-0D12-4E80-9390-4C5E64E768BF")

# Data-set field types by ordinal.
FIELD_TYPE_NAMES = [
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean",
    "ftFloat", "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime",
    "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
    "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor",
    "ftFixedChar", "ftWideString", "ftLargeint", "ftADT", "ftArray",
    "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
    "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd",
    "ftFixedWideChar", "ftWideMemo", "ftOraTimeStamp", "ftOraInterval",
    "ftLongWord", "ftShortint", "ftByte", "ftExtended", "ftConnection",
    "ftParams", "ftStream",
]


def field_type_name(ordinal):
    if 0 <= ordinal < len(FIELD_TYPE_NAMES):
        return FIELD_TYPE_NAMES[ordinal]
    return str(ordinal)


# Field kinds and the data-set field types of each (only the low 7 bits of a
# type count).
KIND_OF_TYPE = {}
for _kind, _types in [
        ("string", [0, 1, 23, 24, 38]),
        ("integer", [2, 3, 4, 14, 42, 43, 44]),
        ("extended", [45]),
        ("int64", [25]),
        ("boolean", [5]),
        ("float", [6, 7]),
        ("bcd", [8, 37]),
        ("date", [9]),
        ("time", [10]),
        ("datetime", [11]),
        ("timestamp", [36, 40, 41]),
        ("bytes", [12, 13]),
        ("memo", [16, 18, 31, 39]),
        ("blob", [15, 17, 21, 30, 48])]:
    for _t in _types:
        KIND_OF_TYPE[_t] = _kind


def field_kind(ordinal):
    """The kind of a data-set field type; "unknown" for the types the program
    does not carry."""
    return KIND_OF_TYPE.get(ordinal & 0x7F, "unknown")


def decode_extended(raw):
    """The x87 80-bit extended real: 64-bit significand with explicit integer
    bit, then 15-bit exponent (bias 16383) and sign."""
    significand, top = struct.unpack("<QH", raw)
    sign = -1 if top & 0x8000 else 1
    exponent = top & 0x7FFF
    if exponent == 0 and significand == 0:
        return 0.0 * sign
    if exponent == 0x7FFF:
        return sign * float("inf") if (significand << 1) & (2**64 - 1) == 0 else float("nan")
    return sign * significand * 2.0 ** (exponent - 16383 - 63)


def decode_bcd(raw):
    """The 34-byte decimal: precision, sign-and-scale, 32 bytes of digits two
    to a byte (first digit in the high nibble). Returns a decimal.Decimal."""
    precision = raw[0]
    negative = bool(raw[1] & 0x80)
    scale = raw[1] & 0x3F
    nibbles = []
    for b in raw[2:]:
        nibbles.append(b >> 4)
        nibbles.append(b & 0x0F)
    digits = "".join(str(d) for d in nibbles[:precision]) or "0"
    value = decimal.Decimal(int(digits)).scaleb(-scale)
    return -value if negative else value


def decode_value(ordinal, raw):
    """The value of a field's raw bytes by its kind: int, float, str, bool,
    decimal.Decimal, a 7-tuple (year, month, day, hour, minute, second,
    milliseconds) for timestamps, bytes for bytes, memos, blobs and kinds the
    program does not carry."""
    kind = field_kind(ordinal)
    fixed = {"integer": ("<i", 4), "int64": ("<q", 8), "float": ("<d", 8),
             "date": ("<d", 8), "time": ("<d", 8), "datetime": ("<d", 8)}
    if kind in fixed:
        form, size = fixed[kind]
        if len(raw) != size:
            raise FormatError("%s value of %d bytes" % (kind, len(raw)))
        return struct.unpack(form, raw)[0]
    if kind == "string":
        # Code units up to the first zero unit; an odd last byte is no unit.
        text = raw[:len(raw) // 2 * 2].decode("utf-16-le", "surrogatepass")
        return text.split("\0", 1)[0]
    if kind == "boolean":
        return len(raw) > 0 and raw[0] != 0
    if kind == "extended":
        return decode_extended(raw)
    if kind == "bcd":
        return decode_bcd(raw)
    if kind == "timestamp":
        return struct.unpack("<hHHHHHI", raw)
    return bytes(raw)


# ---------------------------------------------------------------------------
# Framing

def read_begin_marker(reader, class_id):
    if reader.integer() != BEGIN_MARKER or reader.raw(16) != class_id:
        raise FormatError("read stream class type error!")


def read_version(reader, class_name):
    version = reader.integer()
    if version != 1:
        raise FormatError("Stream version error,class name=\"%s\",allow version=[1],read version=%d"
                          % (class_name, version))


def read_end_marker(reader, class_name):
    if reader.integer() != END_MARKER:
        raise FormatError("read stream class end error!class=%s" % class_name)


# ---------------------------------------------------------------------------
# Field definitions, field metadata, records

def read_field_defs(reader):
    """A field definition list with its begin marker: [(name, type, required)]."""
    read_begin_marker(reader, FIELD_DEFS_ID)
    read_version(reader, "TDatasetFieldDefList")
    count = reader.integer()
    defs = []
    for _ in range(max(count, 0)):
        read_version(reader, "TDatasetFieldDef")
        name = reader.string()
        data_type = reader.integer()
        required = reader.boolean()
        defs.append((name, data_type, required))
    read_end_marker(reader, "TDatasetFieldDefList")
    return defs


def read_field_metadata(reader):
    """A field list with its begin marker (no version):
    [(name, type name, not null, precision, length, scale)]."""
    read_begin_marker(reader, FIELD_LIST_ID)
    count = reader.integer()
    fields = []
    for _ in range(max(count, 0)):
        fields.append((reader.string(), reader.string(), reader.boolean(),
                       reader.integer(), reader.integer(), reader.integer()))
    read_end_marker(reader, "TFieldMetadataList")
    return fields


def read_record(reader, defs):
    """A record with its begin marker over the definitions:
    [(name, type, raw bytes or None)]."""
    read_begin_marker(reader, RECORD_ID)
    read_version(reader, "TReadDataRecord_Hash")
    fields = []
    for i, (name, data_type, _required) in enumerate(defs):
        read_version(reader, "TReadDataField_Hash")
        index = reader.integer()
        if index != i:
            raise FormatError("TReadDataField_Hash.loadFromStream read index flage error! need=%d found=%d"
                              % (i, index))
        found = reader.integer()
        if found != data_type:
            raise FormatError("TReadDataField_Hash.loadFromStream read datatype error! need=%s found=%s"
                              % (field_type_name(data_type), field_type_name(found)))
        if reader.boolean():
            fields.append((name, data_type, None))
        else:
            fields.append((name, data_type, reader.raw(reader.integer())))
    read_end_marker(reader, "TReadDataRecord_Hash")
    return fields


# ---------------------------------------------------------------------------
# Groups, entries, lists

class Group:
    def __init__(self):
        self.name = ""
        self.dest_table = ""
        self.field_mapping = []
        self.field_defs = None
        self.metadata = None
        self.entries = []


class Entry:
    def __init__(self):
        self.message = ""
        self.group_name = ""
        self.group = None
        self.sql = ""
        self.kind = 0
        self.state = 0
        self.executed_sql = ""
        self.db_type = -1
        self.code = -1
        self.record = None


def read_group_body(reader):
    """A group after its begin marker."""
    group = Group()
    read_version(reader, "TErrGroup")
    group.name = reader.string()
    group.dest_table = reader.string()
    group.field_mapping = pf.split_lines(reader.string())
    if not reader.boolean():
        group.field_defs = read_field_defs(reader)
    if not reader.boolean():
        group.metadata = read_field_metadata(reader)
    read_end_marker(reader, "TErrGroup")
    return group


def _same_text(a, b):
    """Comparison ignoring the case of ASCII letters only."""
    def fold(s):
        return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in s)
    return fold(a) == fold(b)


def read_entry_body(reader, groups):
    """An entry after its begin marker; its group is the first of groups
    with its name."""
    entry = Entry()
    read_version(reader, "TErrInfo")
    entry.message = reader.string()
    entry.group_name = reader.string()
    entry.group = next((g for g in groups if _same_text(g.name, entry.group_name)), None)
    entry.sql = reader.string()
    entry.kind = reader.integer()
    has_record = reader.boolean()
    entry.state = reader.integer()
    entry.executed_sql = reader.string()
    entry.db_type = reader.integer()
    entry.code = reader.integer()
    if has_record:
        if entry.group is None:
            raise FormatError('TErrGroup["%s"] not found!' % entry.group_name)
        if entry.group.field_defs is None:
            raise FormatError("Group FieldDefine is null,group name=%s" % entry.group_name)
        entry.record = read_record(reader, entry.group.field_defs)
    read_end_marker(reader, "TErrInfo")
    if entry.group is not None:
        entry.group.entries.append(entry)
    return entry


class ErrorList:
    def __init__(self):
        self.first_index = 0
        self.last_index = 0
        self.groups = []
        self.entries = []
        self.items = []  # ("group" | "entry", object) in file order


def read_error_list(data):
    reader = pf.ValueReader(data)
    result = ErrorList()
    read_begin_marker(reader, LIST_ID)
    read_version(reader, "TErrInfoList")
    result.first_index = reader.integer()
    result.last_index = reader.integer()
    reader.begin_list()
    while not reader.at_end_of_list():
        if reader.integer() != BEGIN_MARKER:
            raise FormatError("read stream class type error!")
        class_id = reader.raw(16)
        if class_id == GROUP_ID:
            group = read_group_body(reader)
            result.groups.append(group)
            result.items.append(("group", group))
        elif class_id == ENTRY_ID:
            entry = read_entry_body(reader, result.groups)
            result.entries.append(entry)
            result.items.append(("entry", entry))
        elif class_id in (RECORD_ID, FIELD_DEFS_ID):
            raise FormatError("read stream class type error!")
        else:
            raise FormatError("Unkown class id,id=%s" % guid_text(class_id))
    reader.end_list()
    read_end_marker(reader, "TErrInfoList")
    return result


# ---------------------------------------------------------------------------
# The index and a run folder

def read_index(data):
    """The index file: name=value lines ended by CR LF, in file order, as a
    list of (name, value)."""
    pairs = []
    for line in pf.split_lines(data.decode("utf-8")):
        if "=" in line:
            name, value = line.split("=", 1)
            pairs.append((name, value))
    return pairs


def index_value(pairs, name):
    for key, value in pairs:
        if key.lower() == name.lower():
            return value
    return ""


def read_run_folder(folder):
    """The index pairs and the error lists in file order, as
    (index, [(file name, ErrorList)])."""
    error_folder = os.path.join(folder, "error")
    with open(os.path.join(error_folder, "error.errinfo"), "rb") as f:
        index = read_index(f.read())
    count = int(index_value(index, "FileCount") or "0")
    lists = []
    for n in range(1, count + 1):
        name = index_value(index, "FileItem%d" % n)
        if not name or os.path.isabs(name) or ".." in name.replace("\\", "/").split("/"):
            raise FormatError("bad file name %r for file %d" % (name, n))
        with open(os.path.join(error_folder, name.replace("\\", "/")), "rb") as f:
            lists.append((name, read_error_list(f.read())))
    return index, lists


# ---------------------------------------------------------------------------
# Self-test against the byte examples of the formats

def self_test():
    record = bytes.fromhex(
        "03B507" "D852919447 7D2143929C DA434C0D4E51".replace(" ", "") +
        "0201" "0201 0200 0203 08 0204 05000000".replace(" ", "") +
        "0201 0201 0201 09".replace(" ", "") + "03BD07")
    assert len(record) == 44, len(record)
    fields = read_record(pf.ValueReader(record), [("ID", 3, True), ("NAME", 1, False)])
    assert fields == [("ID", 3, struct.pack("<i", 5)), ("NAME", 1, None)], fields
    assert decode_value(3, fields[0][2]) == 5
    defs = bytes.fromhex("03B507" "05DCEE670B216246A9A34530CD5FFD89" "0201 0201 0201 0602 4944 0203 09 03BD07"
                         .replace(" ", ""))
    assert read_field_defs(pf.ValueReader(defs)) == [("ID", 3, True)]
    try:
        read_record(pf.ValueReader(record), [("ID", 1, True), ("NAME", 1, False)])
        raise AssertionError("no error")
    except FormatError as e:
        assert str(e) == ("TReadDataField_Hash.loadFromStream read datatype error! need=ftString "
                          "found=ftInteger"), e
    assert decode_value(1, "Ab".encode("utf-16-le")) == "Ab"
    assert decode_value(37, bytes([5, 0x82, 0x12, 0x34, 0x50]) + bytes(29)) == decimal.Decimal("-123.45")
    assert decode_extended(struct.pack("<QH", 0xC000000000000000, 16383)) == 1.5
    print("errors_reader self-test passed")


if __name__ == "__main__":
    self_test()
