/*
 * Runs SQL through the MySQL client library and lays out parameter values in the buffers that
 * library reads. TStatement owns one prepared statement on a shared session, and TParamBinds owns
 * the memory its MYSQL_BIND entries point into, so the binds must live until the execute call
 * returns. ExecuteStatement sends SQL without parameters as plain text and the rest through a
 * cached prepared statement; OpenCursor prepares first and turns to plain text when the server
 * cannot prepare the statement. Results that no cursor takes over are drained, because the
 * connection accepts no new command while results are pending.
 */
#include <mysql.h>

#include <cstring>

#include "uni/drivers/mysql/mysql_driver.h"

namespace pellorin::uni::mysql {
namespace {

constexpr unsigned kUnsupportedInPreparedStatements = 1295;  // ER_UNSUPPORTED_PS

// The type must agree with the memory Bind fills for the same kind: one byte for kTiny, four for
// kLong, eight for kLongLong. kDecimal is passed as digits in text form, which is why it shares
// the pointer and length path with strings.
enum_field_types BufferType(TBindKind kind) {
  switch (kind) {
    case TBindKind::kNull: return MYSQL_TYPE_NULL;
    case TBindKind::kTiny: return MYSQL_TYPE_TINY;
    case TBindKind::kLong: return MYSQL_TYPE_LONG;
    case TBindKind::kLongLong: return MYSQL_TYPE_LONGLONG;
    case TBindKind::kDouble: return MYSQL_TYPE_DOUBLE;
    case TBindKind::kDecimal: return MYSQL_TYPE_NEWDECIMAL;
    case TBindKind::kDate: return MYSQL_TYPE_DATE;
    case TBindKind::kTime: return MYSQL_TYPE_TIME;
    case TBindKind::kDateTime: return MYSQL_TYPE_DATETIME;
    case TBindKind::kText: return MYSQL_TYPE_STRING;
    case TBindKind::kBinary: return MYSQL_TYPE_BLOB;
  }
  return MYSQL_TYPE_STRING;
}

bool IsNumberKind(TBindKind kind) {
  return kind == TBindKind::kTiny || kind == TBindKind::kLong || kind == TBindKind::kLongLong ||
         kind == TBindKind::kDouble || kind == TBindKind::kDecimal;
}

// The one bind of a column whose rows differ in kind: integers widen, numbers go as exact text,
// anything else as text (or as bytes when there are bytes among them).
TBindKind CommonKind(TBindKind a, TBindKind b) {
  // NULL gives way to the other kind, so a fold that starts at kNull ends with the kind of the
  // non-NULL rows.
  if (a == b || b == TBindKind::kNull) return a;
  if (a == TBindKind::kNull) return b;
  const auto isInteger = [](TBindKind k) {
    return k == TBindKind::kTiny || k == TBindKind::kLong || k == TBindKind::kLongLong;
  };
  // Integers are tested before numbers in general; in the other order a kLong beside a kLongLong
  // would go as decimal text.
  if (isInteger(a) && isInteger(b)) return TBindKind::kLongLong;
  if (IsNumberKind(a) && IsNumberKind(b)) return TBindKind::kDecimal;
  if (a == TBindKind::kBinary || b == TBindKind::kBinary) return TBindKind::kBinary;
  return TBindKind::kText;
}

std::string DecimalText(const TValue& value) {
  switch (value.Kind()) {
    case TValueKind::kFloat: return FloatToText(value.AsFloat());
    case TValueKind::kBcd: return BcdToString(value.AsBcd());
    case TValueKind::kBoolean: return value.AsBoolean() ? "1" : "0";
    default: return value.AsString();
  }
}

// Drains the results that follow the first one (a CALL ends with a status result).
void DrainResults(TSession& session, MYSQL* handle, std::string_view sql) {
  while (mysql_more_results(handle)) {
    // A positive return is an error and -1 means no further result. Freeing an unbuffered result
    // also reads its remaining rows off the connection.
    if (mysql_next_result(handle) > 0) throw session.Error(sql);
    if (MYSQL_RES* result = mysql_use_result(handle)) mysql_free_result(result);
  }
}

}  // namespace

// One column of bound values; the vectors keep their capacity from one batch to the next.
struct TParamBinds::TColumn {
  std::vector<int8_t> tiny;
  std::vector<int32_t> longs;
  std::vector<int64_t> longlongs;
  std::vector<double> doubles;
  std::vector<MYSQL_TIME> times;
  std::vector<std::string> texts;  // values converted to text
  std::vector<void*> pointers;     // variable-length values, in array binds
  std::vector<unsigned long> lengths;
  std::vector<char> indicators;
  // NULL flag for single-row binds, where MYSQL_BIND points straight at it; array binds use the
  // indicators instead.
  my_bool isNull = 0;

  void Clear() {
    tiny.clear();
    longs.clear();
    longlongs.clear();
    doubles.clear();
    times.clear();
    texts.clear();
    pointers.clear();
    lengths.clear();
    indicators.clear();
    isNull = 0;
  }
};

TParamBinds::TParamBinds() = default;
TParamBinds::~TParamBinds() = default;

// Works column by column: one pass settles a common kind, a second converts each row, then the
// MYSQL_BIND is pointed at the vectors. Strings and bytes are borrowed from the values that at
// returns, so those must stay unchanged until the statement has executed. Without arrays just the
// first row is bound.
void TParamBinds::Bind(const std::vector<TFieldType>& types, size_t count,
                       const std::function<const TValue&(size_t row, size_t column)>& at, bool arrays) {
  binds_.assign(types.size(), MYSQL_BIND{});
  while (columns_.size() < types.size()) columns_.push_back(std::make_unique<TColumn>());
  for (size_t c = 0; c < types.size(); ++c) {
    TColumn& column = *columns_[c];
    column.Clear();
    TBindKind kind = TBindKind::kNull;
    // Rows of kLong, NULL and kLongLong fold to kLong, kLong, then kLongLong; a kDouble after that
    // makes the column kDecimal.
    for (size_t r = 0; r < count; ++r) kind = CommonKind(kind, BindKindOf(types[c], at(r, c)));
    // Every row NULL: an array bind still needs a type that takes indicators.
    if (kind == TBindKind::kNull && arrays) kind = TBindKind::kText;
    // The loop below stores addresses of elements of texts and times. Reserving one slot per row
    // keeps the vectors from reallocating, which would leave those pointers dangling.
    column.texts.reserve(count);
    column.times.reserve(count);
    if (arrays) column.indicators.assign(count, STMT_INDICATOR_NONE);
    for (size_t r = 0; r < count; ++r) {
      const TValue& value = at(r, c);
      const bool null = value.IsNull();
      if (null) {
        if (arrays) column.indicators[r] = STMT_INDICATOR_NULL;
        column.isNull = 1;
      }
      switch (kind) {
        case TBindKind::kNull: break;
        // A NULL row still pushes a zero, so that the value of row r stays at index r beside its
        // indicator.
        case TBindKind::kTiny: column.tiny.push_back(null ? 0 : static_cast<int8_t>(value.AsBoolean())); break;
        case TBindKind::kLong: column.longs.push_back(null ? 0 : value.AsInteger()); break;
        case TBindKind::kLongLong: column.longlongs.push_back(null ? 0 : value.AsLargeInt()); break;
        case TBindKind::kDouble: column.doubles.push_back(null ? 0 : value.AsFloat()); break;
        case TBindKind::kDate:
        case TBindKind::kTime:
        case TBindKind::kDateTime: {
          if (null) {
            column.pointers.push_back(nullptr);
            break;
          }
          column.times.push_back(value.Kind() == TValueKind::kTimeStamp
                                     ? TimeStampToTime(value.AsSQLTimeStamp(), kind)
                                     : DayNumberToTime(value.AsDateTime(), kind));
          column.pointers.push_back(&column.times.back());
          break;
        }
        case TBindKind::kDecimal:
        case TBindKind::kText:
        case TBindKind::kBinary: {
          if (null) {
            column.pointers.push_back(nullptr);
            column.lengths.push_back(0);
            break;
          }
          // Values already held as text or bytes are sent from their own storage; converted ones
          // need a home in column.texts.
          const std::string* text = &value.Text();
          if (kind == TBindKind::kDecimal) {
            text = &column.texts.emplace_back(DecimalText(value));
          } else if (value.Kind() != TValueKind::kString && value.Kind() != TValueKind::kBytes) {
            text = &column.texts.emplace_back(kind == TBindKind::kBinary ? value.AsBytes() : value.AsString());
          }
          column.pointers.push_back(const_cast<char*>(text->data()));
          column.lengths.push_back(static_cast<unsigned long>(text->size()));
          break;
        }
      }
    }
    // Buffer addresses are taken once the rows are in, since tiny, longs and the other unreserved
    // vectors may move while they grow.
    MYSQL_BIND& bind = binds_[c];
    bind.buffer_type = BufferType(kind);
    void* fixed = nullptr;
    switch (kind) {
      case TBindKind::kTiny: fixed = column.tiny.data(); break;
      case TBindKind::kLong: fixed = column.longs.data(); break;
      case TBindKind::kLongLong: fixed = column.longlongs.data(); break;
      case TBindKind::kDouble: fixed = column.doubles.data(); break;
      default: break;
    }
    if (arrays) {
      bind.u.indicator = column.indicators.data();
      // Fixed-size numbers form one contiguous array, whereas times, text and bytes go through a
      // table with one pointer per row.
      bind.buffer = fixed != nullptr ? fixed : column.pointers.data();
      if (!column.lengths.empty()) bind.length = column.lengths.data();
    } else {
      bind.is_null = &column.isNull;
      if (fixed != nullptr) {
        bind.buffer = fixed;
      } else if (!column.pointers.empty()) {
        bind.buffer = column.pointers[0];
        // Lengths exist for text, bytes and decimals alone; a MYSQL_TIME has a fixed size and
        // leaves this vector empty.
        if (!column.lengths.empty()) {
          bind.buffer_length = column.lengths[0];
          bind.length = &column.lengths[0];
        }
      }
    }
  }
}

TStatement::TStatement(SessionPtr session, std::string_view text, std::string sql)
    : session_(std::move(session)), text_(text), sql_(std::move(sql)) {
  MYSQL* handle = session_->Ready();
  statement_ = mysql_stmt_init(handle);
  if (statement_ == nullptr) throw session_->Error(sql_);
  if (mysql_stmt_prepare(statement_, text.data(), static_cast<unsigned long>(text.size())) != 0) {
    // The error is copied before the close, which frees the handle that holds it. The close has to
    // happen here because a constructor that throws never gets its destructor run.
    EDatabaseError error = session_->Error(statement_, sql_);
    mysql_stmt_close(statement_);
    statement_ = nullptr;
    throw error;
  }
}

TStatement::~TStatement() {
  if (statement_ == nullptr) return;
  if (session_->IsOpen()) {
    // An exception leaving a destructor would terminate the process, so a failed read is swallowed
    // and the statement is still closed.
    try {
      session_->Ready(owner_);
    } catch (const EDatabaseError&) {
      // The other result could not be read; the session reports it to its next user.
    }
  }
  // After the session closed, this only frees the statement.
  mysql_stmt_close(statement_);
}

void TStatement::Fail() const { throw session_->Error(statement_, sql_); }

// Frees the current result, then steps through the remaining ones. A result with columns is stored
// before it is freed, and the session is checked again before each step.
void TStatement::DrainResults() const {
  mysql_stmt_free_result(statement_);
  while (session_->IsOpen() && mysql_stmt_more_results(statement_)) {
    if (mysql_stmt_next_result(statement_) > 0) Fail();
    if (mysql_stmt_field_count(statement_) > 0) mysql_stmt_store_result(statement_);
    mysql_stmt_free_result(statement_);
  }
}

// For callers that may hold a statement longer than its connection: a closed session raises an
// error instead of handing out the handle.
MYSQL_STMT* TStatement::Checked() const {
  if (!session_->IsOpen()) throw EDatabaseError(kProvider, kLibraryError, "", "Connection is not open", sql_);
  return statement_;
}

// Checks the marker count before binding, because the client library reads as many MYSQL_BIND
// entries as the statement has markers and would run past a shorter array.
void BindParams(TStatement& statement, const TBoundSql& sql, TParamBinds& binds) {
  MYSQL_STMT* s = statement.Checked();
  const unsigned long expected = mysql_stmt_param_count(s);
  if (expected != sql.Params.size()) {
    throw EDatabaseError(kProvider, kLibraryError, "",
                         "The statement has " + std::to_string(expected) + " parameter markers for " +
                             std::to_string(sql.Params.size()) + " parameters",
                         sql.Original);
  }
  if (expected == 0) return;
  std::vector<TFieldType> types;
  types.reserve(expected);
  for (const TParam* param : sql.Params) types.push_back(param->DataType);
  binds.Bind(types, 1, [&](size_t, size_t column) -> const TValue& { return sql.Params[column]->Value; }, false);
  if (mysql_stmt_bind_param(s, binds.Binds()) != 0) statement.Fail();
}

// Returns the affected row count. Without parameters it is that of the last result without
// columns, or -1 if there was none: counts of 3 and then 5 return 5. With parameters it is the
// count of the first result.
int64_t ExecuteStatement(const SessionPtr& session, const TBoundSql& sql, std::unique_ptr<TStatement>& cache) {
  if (sql.Params.empty()) {
    MYSQL* handle = session->Ready();
    if (mysql_real_query(handle, sql.Text.data(), static_cast<unsigned long>(sql.Text.size())) != 0) {
      throw session->Error(sql.Original);
    }
    int64_t affected = -1;
    for (;;) {
      // A null result is ambiguous: with a nonzero field count rows were expected and reading
      // failed, otherwise the statement simply produced no columns.
      if (MYSQL_RES* result = mysql_use_result(handle)) {
        mysql_free_result(result);
      } else if (mysql_field_count(handle) != 0) {
        throw session->Error(sql.Original);
      } else {
        affected = static_cast<int64_t>(mysql_affected_rows(handle));
      }
      const int next = mysql_next_result(handle);
      if (next > 0) throw session->Error(sql.Original);
      if (next < 0) break;
    }
    return affected;
  }
  // The prepared statement is reused while its session is open and the text is identical. The old
  // one is released first, so a failing prepare leaves the cache empty.
  if (!cache || !cache->Session().IsOpen() || cache->Text() != sql.Text) {
    cache.reset();
    cache = std::make_unique<TStatement>(session, sql.Text, sql.Original);
  }
  TStatement& statement = *cache;
  // Different original SQL can yield the same text, so a reused statement gets the current one for
  // its error messages.
  statement.SetSql(sql.Original);
  session->Ready();
  TParamBinds binds;
  BindParams(statement, sql, binds);
  MYSQL_STMT* s = statement.get();
  if (mysql_stmt_execute(s) != 0) {
    // The error is built before the reset, which would close s. While the session stays open, a
    // failed statement remains cached.
    EDatabaseError error = session->Error(s, sql.Original);
    if (!session->IsOpen()) cache.reset();
    throw error;
  }
  // Read before the results are stored and drained, as later results overwrite the count.
  const auto affected = static_cast<int64_t>(mysql_stmt_affected_rows(s));
  if (mysql_stmt_field_count(s) > 0) {
    mysql_stmt_store_result(s);
  }
  statement.DrainResults();
  return affected;
}

// Returns a cursor even when the SQL yields no columns; it then has no fields and no rows, and
// everything pending is already drained. Otherwise the rows are still to be read, and the new
// cursor receives the result or the statement.
std::unique_ptr<IDriverCursor> OpenCursor(const SessionPtr& session, const TBoundSql& sql, bool enableBoolean) {
  std::unique_ptr<TStatement> statement;
  try {
    statement = std::make_unique<TStatement>(session, sql.Text, sql.Original);
  } catch (const EDatabaseError& e) {
    // A few statements (EXECUTE of an SQL prepared statement) exist only in the text protocol.
    if (static_cast<unsigned>(e.NativeCode()) != kUnsupportedInPreparedStatements || !sql.Params.empty()) throw;
    MYSQL* handle = session->Ready();
    if (mysql_real_query(handle, sql.Text.data(), static_cast<unsigned long>(sql.Text.size())) != 0) {
      throw session->Error(sql.Original);
    }
    MYSQL_RES* result = mysql_use_result(handle);
    if (result == nullptr) {
      if (mysql_field_count(handle) != 0) throw session->Error(sql.Original);
      DrainResults(*session, handle, sql.Original);
      return std::make_unique<TRowsCursor>(std::vector<TFieldDef>{}, std::vector<std::vector<TValue>>{});
    }
    return NewTextCursor(session, result, sql.Original, enableBoolean);
  }
  TParamBinds binds;
  BindParams(*statement, sql, binds);
  MYSQL_STMT* s = statement->get();
  if (mysql_stmt_execute(s) != 0) statement->Fail();
  if (mysql_stmt_field_count(s) == 0) {
    statement->DrainResults();
    return std::make_unique<TRowsCursor>(std::vector<TFieldDef>{}, std::vector<std::vector<TValue>>{});
  }
  // The local binds may go out of scope here, because execute has already sent their contents.
  return NewStatementCursor(std::move(statement), enableBoolean);
}

}  // namespace pellorin::uni::mysql
