#include <sqlite3.h>

#include "platform/text.h"
#include "uni/drivers/sqlite/sqlite_driver.h"

namespace pellorin::uni::sqlite {
namespace {

using enum TFieldType;

// Doubles each inner quote so that it stays part of the identifier: a"b becomes "a""b".
std::string Quote(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string ColumnText(sqlite3_stmt* statement, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
  // sqlite3_column_text gives null for an SQL NULL, and a std::string cannot be built from a null
  // pointer.
  return p ? p : "";
}


// Names of the tables a restriction selects: one table, or all of them.
std::vector<std::string> SelectedTables(sqlite3* db, const TStrings& restrictions) {
  const std::string table = UnquoteIdentifier(GetValue(restrictions, "TABLE_NAME"));
  std::vector<std::string> tables;
  // The escape makes the underscore literal, so names beginning with "sqlite_" are left out while
  // a table called sqlitedata stays in.
  StatementPtr statement = Prepare(
      db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    const std::string name = ColumnText(statement.get(), 0);
    // SQLite compares names without regard to ASCII case; so does the restriction.
    if (table.empty() || SameText(name, table)) tables.push_back(name);
  }
  return tables;
}

// column is overwritten at each key column found, even when the result is false, so use it only
// after a true result.
bool HasRowidPrimaryKey(sqlite3* db, const std::string& table, std::string& column) {
  StatementPtr info = Prepare(db, "PRAGMA table_info(" + Quote(table) + ")");
  int keys = 0;
  std::string type;
  while (sqlite3_step(info.get()) == SQLITE_ROW) {
    // Field 5 of table_info is the column's 1-based place in the primary key, 0 outside it.
    // PRIMARY KEY (a, b) counts two keys and gives false.
    if (sqlite3_column_int(info.get(), 5) > 0) {
      ++keys;
      column = ColumnText(info.get(), 1);
      type = AsciiUpperCase(ColumnText(info.get(), 2));
    }
  }
  // The type name has to be exactly INTEGER: an INT PRIMARY KEY is no rowid alias and has an index
  // that index_list reports.
  return keys == 1 && type == "INTEGER";
}

std::unique_ptr<IDriverCursor> Columns(sqlite3* db, const TStrings& restrictions) {
  std::vector<TFieldDef> fields = {{"TABLE_NAME", ftWideString}, {"Column_Name", ftWideString},
                                   {"Data_Type", ftWideString},  {"Data_Length", ftInteger},
                                   {"Data_Precision", ftInteger}, {"Data_Scale", ftInteger},
                                   {"NullAble", ftInteger},      {"POSITION", ftInteger}};
  std::vector<std::vector<TValue>> rows;
  for (const std::string& table : SelectedTables(db, restrictions)) {
    StatementPtr info = Prepare(db, "PRAGMA table_info(" + Quote(table) + ")");
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
      const std::string declared = ColumnText(info.get(), 2);
      // No data row is read here, so a column without a declared type gets SQLITE_NULL as its
      // storage class and becomes ftWideMemo.
      const TFieldDef def = FieldDefFromDeclaredType(ColumnText(info.get(), 1), declared, SQLITE_NULL);
      // The notnull flag reflects a written NOT NULL, yet an INTEGER PRIMARY KEY can never hold
      // null, so the key position is looked at too.
      const bool notNull = sqlite3_column_int(info.get(), 3) != 0 ||
                           (sqlite3_column_int(info.get(), 5) > 0 && AsciiUpperCase(declared) == "INTEGER");
      const bool numeric = def.DataType == ftFMTBcd;
      const bool sized = IsTextType(def.DataType) || def.DataType == ftBytes || def.DataType == ftVarBytes;
      std::string typeName(Trim(declared.substr(0, declared.find('('))));
      // VARCHAR(50) gives VARCHAR with length 50 and null precision and scale; DECIMAL(10,2) gives
      // DECIMAL with null length, precision 10 and scale 2. DECIMAL(10) reports scale 0, not null,
      // because the scale depends on the precision being known.
      rows.push_back({TValue::String(table), TValue::String(def.Name), TValue::String(AsciiUpperCase(typeName)),
                      sized && def.Size > 0 ? TValue::Integer(def.Size) : TValue(),
                      numeric && def.Precision > 0 ? TValue::Integer(def.Precision) : TValue(),
                      numeric && def.Precision > 0 ? TValue::Integer(def.Scale) : TValue(),
                      TValue::Integer(notNull ? 0 : 1), TValue::Integer(sqlite3_column_int(info.get(), 0) + 1)});
    }
  }
  return std::make_unique<TRowsCursor>(std::move(fields), std::move(rows));
}

// Fills two layouts: one row for each index, or with columns set, one for each key column. The
// values pushed below must keep the order of the fields chosen here.
std::unique_ptr<IDriverCursor> Indexes(sqlite3* db, const TStrings& restrictions, bool columns) {
  std::vector<TFieldDef> fields;
  if (columns) {
    fields = {{"TABLE_NAME", ftWideString}, {"INDEX_NAME", ftWideString}, {"COLUMN_NAME", ftWideString},
              {"COLUMN_POSITION", ftInteger}, {"SORT_ORDER", ftWideString}};
  } else {
    fields = {{"TABLE_NAME", ftWideString}, {"INDEX_NAME", ftWideString}, {"UNIQUE", ftInteger},
              {"PRIMARY_KEY", ftInteger}};
  }
  std::vector<std::vector<TValue>> rows;
  for (const std::string& table : SelectedTables(db, restrictions)) {
    // An INTEGER PRIMARY KEY is the rowid and has no index of its own: it is reported as the
    // index "PRIMARY".
    std::string rowidColumn;
    if (HasRowidPrimaryKey(db, table, rowidColumn)) {
      if (columns) {
        rows.push_back({TValue::String(table), TValue::String("PRIMARY"), TValue::String(rowidColumn),
                        TValue::Integer(1), TValue::String("ASC")});
      } else {
        rows.push_back({TValue::String(table), TValue::String("PRIMARY"), TValue::Integer(1), TValue::Integer(1)});
      }
    }
    struct Index {
      std::string name;
      bool unique, primary;
    };
    // The whole list is collected first because it is walked backwards afterwards, which a
    // statement cannot do.
    std::vector<Index> indexes;
    StatementPtr list = Prepare(db, "PRAGMA index_list(" + Quote(table) + ")");
    while (sqlite3_step(list.get()) == SQLITE_ROW) {
      // Origin "pk" marks an index made for a PRIMARY KEY constraint; UNIQUE constraints and
      // CREATE INDEX give other origins.
      indexes.push_back({ColumnText(list.get(), 1), sqlite3_column_int(list.get(), 2) != 0,
                         ColumnText(list.get(), 3) == "pk"});
    }
    // index_list gives the newest index first; they are reported in the order they were made.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
      if (!columns) {
        rows.push_back({TValue::String(table), TValue::String(it->name), TValue::Integer(it->unique),
                        TValue::Integer(it->primary)});
        continue;
      }
      StatementPtr info = Prepare(db, "PRAGMA index_xinfo(" + Quote(it->name) + ")");
      while (sqlite3_step(info.get()) == SQLITE_ROW) {
        if (sqlite3_column_int(info.get(), 5) == 0) continue;  // the rowid, not a key column
        // SQLite counts key columns from 0 and the result from 1. An indexed expression has no
        // column name, so COLUMN_NAME is empty for it.
        rows.push_back({TValue::String(table), TValue::String(it->name), TValue::String(ColumnText(info.get(), 2)),
                        TValue::Integer(sqlite3_column_int(info.get(), 0) + 1),
                        TValue::String(sqlite3_column_int(info.get(), 3) ? "DESC" : "ASC")});
      }
    }
  }
  return std::make_unique<TRowsCursor>(std::move(fields), std::move(rows));
}

}  // namespace

// Kinds are matched without regard to case; an unknown one throws with kLibraryError, since SQLite
// itself was never asked.
std::unique_ptr<IDriverCursor> Metadata(sqlite3* db, std::string_view kind, const TStrings& restrictions) {
  if (SameText(kind, "COLUMNS")) return Columns(db, restrictions);
  if (SameText(kind, "Indexes")) return Indexes(db, restrictions, false);
  if (SameText(kind, "IndexColumns")) return Indexes(db, restrictions, true);
  throw EDatabaseError("SQLite", kLibraryError, "", "Unknown metadata kind \"" + std::string(kind) + "\"");
}

}  // namespace pellorin::uni::sqlite
