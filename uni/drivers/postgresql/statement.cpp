/*
 * Runs statements through libpq and reads their rows one at a time. Open prepares and describes
 * the text to learn the fields, sends it again with its values, and hands back a cursor that takes
 * results off the connection as Fetch asks for them; Execute sends a text and reads its results to
 * the end at once. A connection carries one statement at a time, so results must be read until
 * PQgetResult gives null before the next one is sent. Cut and ReadRest let a cursor give the
 * connection up early.
 */
#include "uni/drivers/postgresql/postgresql_driver.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "platform/text.h"

namespace pellorin::uni::postgresql {
namespace {

// Statements whose cancelling undoes nothing: they only read.
bool OnlyReads(std::string_view sql) {
  const std::string_view text = TrimLeft(sql);
  for (std::string_view word : {"SELECT", "VALUES", "TABLE"}) {
    // The word must end there: "SELECT*" and a bare "TABLE" count, "SELECTED" does not. Anything
    // else, a WITH query included, is taken as possibly writing.
    if (text.size() >= word.size() && SameText(text.substr(0, word.size()), word) &&
        (text.size() == word.size() || !std::isalnum(static_cast<unsigned char>(text[word.size()])))) {
      return true;
    }
  }
  return false;
}

void CheckStatus(PGconn* conn, const ResultPtr& result, ExecStatusType expected, std::string_view sql) {
  if (!result || PQresultStatus(result.get()) != expected) throw ResultError(conn, result.get(), sql);
}

// Sets Required for the fields that are NOT NULL columns of a table.
void MarkRequired(TPgConnection& connection, const PGresult* description, std::vector<TFieldDef>& fields) {
  std::vector<Oid> tables;
  for (int i = 0; i < PQnfields(description); ++i) {
    if (PQftable(description, i) != InvalidOid) tables.push_back(PQftable(description, i));
  }
  if (tables.empty()) return;
  std::sort(tables.begin(), tables.end());
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  std::string list;
  for (Oid table : tables) list += (list.empty() ? "{" : ",") + std::to_string(table);
  TPgParams params;
  params.Add(TFieldType::ftString, TValue::String(list + "}"));
  const ResultPtr notNull =
      connection.Run("SELECT attrelid, attnum FROM pg_attribute WHERE attnotnull AND attrelid = ANY($1::oid[])", params);
  for (int r = 0; r < PQntuples(notNull.get()); ++r) {
    const auto table = static_cast<Oid>(std::strtoul(PQgetvalue(notNull.get(), r, 0), nullptr, 10));
    const int column = std::atoi(PQgetvalue(notNull.get(), r, 1));
    // The same column may be selected more than once, so the search goes on after a match.
    for (int i = 0; i < PQnfields(description); ++i) {
      if (PQftable(description, i) == table && PQftablecol(description, i) == column) {
        fields[static_cast<size_t>(i)].Required = true;
      }
    }
  }
}

}  // namespace

void EndCopy(PGconn* conn, ExecStatusType status) {
  if (status == PGRES_COPY_IN) {
    // The message makes the server fail the COPY; that failure comes as the next result, so the
    // caller has to read on.
    PQputCopyEnd(conn, "COPY FROM STDIN is written through a bulk writer");
  } else if (status == PGRES_COPY_OUT) {
    // The copied rows are thrown away, but have to be read before the connection yields the result
    // that follows them.
    char* buffer = nullptr;
    while (PQgetCopyData(conn, &buffer, 0) > 0) PQfreemem(buffer);
  }
}

std::unique_ptr<IDriverCursor> TPgConnection::Open(const TBoundSql& sql, const TStrings&) {
  PGconn* conn = Idle();
  TPgParams params;
  for (const TParam* param : sql.Params) params.Add(param->DataType, param->Value);

  // Described first, so that the fields (and which columns are NOT NULL) are known before the
  // rows stream in.
  CheckStatus(conn, ResultPtr(PQprepare(conn, "", sql.Text.c_str(), params.Count(), params.Types())),
              PGRES_COMMAND_OK, sql.Original);
  const ResultPtr description(PQdescribePrepared(conn, ""));
  CheckStatus(conn, description, PGRES_COMMAND_OK, sql.Original);
  const PGresult* d = description.get();
  std::vector<TFieldDef> fields;
  std::vector<Oid> types;
  bool money = false;
  for (int i = 0; i < PQnfields(d); ++i) {
    fields.push_back(FieldDefOf(PQfname(d, i), PQftype(d, i), PQfmod(d, i)));
    types.push_back(PQftype(d, i));
    money = money || PQftype(d, i) == kMoneyOid;
  }
  MarkRequired(*this, d, fields);
  const TMoneyFormat moneyFormat = money ? MoneyFormat() : TMoneyFormat();

  // Sent again with its values: the catalogue queries above may have taken the unnamed
  // statement's place.
  const PGTransactionStatusType status = PQtransactionStatus(conn);
  if (!PQsendQueryParams(conn, sql.Text.c_str(), params.Count(), params.Types(), params.Values(), params.Lengths(),
                         params.Formats(), 0)) {
    throw ConnectionError(conn, sql.Original);
  }
  // Takes effect only between the send and the first PQgetResult. Each row then comes as a result
  // of its own, and an empty PGRES_TUPLES_OK closes them.
  PQsetSingleRowMode(conn);
  // This is the status from before the send; asked now, libpq would say the connection is active.
  statusBeforeReading_ = status;
  // Cancelling inside a transaction would abort the whole of it, so the cursor may cancel only
  // when none was open and the text only reads.
  auto cursor = std::make_unique<TPgCursor>(*this, conn, std::move(fields), std::move(types), moneyFormat,
                                            sql.Original, status == PQTRANS_IDLE && OnlyReads(sql.Text));
  reading_ = cursor.get();
  return cursor;
}

int64_t TPgConnection::Execute(const TBoundSql& sql, const TStrings&) {
  PGconn* conn = Idle();
  int sent;
  if (sql.Params.empty()) {
    // Without parameters the text may hold several statements; the extended protocol used below
    // takes just one.
    sent = PQsendQuery(conn, sql.Text.c_str());
  } else {
    TPgParams params;
    for (const TParam* param : sql.Params) params.Add(param->DataType, param->Value);
    sent = PQsendQueryParams(conn, sql.Text.c_str(), params.Count(), params.Types(), params.Values(),
                             params.Lengths(), params.Formats(), 0);
  }
  if (!sent) throw ConnectionError(conn, sql.Original);
  int64_t affected = -1;
  std::optional<EDatabaseError> error;
  // Read down to null even after an error, or the connection would stay busy. The first error is
  // kept and thrown at the end.
  while (PGresult* raw = PQgetResult(conn)) {
    const ResultPtr result(raw);
    const ExecStatusType status = PQresultStatus(raw);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      const std::string_view count = PQcmdTuples(raw);
      int64_t n = -1;
      std::from_chars(count.data(), count.data() + count.size(), n);
      // The last statement decides: an UPDATE of 5 rows gives 5, a CREATE TABLE after it has an
      // empty count and gives -1.
      affected = count.empty() ? -1 : n;
    } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT) {
      EndCopy(conn, status);
    } else if (status != PGRES_EMPTY_QUERY && !error) {
      error = ResultError(conn, raw, sql.Original);
    }
  }
  if (error) throw *error;
  return affected;
}

TPgCursor::TPgCursor(TPgConnection& connection, PGconn* conn, std::vector<TFieldDef> fields, std::vector<Oid> types,
                     TMoneyFormat money, std::string sql, bool cancellable)
    : connection_(&connection),
      conn_(conn),
      fields_(std::move(fields)),
      types_(std::move(types)),
      money_(money),
      sql_(std::move(sql)),
      cancellable_(cancellable) {}

TPgCursor::~TPgCursor() {
  bool cancelled = false;
  // FromConnection detaches the cursor at the null result, which ends this loop. PQisBusy is asked
  // twice because PQconsumeInput may bring in what has already reached the socket.
  while (connection_ != nullptr) {
    // The rows already received are read; when the rest would have to wait for the server,
    // the statement is cancelled rather than read to its end.
    if (cancellable_ && !cancelled && PQisBusy(conn_) && PQconsumeInput(conn_) && PQisBusy(conn_)) {
      if (PGcancel* cancel = PQgetCancel(conn_)) {
        char message[256];
        PQcancel(cancel, message, sizeof message);
        PQfreeCancel(cancel);
      }
      cancelled = true;
    }
    FromConnection();
  }
}

ResultPtr TPgCursor::FromConnection() {
  while (connection_ != nullptr) {
    ResultPtr result(PQgetResult(conn_));
    if (!result) {
      connection_->CursorDone(this);
      Detach();
      return nullptr;
    }
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COPY_IN && status != PGRES_COPY_OUT) return result;
    EndCopy(conn_, status);
  }
  return nullptr;
}

ResultPtr TPgCursor::NextResult() {
  if (nextReadAhead_ < readAhead_.size()) return std::move(readAhead_[nextReadAhead_++]);
  return FromConnection();
}

void TPgCursor::Cut() {
  // Set only if results were still outstanding, so a cursor read to its end is not reported as
  // cut. Rows in hand stay readable, and Fetch throws after them.
  cut_ = connection_ != nullptr;
  Detach();
}

void TPgCursor::ReadRest() {
  while (ResultPtr result = FromConnection()) readAhead_.push_back(std::move(result));
}

bool TPgCursor::Fetch(std::vector<TValue>& row) {
  // A loop, as a result may hold no rows: the empty one that closes a single-row read is stepped
  // over here.
  while (!current_ || currentRow_ >= PQntuples(current_.get())) {
    current_ = NextResult();
    currentRow_ = 0;
    if (!current_ && cut_) {
      cut_ = false;
      throw EDatabaseError(kProvider, SqlStateNativeCode("08003"), "08003",
                           "The connection was closed before the rows were read to their end", sql_);
    }
    if (!current_) return false;
    const ExecStatusType status = PQresultStatus(current_.get());
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK &&
        status != PGRES_EMPTY_QUERY) {
      EDatabaseError error = ResultError(conn_, current_.get(), sql_);
      current_.reset();
      while (NextResult()) {
      }
      // This error is the one to report; the next Fetch then returns false instead of throwing
      // about a cut.
      cut_ = false;
      throw error;
    }
  }
  const PGresult* r = current_.get();
  row.resize(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    const int column = static_cast<int>(i);
    if (PQgetisnull(r, currentRow_, column)) {
      row[i].SetNull();
    } else {
      ReadValue(types_[i],
                std::string_view(PQgetvalue(r, currentRow_, column), static_cast<size_t>(PQgetlength(r, currentRow_, column))),
                money_, row[i]);
    }
  }
  ++currentRow_;
  return true;
}

}  // namespace pellorin::uni::postgresql
