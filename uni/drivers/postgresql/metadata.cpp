/*
 * Answers questions about databases, tables, columns and indexes from PostgreSQL's system
 * catalogs. Metadata turns the restrictions into $1 and $2, picks a query by kind and copies the
 * whole result into a TRowsCursor, so the rows do not depend on the connection afterwards. Its
 * queries must call the table's pg_class row t, because kSchemaAndTable joins and filters on that
 * alias. The select list, the field list and the row built from them depend on each other's order.
 */
#include "uni/drivers/postgresql/postgresql_driver.h"

#include <cstdlib>

#include "platform/text.h"

namespace pellorin::uni::postgresql {
namespace {

using enum TFieldType;

// The schema and table a metadata request names: $1 is the schema (NULL for current_schema()),
// $2 the table (NULL for every table).
const char kSchemaAndTable[] =
    " JOIN pg_namespace n ON n.oid = t.relnamespace"
    " WHERE n.nspname = COALESCE($1::name, current_schema()) AND ($2::name IS NULL OR t.relname = $2::name)";

// The order of the names fixes the parameter numbers. An empty restriction is still added, as
// NULL, so that the table stays $2.
TPgParams Restrictions(const TStrings& restrictions) {
  TPgParams params;
  for (const char* name : {"TABLE_SCHEMA", "TABLE_NAME"}) {
    const std::string value = UnquoteIdentifier(OptionValue(restrictions, name));
    params.Add(ftString, value.empty() ? TValue() : TValue::String(value));
  }
  return params;
}

// PQgetvalue returns an empty string for NULL too, so this suits only columns that cannot be NULL,
// such as the catalog names read here.
TValue Text(const PGresult* result, int row, int column) {
  return TValue::String(PQgetvalue(result, row, column));
}

TValue Number(const PGresult* result, int row, int column) {
  return TValue::Integer(std::atoi(PQgetvalue(result, row, column)));
}

// The text form of a boolean is "t" or "f".
TValue Flag(const PGresult* result, int row, int column) {
  return TValue::Integer(PQgetvalue(result, row, column)[0] == 't' ? 1 : 0);
}

// Copies the names, as the result's memory goes away with the result.
TStrings FirstColumn(const ResultPtr& result) {
  TStrings names;
  for (int r = 0; r < PQntuples(result.get()); ++r) names.emplace_back(PQgetvalue(result.get(), r, 0));
  return names;
}

}  // namespace

TStrings TPgConnection::DatabaseNames() {
  return FirstColumn(Run("SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname"));
}

TStrings TPgConnection::TableNames() {
  return FirstColumn(Run(
      "SELECT relname FROM pg_class WHERE relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())"
      " AND relkind IN ('r', 'p') AND NOT relispartition ORDER BY relname"));
}

std::unique_ptr<IDriverCursor> TPgConnection::Metadata(std::string_view kind, const TStrings& restrictions) {
  TPgParams params = Restrictions(restrictions);
  std::vector<TFieldDef> fields;
  std::vector<std::vector<TValue>> rows;
  if (SameText(kind, "COLUMNS")) {
    // Data_Type holds the type's number as text, such as "1043" for varchar, not its name.
    fields = {{"TABLE_NAME", ftWideString},     {"Column_Name", ftWideString}, {"Data_Type", ftWideString},
              {"Data_Length", ftInteger},       {"Data_Precision", ftInteger}, {"Data_Scale", ftInteger},
              {"NullAble", ftInteger},          {"POSITION", ftInteger}};
    // POSITION counts the columns there are: dropped columns leave no gap.
    const ResultPtr result = Run(
        std::string("SELECT t.relname, a.attname, a.atttypid, a.atttypmod, a.attnotnull,"
                    " row_number() OVER (PARTITION BY t.oid ORDER BY a.attnum)"
                    " FROM pg_class t JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped") +
            kSchemaAndTable + " AND t.relkind IN ('r', 'p', 'v', 'm', 'f') ORDER BY t.relname, a.attnum",
        params);
    const PGresult* r = result.get();
    for (int i = 0; i < PQntuples(r); ++i) {
      const auto type = static_cast<Oid>(std::strtoul(PQgetvalue(r, i, 2), nullptr, 10));
      const int modifier = std::atoi(PQgetvalue(r, i, 3));
      // The type modifier carries the declared length or precision and is -1 when none was
      // declared.
      const TFieldDef def = FieldDefOf({}, type, modifier);
      const bool characters = (type == kBpcharOid || type == kVarcharOid) && def.Size > 0;
      // A numeric(10,2) column leaves Data_Length NULL and fills precision and scale; a numeric
      // without a declared precision, or a text column, leaves all three NULL.
      const bool numeric = type == kNumericOid && def.Precision > 0;
      rows.push_back({Text(r, i, 0), Text(r, i, 1), Text(r, i, 2),
                      characters ? TValue::Integer(def.Size) : TValue(),
                      numeric ? TValue::Integer(def.Precision) : TValue(), numeric ? TValue::Integer(def.Scale) : TValue(),
                      TValue::Integer(PQgetvalue(r, i, 4)[0] == 't' ? 0 : 1), Number(r, i, 5)});
    }
  } else if (SameText(kind, "Indexes")) {
    // One row per index, so a table without indexes gives none. A primary key's index has 1 in
    // both flags, since it is unique as well. pg_class is joined twice, as t for the table and as
    // i for the index.
    fields = {{"TABLE_NAME", ftWideString}, {"INDEX_NAME", ftWideString}, {"UNIQUE", ftInteger},
              {"PRIMARY_KEY", ftInteger}};
    const ResultPtr result = Run(
        std::string("SELECT t.relname, i.relname, x.indisunique, x.indisprimary"
                    " FROM pg_index x JOIN pg_class t ON t.oid = x.indrelid JOIN pg_class i ON i.oid = x.indexrelid") +
            kSchemaAndTable + " ORDER BY t.relname, i.relname",
        params);
    const PGresult* r = result.get();
    for (int i = 0; i < PQntuples(r); ++i) rows.push_back({Text(r, i, 0), Text(r, i, 1), Flag(r, i, 2), Flag(r, i, 3)});
  } else if (SameText(kind, "IndexColumns")) {
    // One row per key column. The unnest pairs the two arrays by place: keys 3 and 1 with options
    // 0 and 1 give column 3 at position 1, ASC, and column 1 at position 2, DESC. INCLUDE columns
    // have no option, and the test against indnkeyatts drops them. If the second of three key
    // parts is an expression, the positions returned are 1 and 3.
    fields = {{"TABLE_NAME", ftWideString}, {"INDEX_NAME", ftWideString}, {"COLUMN_NAME", ftWideString},
              {"COLUMN_POSITION", ftInteger}, {"SORT_ORDER", ftWideString}};
    // The key columns (INCLUDE columns are not keys) with their place in the key; bit 0 of
    // indoption is DESC. A key part that is an expression has attnum 0 and no pg_attribute row:
    // it is left out (its place stays counted), as its text is not a column name.
    const ResultPtr result = Run(
        std::string("SELECT t.relname, i.relname, a.attname, k.place, k.opt"
                    " FROM pg_index x JOIN pg_class t ON t.oid = x.indrelid JOIN pg_class i ON i.oid = x.indexrelid"
                    " CROSS JOIN LATERAL unnest(x.indkey::int2[], x.indoption::int2[]) WITH ORDINALITY AS k(attnum, opt, place)"
                    " JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum") +
            kSchemaAndTable + " AND k.place <= x.indnkeyatts ORDER BY t.relname, i.relname, k.place",
        params);
    const PGresult* r = result.get();
    for (int i = 0; i < PQntuples(r); ++i) {
      // Only bit 0 is tested because bit 1 stands for NULLS FIRST: a plain DESC key has option 3,
      // and 3 & 1 is 1, while ASC NULLS FIRST has 2 and stays ASC.
      rows.push_back({Text(r, i, 0), Text(r, i, 1), Text(r, i, 2), Number(r, i, 3),
                      TValue::String(std::atoi(PQgetvalue(r, i, 4)) & 1 ? "DESC" : "ASC")});
    }
  } else {
    // An unknown kind is an error, not an empty cursor that would look like a table without
    // columns or indexes; nothing has been sent to the server by then.
    throw EDatabaseError(kProvider, kLibraryError, "", "Unknown metadata kind \"" + std::string(kind) + "\"");
  }
  return std::make_unique<TRowsCursor>(std::move(fields), std::move(rows));
}

}  // namespace pellorin::uni::postgresql
