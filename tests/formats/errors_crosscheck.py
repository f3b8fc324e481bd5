#!/usr/bin/env python3
"""Cross-checks the error files pellorin writes against the independent
reader in errors_reader.py.

    python3 errors_crosscheck.py PATH_TO_ERROR_FIXTURE PATH_TO_PELLORIN

error_fixture writes the error files of a made-up run (313 entries in four
groups, two files, repairs made by the viewer) and a manifest.json saying
what went in: every value of every record as the text it was set from.
This test reads the files with errors_reader.py, turns each manifest text
into the value it stands for by its own rules, and compares; then it checks
that "pellorin errors show --json" on the same folder agrees.
"""

import datetime
import decimal
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import errors_reader as er  # noqa: E402

FIXTURE = None
PROGRAM = None

EPOCH = datetime.datetime(1899, 12, 30)


def day_number(text):
    """A date or date-time text (yyyy-mm-dd[ hh:nn:ss]) as days since
    1899-12-30, the time of day as the fraction."""
    moment = datetime.datetime.fromisoformat(text)
    delta = moment - EPOCH
    return delta.days + delta.seconds / 86400.0


def expected_value(data_type, manifest_field):
    """What the raw bytes of a field must decode to, from the manifest."""
    if "hex" in manifest_field:
        return bytes.fromhex(manifest_field["hex"])
    text = manifest_field["text"]
    kind = er.field_kind(data_type)
    if kind in ("integer", "int64"):
        return int(text)
    if kind in ("string", "memo"):
        return text
    if kind == "bcd":
        return decimal.Decimal(text)
    if kind in ("float", "extended"):
        return float(text)
    if kind == "boolean":
        return text == "True"
    if kind in ("date", "datetime"):
        return day_number(text)
    if kind == "timestamp":
        m = datetime.datetime.fromisoformat(text)
        return (m.year, m.month, m.day, m.hour, m.minute, m.second, 0)
    raise AssertionError("no rule for %s" % kind)


def decoded_value(data_type, raw):
    value = er.decode_value(data_type, raw)
    if er.field_kind(data_type) == "memo":
        return value.decode("utf-16-le")
    return value


class ErrorFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.folder = cls.tmp.name
        subprocess.run([FIXTURE, cls.folder], check=True)
        with open(os.path.join(cls.folder, "manifest.json"), encoding="utf-8") as f:
            cls.manifest = json.load(f)
        cls.index, cls.lists = er.read_run_folder(cls.folder)
        cls.entries = [e for _, lst in cls.lists for e in lst.entries]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_index(self):
        self.assertEqual([k for k, _ in self.index],
                         ["SumCount", "FileCount", "FileItem1", "Guid", "ConfigFileName", "FileItem2"])
        self.assertEqual(er.index_value(self.index, "SumCount"), str(len(self.manifest["entries"])))
        self.assertEqual([name for name, _ in self.lists], ["error.errlist", "error1.errlist"])
        self.assertEqual([(lst.first_index, lst.last_index) for _, lst in self.lists], [(1, 300), (301, 600)])
        self.assertEqual([len(lst.entries) for _, lst in self.lists], [300, len(self.manifest["entries"]) - 300])

    def test_every_file_starts_with_the_groups_known_when_it_was_begun(self):
        names = [g["name"] for g in self.manifest["groups"]]
        _, second = self.lists[1]
        head = []
        for what, item in second.items:
            if what != "group":
                break
            head.append(item.name)
        self.assertEqual(head, names)
        _, first = self.lists[0]
        self.assertEqual([g.name for g in first.groups], names)

    def test_groups(self):
        for _, lst in self.lists:
            for expected, group in zip(self.manifest["groups"], lst.groups):
                with self.subTest(group=expected["name"]):
                    self.assertEqual(group.name, expected["name"])
                    self.assertEqual(group.dest_table, expected["destTable"])
                    self.assertEqual(group.field_mapping, expected["fieldMapping"])
                    defs = expected["fieldDefs"]
                    self.assertEqual(group.field_defs, None if defs is None else [tuple(d) for d in defs])
                    metadata = expected["metadata"]
                    self.assertEqual(group.metadata, None if metadata is None else [tuple(m) for m in metadata])

    def test_entries_and_record_values(self):
        self.assertEqual(len(self.entries), len(self.manifest["entries"]))
        for number, (expected, entry) in enumerate(zip(self.manifest["entries"], self.entries), start=1):
            with self.subTest(number=number):
                self.assertEqual(entry.group_name, expected["group"])
                self.assertEqual(entry.message, expected["message"])
                self.assertEqual(entry.sql, expected["sql"])
                self.assertEqual(entry.kind, expected["kind"])
                self.assertEqual(entry.state, expected["state"])
                self.assertEqual(entry.executed_sql, expected["executedSql"])
                self.assertEqual(entry.db_type, expected["dbType"])
                self.assertEqual(entry.code, expected["code"])
                if expected["record"] is None:
                    self.assertIsNone(entry.record)
                    continue
                self.assertEqual(len(entry.record), len(expected["record"]))
                for (name, data_type, raw), field in zip(entry.record, expected["record"]):
                    self.assertEqual((name, data_type), (field["name"], field["type"]))
                    if field.get("text", "") is None:
                        self.assertIsNone(raw, name)
                        continue
                    want = expected_value(data_type, field)
                    got = decoded_value(data_type, raw)
                    if isinstance(want, float):
                        self.assertAlmostEqual(got, want, delta=1e-9, msg=name)
                    else:
                        self.assertEqual(got, want, name)

    def test_pellorin_errors_show_agrees(self):
        env = dict(os.environ, HOME=self.folder, XDG_CONFIG_HOME=self.folder, XDG_DATA_HOME=self.folder)
        done = subprocess.run([PROGRAM, "errors", "show", "--json", self.folder], env=env,
                              capture_output=True, check=True)
        shown = json.loads(done.stdout.decode("utf-8"))
        self.assertEqual(shown["total"], len(self.entries))
        counts = {}
        for entry in self.entries:
            counts[entry.group_name] = counts.get(entry.group_name, 0) + 1
        self.assertEqual([(g["name"], g["destTable"], g["fieldMapping"], g["errorCount"]) for g in shown["groups"]],
                         [(g["name"], g["destTable"], g["fieldMapping"], counts[g["name"]])
                          for g in self.manifest["groups"]])
        for number, (entry, row) in enumerate(zip(self.entries, shown["errors"]), start=1):
            with self.subTest(number=number):
                self.assertEqual((row["number"], row["group"], row["kind"], row["message"], row["sql"],
                                  row["dbType"], row["code"], row["state"]),
                                 (number, entry.group_name, entry.kind, entry.message, entry.sql,
                                  entry.db_type, entry.code, entry.state))
                self.assertNotEqual(row["kindText"], "")
                if entry.record is None:
                    self.assertIsNone(row["record"])
                else:
                    self.assertEqual([(f["name"], f["type"], f["null"]) for f in row["record"]],
                                     [(n, er.field_type_name(t), raw is None) for n, t, raw in entry.record])
                    for f, (_, t, raw) in zip(row["record"], entry.record):
                        if raw is not None and er.field_kind(t) in ("integer", "int64", "string"):
                            self.assertEqual(f["text"], str(er.decode_value(t, raw)))


def main():
    global FIXTURE, PROGRAM
    if len(sys.argv) < 3:
        sys.exit("usage: errors_crosscheck.py PATH_TO_ERROR_FIXTURE PATH_TO_PELLORIN [unittest options]")
    FIXTURE, PROGRAM = sys.argv[1], sys.argv[2]
    er.self_test()
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])


if __name__ == "__main__":
    main()
