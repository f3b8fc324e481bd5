#ifndef PELLORIN_DBACCESS_CREATE_TABLE_H_
#define PELLORIN_DBACCESS_CREATE_TABLE_H_

#include <memory>
#include <string>
#include <string_view>

namespace pellorin {

// The DDL builder of a destination dialect: how names are written into SQL (this header) and,
// with the table writer, the CREATE TABLE, primary-key and index statements. One per
// connection, chosen by database kind (NewCreateTable).
//
// Names follow the run's naming options (DBOption, dbaccess/db_option.h): upper-cased when
// "UppercaseFieldName" is on, enclosed in the dialect's quotes when "QuoteFieldName" is on. So
// that no name can change what a statement does, an embedded closing quote is doubled, and a name
// that is not a plain identifier (letters, digits, "_", "$", "#", not starting with a digit) is
// quoted even when the option is off.
class TAbsCreateTable {
 public:
  explicit TAbsCreateTable(int dbKind) : dbKind_(dbKind) {}
  virtual ~TAbsCreateTable() = default;

  virtual std::string GetQuoteBegin() const { return ""; }
  virtual std::string GetQuoteEnd() const { return ""; }
  virtual std::string GetSeparator() const { return ","; }
  virtual std::string GetNotNull() const { return "NOT NULL"; }
  virtual bool InlinePrimaryKey() const { return true; }

  int DBKind() const { return dbKind_; }
  std::string QuoteFieldName(std::string_view name) const;
  // The name exactly as given, always in the dialect's quotes (double quotes for a dialect
  // without any), the closing quote doubled.
  std::string QuoteExactName(std::string_view name) const;
  std::string QuoteTableName(std::string_view name) const { return QuoteFieldName(name); }
  // Upper-cased when "UppercaseFieldName" is on; never quoted.
  std::string UpperOnlyName(std::string_view name) const;
  // The name followed by the run's time suffix when "TimeSuffix" is on.
  std::string AddTimeSuffix(std::string_view name) const;
  std::string DestTableName(std::string_view name) const { return QuoteTableName(AddTimeSuffix(name)); }

 private:
  int dbKind_;
};

class TCommonCreateTable : public TAbsCreateTable {
 public:
  using TAbsCreateTable::TAbsCreateTable;
};

class TOracleCreateTable : public TAbsCreateTable {
 public:
  using TAbsCreateTable::TAbsCreateTable;
  std::string GetQuoteBegin() const override { return "\""; }
  std::string GetQuoteEnd() const override { return "\""; }
  bool InlinePrimaryKey() const override { return false; }
};

class TMySQLCreateTable : public TAbsCreateTable {
 public:
  using TAbsCreateTable::TAbsCreateTable;
  std::string GetQuoteBegin() const override { return "`"; }
  std::string GetQuoteEnd() const override { return "`"; }
};

// Access and MSSQL.
class TAccessCreateTable : public TAbsCreateTable {
 public:
  using TAbsCreateTable::TAbsCreateTable;
  std::string GetQuoteBegin() const override { return "["; }
  std::string GetQuoteEnd() const override { return "]"; }
};

// PostgreSQL and SQLite quote names with double quotes, as standard SQL does.
class TPostgreSQLCreateTable : public TCommonCreateTable {
 public:
  using TCommonCreateTable::TCommonCreateTable;
  std::string GetQuoteBegin() const override { return "\""; }
  std::string GetQuoteEnd() const override { return "\""; }
};

class TSQLiteCreateTable : public TPostgreSQLCreateTable {
 public:
  using TPostgreSQLCreateTable::TPostgreSQLCreateTable;
};

// The builder of a kind: MySQL, Oracle, Access and MSSQL, PostgreSQL, SQLite, else common.
std::unique_ptr<TAbsCreateTable> NewCreateTable(int dbKind);

}  // namespace pellorin

#endif  // PELLORIN_DBACCESS_CREATE_TABLE_H_
