// Free queries through libmdbsql. libmdbsql evaluates the WHERE clause over its own handle on
// the file; each row it accepts is then decoded by TRowDecoder from the page libmdbsql read, since
// libmdbsql's text results lose values (NULL and empty text look alike, memo and binary values
// are cut, dates before 1900 are wrong). What libmdbsql would answer wrongly is refused first:
//   - IS NULL / IS NOT NULL (match no row), Currency columns (match every row), Memo columns,
//     Date/Time columns (compared wrongly with any constant);
//   - Text compared with = <> < > <= >= or LIKE: libmdbsql compares case-sensitively, Access
//     does not (ILIKE, libmdbsql's case-insensitive LIKE, is accepted);
//   - whole-number columns compared with fractions or strings (libmdbsql truncates them, and a
//     string compared with a number matches rows it should not);
//   - Yes/No columns compared with anything but 0 (Access's True is -1, libmdbsql's 1);
//   - NULL values: libmdbsql lets them match <>, <, <= and NOT. Under AND alone a row with a
//     NULL in a compared column is dropped here, as SQL would; with OR or NOT over a column that
//     may be NULL the query is refused;
//   - COUNT(*) with WHERE (libmdbsql returns one empty row per match).
// TOP and LIMIT are applied here, after that filter.
#include <algorithm>
#include <cstring>

// <glib.h> must come before the mdbtools headers (see access_driver.h).
#include <glib.h>
#include <mdbsql.h>

#include "platform/text.h"
#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {
namespace {

[[noreturn]] void NotSupported(const std::string& what, const std::string& sql) {
  throw AccessError("This query is not supported on Access files: " + what, sql);
}

bool IsInteger(const std::string& number) {
  const size_t digits = number[0] == '-' ? 1 : 0;
  if (number.size() <= digits || number.size() - digits > 10) return false;
  if (number.find_first_not_of("0123456789", digits) != std::string::npos) return false;
  const long long value = std::stoll(number);
  return value >= INT32_MIN && value <= INT32_MAX;
}

bool IsPlainNumber(const std::string& number) {
  return number.find_first_of("eE") == std::string::npos;
}

std::string Bracketed(const std::string& name) { return "[" + name + "]"; }

std::string Mirror(const std::string& op) {
  if (op == "<") return ">";
  if (op == ">") return "<";
  if (op == "<=") return ">=";
  if (op == ">=") return "<=";
  return op;
}

// Checks a condition against what libmdbsql answers correctly and writes it the way
// libmdbsql's grammar reads it (parentheses with blanks around them, names in brackets).
class TConditionWriter {
 public:
  TConditionWriter(const TAccessTable& table, const std::string& sql) : table_(table), sql_(sql) {}

  std::string Write(TCondition c) {
    switch (c.kind) {
      case TCondition::kAnd:
      case TCondition::kOr: {
        if (c.kind == TCondition::kOr) orOrNot_ = true;
        std::string text;
        for (size_t i = 0; i < c.children.size(); ++i) {
          if (i) text += c.kind == TCondition::kAnd ? " AND " : " OR ";
          text += "( " + Write(std::move(c.children[i])) + " )";
        }
        return text;
      }
      case TCondition::kNot:
        orOrNot_ = true;
        return "NOT ( " + Write(std::move(c.children[0])) + " )";
      case TCondition::kIsNull:
        NotSupported("IS NULL and IS NOT NULL (libmdbsql matches no row with either)", sql_);
      case TCondition::kLike: {
        const TAccessColumn& column = Column(c.left);
        if (column.Type != MDB_TEXT)
          NotSupported("LIKE on a column that is not Text (\"" + column.Name + "\")", sql_);
        if (c.op != "ILIKE") {
          NotSupported(
              "LIKE on Text: libmdbsql compares case-sensitively where Access does not; use ILIKE",
              sql_);
        }
        if (c.right.text.size() > 255 || c.right.text.find('\'') != std::string::npos) {
          NotSupported("patterns longer than 255 bytes or holding a quote", sql_);
        }
        return Bracketed(column.Name) + " ILIKE '" + c.right.text + "'";
      }
      case TCondition::kCompare:
        return Compare(std::move(c));
      default:
        // Constants are folded before; a constant left inside a tree is written as one.
        return c.kind == TCondition::kTrue ? "1 = 1" : "1 = 0";
    }
  }

  bool OrOrNot() const { return orOrNot_; }
  const std::vector<int>& Referenced() const { return referenced_; }

 private:
  const TAccessColumn& Column(const TOperand& operand) {
    if (operand.kind != TOperand::kColumn)
      NotSupported("conditions whose left side is not a column", sql_);
    const int position = table_.FindColumn(operand.text);
    if (position < 0) {
      throw AccessError(
          "Column \"" + operand.text + "\" not found in table \"" + table_.Name + "\"", sql_);
    }
    if (std::find(referenced_.begin(), referenced_.end(), position) == referenced_.end()) {
      referenced_.push_back(position);
    }
    return table_.Columns[static_cast<size_t>(position)];
  }

  std::string Compare(TCondition c) {
    if (c.left.kind != TOperand::kColumn && c.right.kind == TOperand::kColumn) {
      std::swap(c.left, c.right);
      c.op = Mirror(c.op);
    }
    if (c.left.kind != TOperand::kColumn) NotSupported("comparisons of two constants", sql_);
    if (c.right.kind == TOperand::kColumn) NotSupported("comparisons of two columns", sql_);
    const TAccessColumn& column = Column(c.left);
    const std::string quoted = "\"" + column.Name + "\"";
    const bool number = c.right.kind == TOperand::kNumber;
    switch (column.Type) {
      case MDB_BYTE:
      case MDB_INT:
      case MDB_LONGINT:
        if (!number || !IsInteger(c.right.text)) {
          NotSupported("comparing the whole-number column " + quoted +
                           " with anything but a whole number (libmdbsql truncates fractions and "
                           "compares strings wrongly)",
                       sql_);
        }
        break;
      case MDB_FLOAT:
      case MDB_DOUBLE:
        if (!number || !IsPlainNumber(c.right.text)) {
          NotSupported(
              "comparing the column " + quoted + " with anything but a number without exponent",
              sql_);
        }
        break;
      case MDB_BOOL:
        if (!number || std::strtod(c.right.text.c_str(), nullptr) != 0 ||
            (c.op != "=" && c.op != "<>")) {
          NotSupported("comparing the Yes/No column " + quoted +
                           " other than = 0 or <> 0 (Access's True is -1, libmdbsql's is 1)",
                       sql_);
        }
        c.right.text = "0";
        break;
      case MDB_TEXT:
        NotSupported(
            "comparing the Text column " + quoted +
                " with = < > (libmdbsql compares case-sensitively, Access does not); use ILIKE",
            sql_);
      case MDB_MONEY:
        NotSupported("the Currency column " + quoted + " in WHERE (libmdbsql matches every row)",
                     sql_);
      case MDB_MEMO:
        NotSupported(
            "the Memo column " + quoted + " in WHERE (libmdbsql compares memo values unreliably)",
            sql_);
      case MDB_DATETIME:
        NotSupported(
            "the Date/Time column " + quoted + " in WHERE (libmdbsql compares dates wrongly)",
            sql_);
      default:
        NotSupported("the column " + quoted + " of type " + column.TypeName + " in WHERE", sql_);
    }
    return Bracketed(column.Name) + " " + c.op + " " + c.right.text;
  }

  const TAccessTable& table_;
  const std::string& sql_;
  std::vector<int> referenced_;
  bool orOrNot_ = false;
};

class TFreeQueryCursor : public IDriverCursor {
 public:
  TFreeQueryCursor(std::shared_ptr<TAccessFile> file, const TAccessTable& table,
                   std::vector<int> columns, std::vector<int> nullChecked, int64_t maxRows,
                   const std::string& query, const std::string& sql)
      : file_(std::move(file)), table_(table), outputs_(columns.size()), maxRows_(maxRows) {
    for (int c : columns) fields_.push_back(table.Columns[static_cast<size_t>(c)].Def);
    for (int c : nullChecked) {
      nullChecked_.push_back(columns.size());
      columns.push_back(c);
    }
    std::lock_guard lock(LibraryMutex());
    TOutputCapture capture;
    sql_ = mdb_sql_init();
    // mdb_sql_open would expand the path like a shell word (wordexp); the handle is opened here.
    sql_->mdb = mdb_open(file_->Path().c_str(), MDB_NOFLAGS);
    if (sql_->mdb == nullptr) {
      const std::string why = capture.Finish();
      Close();
      throw AccessError("libmdbsql cannot open the Access file \"" + file_->Path() + "\"" +
                            (why.empty() ? "" : ": " + why),
                        sql);
    }
    if (mdb_sql_run_query(sql_, query.c_str()) == nullptr || sql_->cur_table == nullptr) {
      std::string why = sql_->error_msg;
      const std::string captured = capture.Finish();
      if (why.empty()) why = captured;
      Close();
      throw AccessError("libmdbsql cannot run the query" + (why.empty() ? "" : ": " + why), sql);
    }
    // Values come from the decoder below; libmdb's text conversions of each row are not needed.
    MdbTableDef* t = sql_->cur_table;
    for (unsigned i = 0; i < t->num_cols; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
      col->bind_ptr = nullptr;
      col->len_ptr = nullptr;
    }
    decoder_ = std::make_unique<TRowDecoder>(*file_, table_, std::move(columns), sql_->mdb);
  }

  ~TFreeQueryCursor() override { Close(); }

  const std::vector<TFieldDef>& Fields() const override { return fields_; }

  bool Fetch(std::vector<TValue>& row) override {
    if (sql_ == nullptr || (maxRows_ >= 0 && fetched_ >= maxRows_)) return false;
    MdbHandle* mdb = sql_->mdb;
    for (;;) {
      if (!mdb_fetch_row(sql_->cur_table)) return false;
      int start, size, flags;
      const int slot = static_cast<int>(sql_->cur_table->cur_row) - 1;
      if (!FindRow(mdb->pg_buf, file_->PageSize(), file_->Jet3(), slot, start, size, flags)) {
        throw AccessError("A row of table \"" + table_.Name + "\" is damaged");
      }
      // The row is copied out of libmdb's page buffer: decoding reads long values through the
      // same handle.
      rowBytes_.assign(mdb->pg_buf + start, mdb->pg_buf + start + size);
      decoder_->Decode(rowBytes_.data(), rowBytes_.size(), values_);
      bool nullCompared = false;
      for (size_t i : nullChecked_) nullCompared = nullCompared || values_[i].IsNull();
      if (nullCompared) continue;
      row.resize(outputs_);
      for (size_t i = 0; i < outputs_; ++i) std::swap(row[i], values_[i]);
      ++fetched_;
      return true;
    }
  }

 private:
  void Close() {
    if (sql_ == nullptr) return;
    // libmdbsql 1.0.0 moves the condition's tree to the table and never frees it there.
    if (sql_->cur_table != nullptr && sql_->cur_table->sarg_tree != nullptr) {
      mdb_sql_free_tree(sql_->cur_table->sarg_tree);
      sql_->cur_table->sarg_tree = nullptr;
    }
    mdb_sql_exit(sql_);
    sql_ = nullptr;
  }

  std::shared_ptr<TAccessFile> file_;
  const TAccessTable& table_;
  size_t outputs_;
  std::vector<size_t> nullChecked_;
  int64_t maxRows_;
  int64_t fetched_ = 0;
  std::vector<TFieldDef> fields_;
  MdbSQL* sql_ = nullptr;
  std::unique_ptr<TRowDecoder> decoder_;
  std::vector<uint8_t> rowBytes_;
  std::vector<TValue> values_;
};

}  // namespace

std::unique_ptr<IDriverCursor> OpenFreeQuery(std::shared_ptr<TAccessFile> file,
                                             const TAccessTable& table, const TSelect& select,
                                             std::vector<int> columns, const std::string& sql) {
  if (select.count)
    NotSupported("COUNT(*) with a WHERE clause (libmdbsql returns one empty row per match)", sql);
  TConditionWriter writer(table, sql);
  const std::string where = writer.Write(*select.where);
  std::vector<int> nullChecked;
  for (int c : writer.Referenced()) {
    const TAccessColumn& column = table.Columns[static_cast<size_t>(c)];
    if (!column.Required && !column.AutoNumber) nullChecked.push_back(c);
  }
  if (writer.OrOrNot() && !nullChecked.empty()) {
    NotSupported(
        "OR and NOT over columns that may hold NULL (libmdbsql lets NULL values match), here \"" +
            table.Columns[static_cast<size_t>(nullChecked[0])].Name + "\"",
        sql);
  }
  // libmdb reads what the usage map names and quietly stops at a page it cannot read.
  for (uint32_t page : table.DataPages) {
    if (page >= file->PageCount()) TAccessFile::ReadPage(file->Handle(), file->PageCount(), page);
  }
  const std::string query = "SELECT * FROM " + Bracketed(table.Name) + " WHERE " + where;
  return std::make_unique<TFreeQueryCursor>(std::move(file), table, std::move(columns),
                                            std::move(nullChecked), select.top, query, sql);
}

}  // namespace pellorin::uni::access
