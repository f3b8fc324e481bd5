/*
 * Answers schema queries about an Access file by building the whole result in memory. Metadata
 * picks a builder from the requested kind; the builder walks the definitions of the selected
 * tables and moves its field list and rows into a cursor. No stored table rows are read on this
 * path. Each row must give its values in the order of the field list set up beside it, since the
 * two are matched by position.
 */
#include "platform/text.h"
#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {
namespace {

using enum TFieldType;

// The tables a restriction selects: one (quotes stripped, case ignored) or all.
std::vector<const TAccessTable*> SelectedTables(TAccessFile& file, const TStrings& restrictions) {
  std::vector<const TAccessTable*> tables;
  const std::string wanted = GetValue(restrictions, "TABLE_NAME");
  if (!wanted.empty()) {
    // A name that matches no table leaves the list empty, so the caller gets a cursor with its
    // fields and no rows instead of an error.
    if (const TAccessTable* table = file.FindTable(UnquoteName(wanted))) tables.push_back(table);
    return tables;
  }
  for (const std::string& name : file.TableNames()) tables.push_back(file.FindTable(name));
  return tables;
}

// Keeps "does not apply" apart from zero: a decimal column with scale 0 reports 0, while a text
// column reports NULL for its scale.
TValue OrNull(bool present, int value) { return present ? TValue::Integer(value) : TValue(); }

std::unique_ptr<IDriverCursor> Columns(TAccessFile& file, const TStrings& restrictions) {
  std::vector<TFieldDef> fields = {
      {"TABLE_NAME", ftWideString, 255}, {"Column_Name", ftWideString, 255},
      {"Data_Type", ftWideString, 32},   {"Data_Length", ftInteger},
      {"Data_Precision", ftInteger},     {"Data_Scale", ftInteger},
      {"NullAble", ftInteger},           {"POSITION", ftInteger}};
  std::vector<std::vector<TValue>> rows;
  for (const TAccessTable* table : SelectedTables(file, restrictions)) {
    // Starts again for each table, and the pre-increment below makes POSITION count from 1.
    int position = 0;
    for (const TAccessColumn& c : table->Columns) {
      // A decimal column with precision 10 and scale 2 gives NULL, 10, 2 for length, precision and
      // scale; a long integer gives three NULLs.
      const bool sized = c.Type == MDB_TEXT || c.Type == MDB_BINARY;
      const bool decimal = c.Type == MDB_NUMERIC;
      // Inverted on purpose: the program reads Access's NullAble as "1 = NOT NULL".
      rows.push_back({TValue::String(table->Name), TValue::String(c.Name),
                      TValue::String(c.TypeName), OrNull(sized, c.Def.Size),
                      OrNull(decimal, c.Precision), OrNull(decimal, c.Scale),
                      TValue::Integer(c.Required ? 1 : 0), TValue::Integer(++position)});
    }
  }
  return std::make_unique<TRowsCursor>(std::move(fields), std::move(rows));
}

// The flag picks both the field list and the shape of the rows, so the two branches on it must
// stay in step. An index over two columns gives one row without the flag, and two rows with
// COLUMN_POSITION 1 and 2 with it.
std::unique_ptr<IDriverCursor> Indexes(TAccessFile& file, const TStrings& restrictions,
                                       bool columns) {
  std::vector<TFieldDef> fields;
  if (columns) {
    fields = {{"TABLE_NAME", ftWideString, 255},
              {"INDEX_NAME", ftWideString, 255},
              {"COLUMN_NAME", ftWideString, 255},
              {"COLUMN_POSITION", ftInteger},
              {"SORT_ORDER", ftWideString, 4}};
  } else {
    fields = {{"TABLE_NAME", ftWideString, 255},
              {"INDEX_NAME", ftWideString, 255},
              {"UNIQUE", ftInteger},
              {"PRIMARY_KEY", ftInteger}};
  }
  std::vector<std::vector<TValue>> rows;
  for (const TAccessTable* table : SelectedTables(file, restrictions)) {
    for (const TAccessIndex& index : table->Indexes) {
      if (!columns) {
        rows.push_back({TValue::String(table->Name), TValue::String(index.Name),
                        TValue::Integer(index.Unique), TValue::Integer(index.Primary)});
        continue;
      }
      int position = 0;
      for (const TAccessIndex::Key& key : index.Keys) {
        rows.push_back({TValue::String(table->Name), TValue::String(index.Name),
                        TValue::String(table->Columns[static_cast<size_t>(key.Column)].Name),
                        TValue::Integer(++position),
                        TValue::String(key.Descending ? "DESC" : "ASC")});
      }
    }
  }
  return std::make_unique<TRowsCursor>(std::move(fields), std::move(rows));
}

}  // namespace

std::string UnquoteName(std::string_view name) {
  // The length test keeps a lone quote character from serving as both the opening and the closing
  // mark.
  if (name.size() >= 2) {
    const char open = name.front();
    const char close = open == '[' ? ']' : open;
    if ((open == '[' || open == '"' || open == '`') && name.back() == close) {
      std::string inner;
      const std::string_view body = name.substr(1, name.size() - 2);
      for (size_t i = 0; i < body.size(); ++i) {
        inner += body[i];
        // A doubled closing mark stands for one character: [a]]b] has the body a]]b and yields
        // a]b. The mark is appended first, then its twin is skipped.
        if (body[i] == close && i + 1 < body.size() && body[i + 1] == close) ++i;
      }
      return inner;
    }
  }
  // A name without a matching pair of marks comes back unchanged.
  return std::string(name);
}

std::unique_ptr<IDriverCursor> Metadata(TAccessFile& file, std::string_view kind,
                                        const TStrings& restrictions) {
  if (SameText(kind, "COLUMNS")) return Columns(file, restrictions);
  if (SameText(kind, "Indexes")) return Indexes(file, restrictions, false);
  if (SameText(kind, "IndexColumns")) return Indexes(file, restrictions, true);
  throw AccessError("Unknown metadata kind \"" + std::string(kind) + "\"");
}

}  // namespace pellorin::uni::access
