/*
 * Answers SELECT statements on an Access file. Open parses the text, resolves the table and its
 * columns, and then takes one of three routes: a row count, a plain table scan, or a query through
 * libmdbsql when a real condition remains. The cursors for the last two share ownership of the
 * file object with the connection. Calls that would write or control a transaction throw the
 * read-only error.
 */
#include "platform/text.h"
#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {
namespace {

class TAccessConnection : public IDriverConnection {
 public:
  ~TAccessConnection() override { Disconnect(); }

  void Connect(const TConnectionParams& params) override {
    // The old file is let go first, so if the new one cannot be opened the connection is left
    // closed rather than on the previous file.
    Disconnect();
    file_ = std::make_shared<TAccessFile>(params.Database);
  }

  void Disconnect() override { file_.reset(); }
  bool Connected() const override { return file_ != nullptr; }

  std::unique_ptr<IDriverCursor> Open(const TBoundSql& sql, const TStrings&) override {
    TAccessFile& file = File();
    if (!sql.Params.empty()) {
      throw AccessError("Parameters are not supported in statements on Access files", sql.Original);
    }
    const TSelect select = ParseSelect(sql.Text);
    const TAccessTable& table = file.Table(UnquoteName(select.table), sql.Original);
    std::vector<int> columns;
    if (select.star) {
      for (size_t i = 0; i < table.Columns.size(); ++i) columns.push_back(static_cast<int>(i));
    }
    for (const std::string& name : select.columns) {
      const int position = table.FindColumn(name);
      if (position < 0) {
        throw AccessError("Column \"" + name + "\" not found in table \"" + table.Name + "\"",
                          sql.Original);
      }
      columns.push_back(position);
    }
    // A WHERE that folds to constant false yields no rows, but the table and column names above
    // have been resolved by then, so a misspelt name still raises its error.
    const bool none = select.where && select.where->kind == TCondition::kFalse;
    if (select.count && (!select.where || none)) {
      // Access names the column of an unnamed expression Expr1000.
      std::vector<std::vector<TValue>> result;
      // TOP limits the single result row, not the rows counted: TOP 0 gives an empty result, and
      // any other value gives the full count.
      if (select.top != 0) {
        result.push_back(
            {TValue::Integer(none ? 0 : static_cast<int32_t>(CountRows(file, table)))});
      }
      return std::make_unique<TRowsCursor>(
          std::vector<TFieldDef>{{"Expr1000", TFieldType::ftInteger}}, std::move(result));
    }
    if (!select.where || none)
      return NewTableCursor(file_, table, std::move(columns), none ? 0 : select.top);
    return OpenFreeQuery(file_, table, select, std::move(columns), sql.Original);
  }

  int64_t Execute(const TBoundSql& sql, const TStrings& options) override {
    // A SELECT runs (so that its errors show) and changes nothing.
    Open(sql, options);
    return -1;
  }

  void StartTransaction() override { throw ReadOnlyError(); }
  void Commit() override { throw ReadOnlyError(); }
  void Rollback() override { throw ReadOnlyError(); }
  bool InTransaction() const override { return false; }
  void SetSavepoint(std::string_view) override { throw ReadOnlyError(); }
  void ReleaseSavepoint(std::string_view) override { throw ReadOnlyError(); }
  void RollbackToSavepoint(std::string_view) override { throw ReadOnlyError(); }

  TStrings DatabaseNames() override {
    const std::string& path = File().Path();
    // "/data/a.mdb" gives "a.mdb"; a path without a slash is returned whole.
    const size_t slash = path.find_last_of('/');
    return {slash == std::string::npos ? path : path.substr(slash + 1)};
  }

  TStrings TableNames() override { return File().TableNames(); }

  std::unique_ptr<IDriverCursor> Metadata(std::string_view kind,
                                          const TStrings& restrictions) override {
    return access::Metadata(File(), kind, restrictions);
  }

  std::string QuoteIdentifier(std::string_view name) const override {
    std::string quoted = "[";
    // A closing bracket inside the name is doubled, so a]b becomes [a]]b].
    for (char c : name) quoted += c == ']' ? std::string("]]") : std::string(1, c);
    return quoted + "]";
  }

  std::unique_ptr<IDriverBulkInsert> NewBulkInsert(const TBulkInsertSpec&) override {
    throw ReadOnlyError();
  }

 private:
  TAccessFile& File() {
    // Methods that need the file reach it through here, so a closed connection gives an error
    // instead of a null dereference.
    if (!file_) throw AccessError("Connection is not open");
    return *file_;
  }

  std::shared_ptr<TAccessFile> file_;
};

}  // namespace

void RegisterDriver() {
  uni::RegisterDriver(kProvider,
                      [] { return std::unique_ptr<IDriverConnection>(new TAccessConnection()); });
}

}  // namespace pellorin::uni::access
