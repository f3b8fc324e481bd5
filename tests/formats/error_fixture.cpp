// Writes the error files of a made-up run into a folder, the way a run and the error viewer
// write them, and a manifest.json that says, in plain terms, what went in: for every group its
// names, mapping, field definitions and metadata; for every entry its texts, numbers, state and
// the texts its record's values were set from. errors_crosscheck.py reads the files with an
// independent reader and compares.
//
//   error_fixture FOLDER
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/error_info.h"
#include "platform/text.h"

namespace pellorin {
namespace {

using nlohmann::ordered_json;
using uni::TFieldType;

// The name also selects the value: ValueText compares it with fixed names, so a new column needs a
// branch there or it stays NULL in every row.
struct TColumn {
  const char* name;
  TFieldType type;
  bool required;
};

// One group of the run. Main writes count entries for it, numbered from 1, all with the same kind
// and dbType.
struct TTable {
  std::string name;
  std::string dest;
  std::vector<TColumn> columns;  // empty: the table has no layout
  int count;
  int kind;
  int dbType;
};

// The text a column's value is set from for row i; nullopt for NULL. Blobs are given as bytes.
std::optional<std::string> ValueText(const TColumn& c, int i) {
  const std::string name = c.name;
  if (name == "ID") return std::to_string(i);
  // Every fifth row is NULL in all columns that are not required. ID is answered before this test
  // and always has a value.
  if (i % 5 == 0 && !c.required) return std::nullopt;
  if (name == "NAME") return "Kunde " + std::to_string(i) + (i % 3 == 0 ? " \xE4\xB8\xAD\xE6\x96\x87" : " caf\xC3\xA9");
  if (name == "\xE5\x90\x8D\xE5\xAD\x97") return "\xE5\xBC\xA0\xE4\xB8\x89 " + std::to_string(i);
  // Odd rows are negative: row 3 gives "-3.25" and row 2 gives "2.25".
  if (name == "PRICE") return (i % 2 ? "-" : "") + std::to_string(i) + ".25";
  if (name == "RATIO") return std::to_string(i) + ".5";
  // Even row 1 gives 10000000000, more than 32 bits can hold.
  if (name == "BIG") return std::to_string(int64_t{i} * 10000000000LL);
  if (name == "PAID") return i % 2 ? "True" : "False";
  if (name == "SMALL") return std::to_string(-i);
  // The offsets keep the year at two digits (10 to 99) and the month at 1 to 9, so the date is
  // valid for every row. Row 7 gives "1917-08-15".
  if (name == "BORN") return "19" + std::to_string(10 + i % 90) + "-0" + std::to_string(1 + i % 9) + "-15";
  // Days run from 10 to 28 and seconds from 10 to 59, so no padding is needed. Row 21 gives
  // "2012-03-12 17:42:31".
  if (name == "SEEN") return "2012-03-" + std::to_string(10 + i % 19) + " 17:42:" + std::to_string(10 + i % 50);
  if (name == "STAMP") return "1850-06-15 08:0" + std::to_string(i % 10) + ":30";
  if (name == "WEIGHT") return std::to_string(i) + ".75";
  if (name == "NOTE") return "line 1\r\nline " + std::to_string(i);
  // The length 3 is needed because the bytes start with a zero, where a plain C string would end.
  // The last byte is the row number modulo 256, so row 304 ends in 48.
  if (name == "DATA") return std::string("\0\x01\xFF", 3) + std::string(1, static_cast<char>(i));
  return std::nullopt;
}

std::string HexOf(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps the shift result within 0 to 15; a negative char would index outside
  // digits.
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

int Main(const std::string& folder) {
  // The order and the counts fix the entry indexes used further down: 3 + 1 + 4 = 8 entries come
  // before Orders, whose row 1 is therefore entry 8.
  const std::vector<TTable> tables = {
      {"Lines", "", {}, 3, kErrCreateTable, 1},
      {"", "", {}, 1, kErrConnectDatabase, 6},
      {"\xE5\xAE\xA2\xE6\x88\xB7", "KUNDEN", {{"ID", TFieldType::ftInteger, true},
                                               {"\xE5\x90\x8D\xE5\xAD\x97", TFieldType::ftWideString, false}},
       4, kErrInsertRecord, 8},
      {"Orders", "ORDERS",
       {{"ID", TFieldType::ftInteger, true}, {"NAME", TFieldType::ftWideString, false},
        {"PRICE", TFieldType::ftFMTBcd, false}, {"RATIO", TFieldType::ftFloat, false},
        {"BIG", TFieldType::ftLargeint, false}, {"PAID", TFieldType::ftBoolean, false},
        {"SMALL", TFieldType::ftSmallint, false}, {"BORN", TFieldType::ftDate, false},
        {"SEEN", TFieldType::ftDateTime, false}, {"STAMP", TFieldType::ftTimeStamp, false},
        {"WEIGHT", TFieldType::ftExtended, false}, {"NOTE", TFieldType::ftWideMemo, false},
        {"DATA", TFieldType::ftBlob, false}},
       305, kErrInsertRecord, 6},
  };
  ordered_json manifest = {{"groups", ordered_json::array()}, {"entries", ordered_json::array()}};
  TFilePathDBDumpData storage(folder);
  {
    TErrInfoList list(&storage);
    TErrTrack& track = *list.Track;
    track.Guid = "{0C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5}";
    track.ConfigFileName = "/home/user/setups/orders.PNcfg";
    for (const TTable& table : tables) {
      TDatasetFieldDefList defs;
      for (const TColumn& c : table.columns) defs.Add({c.name, static_cast<uint8_t>(c.type), c.required});
      TFieldMetadataList metadata;
      ordered_json metadataJson = ordered_json::array();
      for (const TColumn& c : table.columns) {
        auto f = std::make_unique<TFieldMetadata>();
        f->FieldName = c.name;
        f->TypeName = std::string(uni::FieldTypeName(c.type)).substr(2);
        f->NotNull = c.required;
        f->Length = c.type == TFieldType::ftWideString ? 50 : -1;
        f->Precision = c.type == TFieldType::ftFMTBcd ? 18 : 0;
        f->Scale = c.type == TFieldType::ftFMTBcd ? 2 : -1;
        // The values are copied before Add takes over the pointer. They are stored by position,
        // with precision ahead of length, so the order is part of the manifest's format.
        metadataJson.push_back({f->FieldName, f->TypeName, f->NotNull, f->Precision, f->Length, f->Scale});
        metadata.Add(std::move(f));
      }
      TStrings mapping;
      for (const TColumn& c : table.columns) mapping.push_back(std::string(c.name) + "=" + c.name);
      track.BeginTable(table.name, table.dest);
      track.FieldMappingText = JoinLines(mapping);
      // A table without columns leaves both pointers alone, and the manifest gets null instead of
      // an empty array for its layout.
      if (!table.columns.empty()) {
        track.FieldDefs = &defs;
        track.Metadata = &metadata;
      }
      ordered_json defsJson = nullptr;
      if (!table.columns.empty()) {
        defsJson = ordered_json::array();
        for (const TColumn& c : table.columns) defsJson.push_back({c.name, static_cast<int>(c.type), c.required});
      }
      manifest["groups"].push_back({{"name", table.name}, {"destTable", table.dest}, {"fieldMapping", mapping},
                                    {"fieldDefs", defsJson},
                                    {"metadata", table.columns.empty() ? ordered_json(nullptr) : metadataJson}});
      for (int i = 1; i <= table.count; ++i) {
        TReadDataRecord_Hash row(&defs);
        ordered_json recordJson = ordered_json::array();
        for (int c = 0; c < static_cast<int>(table.columns.size()); ++c) {
          const TColumn& column = table.columns[static_cast<size_t>(c)];
          const std::optional<std::string> text = ValueText(column, i);
          TReadDataField_Hash& field = row.GetField(c);
          ordered_json value = {{"name", column.name}, {"type", static_cast<int>(column.type)}};
          // For NULL the field is left as the new row created it. Blob bytes are stored directly,
          // so Null must be cleared by hand there; other types go through SetAsText.
          if (!text) {
            value["text"] = nullptr;
          } else if (column.type == TFieldType::ftBlob) {
            field.Null = false;
            field.Data = *text;
            value["hex"] = HexOf(*text);
          } else {
            field.SetAsText(*text);
            value["text"] = *text;
          }
          recordJson.push_back(value);
        }
        const std::string message = table.name + " failed (" + std::to_string(i) + ")\r\n\"quoted\" \xE2\x80\x94 end";
        const std::string sql = table.columns.empty() ? std::string() : "INSERT INTO " + table.dest + " VALUES (:p0)";
        // Rows 50, 100 and so on get the code -1, the others 1000 plus their number.
        const int code = i % 50 == 0 ? -1 : 1000 + i;
        const bool withRecord = table.kind != kErrConnectDatabase;
        if (withRecord) {
          track.AddError(message, sql, code, table.dbType, &row, table.kind);
        } else {
          track.AddErrorNoRecord(message, sql, code, table.dbType, table.kind);
        }
        manifest["entries"].push_back({{"group", table.name}, {"message", message}, {"sql", sql},
                                       {"kind", table.kind}, {"state", 0}, {"executedSql", ""},
                                       {"dbType", table.dbType}, {"code", code},
                                       {"record", withRecord && !table.columns.empty() ? recordJson : ordered_json(nullptr)}});
      }
      // The track was given the addresses of defs and metadata, which end with this iteration, so
      // it is reset while they still exist.
      track.Reset();
    }
    // The file is closed before the viewer below opens the same storage.
    track.CloseFile();
  }
  // The error viewer's repairs on the first file: a statement run by hand and a row re-executed.
  {
    TErrInfoList viewer(&storage);
    viewer.Track->Open();
    // Indexes count from 0 over all groups, so entry 9 is row 2 of Orders, matching the ID in the
    // statement, and entry 10 is row 3.
    viewer.GetError(9).MarkSQLExecuted("UPDATE ORDERS SET NAME = 'x' WHERE ID = 2");
    // The cast relies on the entries' records being TReadDataRecord_Hash. The copy uses the stored
    // record's field definitions, so it must not outlive the viewer's list.
    auto& stored = static_cast<TReadDataRecord_Hash&>(*viewer.GetError(10).Record);
    TReadDataRecord_Hash edited(stored.FieldDefs);
    edited.AssignFrom(stored);
    edited.GetField(0).SetAsText("99");
    viewer.GetError(10).MarkReexecuted(edited);
    viewer.Track->SaveCurrentFile();
  }
  // The manifest was filled with state 0 for all entries, so the two repairs are entered
  // afterwards. Entry 10 changes only its state; its record there still lists ID 3, not 99.
  manifest["entries"][9]["state"] = kErrStateSqlExecuted;
  manifest["entries"][9]["executedSql"] = "UPDATE ORDERS SET NAME = 'x' WHERE ID = 2";
  manifest["entries"][10]["state"] = kErrStateReexecuted;
  std::ofstream(folder + "/manifest.json") << manifest.dump(2) << "\n";
  return 0;
}

}  // namespace
}  // namespace pellorin

// Returns 2 for wrong usage, 1 for an exception and 0 when everything was written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: error_fixture FOLDER\n";
    return 2;
  }
  try {
    return pellorin::Main(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "error_fixture: " << e.what() << "\n";
    return 1;
  }
}
