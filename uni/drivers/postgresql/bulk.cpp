#include "uni/drivers/postgresql/postgresql_driver.h"

#include <optional>

namespace pellorin::uni::postgresql {
namespace {

constexpr size_t kCopyChunk = 1 << 16;

// A field of COPY's text format: \N for NULL, bytea as \\x and hex digits, text with backslash,
// newline, carriage return and tab escaped.
void AppendCopyField(TFieldType type, const TValue& value, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (value.IsNull()) {
    out += "\\N";
  } else if (ParamType(type, value.Kind()) == kByteaOid) {
    const std::string& bytes = value.Kind() == TValueKind::kString || value.Kind() == TValueKind::kBytes
                                   ? value.Text()
                                   : value.AsBytes();
    out += "\\\\x";
    const size_t start = out.size();
    out.resize(start + 2 * bytes.size());
    char* p = out.data() + start;
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      *p++ = kHex[b >> 4];
      *p++ = kHex[b & 0x0F];
    }
  } else if (value.Kind() == TValueKind::kString || value.Kind() == TValueKind::kBytes) {
    const std::string& text = value.Text();
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const char escaped = c == '\\' ? '\\' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : '\0';
      if (escaped == '\0') continue;
      out.append(text, run, i - run);
      out += '\\';
      out += escaped;
      run = i + 1;
    }
    out.append(text, run, std::string::npos);
  } else {
    AppendText(type, value, out);
  }
}

// COPY FROM STDIN in text format for a batch; one prepared INSERT, kept for the writer's
// lifetime (and the session's: nothing deallocates it), for single rows.
class TPgBulkInsert : public IDriverBulkInsert {
 public:
  TPgBulkInsert(TPgConnection& connection, const TBulkInsertSpec& spec) : connection_(connection), types_(spec.Types) {
    std::string columns, markers;
    for (size_t i = 0; i < spec.Columns.size(); ++i) {
      columns += (i ? ", " : "") + spec.Columns[i];
      markers += (i ? ", $" : "$") + std::to_string(i + 1);
    }
    copySql_ = "COPY " + spec.Table + " (" + columns + ") FROM STDIN";
    insertSql_ = "INSERT INTO " + spec.Table + " (" + columns + ") VALUES (" + markers + ")";
  }

  void InsertBatch(const std::vector<std::vector<TValue>>& rows) override {
    PGconn* conn = connection_.Idle();
    const ResultPtr start(PQexec(conn, copySql_.c_str()));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
      if (start) EndCopy(conn, PQresultStatus(start.get()));
      throw ResultError(conn, start.get(), copySql_);
    }
    const char* failure = nullptr;
    buffer_.clear();
    try {
      for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
          if (i) buffer_ += '\t';
          AppendCopyField(types_[i], row[i], buffer_);
        }
        buffer_ += '\n';
        if (buffer_.size() >= kCopyChunk) Send(conn);
      }
      Send(conn);
    } catch (const std::exception&) {
      failure = "The rows could not be rendered";
    }
    if (PQputCopyEnd(conn, failure) != 1) throw ConnectionError(conn, copySql_);
    std::optional<EDatabaseError> error;
    while (PGresult* raw = PQgetResult(conn)) {
      const ResultPtr result(raw);
      if (PQresultStatus(raw) != PGRES_COMMAND_OK && !error) error = ResultError(conn, raw, copySql_);
    }
    if (error) throw *error;
  }

  void InsertRow(const std::vector<TValue>& row) override {
    PGconn* conn = connection_.Idle();
    if (statement_.empty()) {
      TPgParams types;
      for (TFieldType type : types_) types.AddType(type);
      const std::string name = connection_.NewStatementName();
      const ResultPtr prepared(PQprepare(conn, name.c_str(), insertSql_.c_str(), types.Count(), types.Types()));
      if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        throw ResultError(conn, prepared.get(), insertSql_);
      }
      statement_ = name;
    }
    params_.Clear();
    for (size_t i = 0; i < row.size(); ++i) params_.Add(types_[i], row[i]);
    const ResultPtr result(PQexecPrepared(conn, statement_.c_str(), params_.Count(), params_.Values(),
                                          params_.Lengths(), params_.Formats(), 0));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) throw ResultError(conn, result.get(), insertSql_);
  }

 private:
  void Send(PGconn* conn) {
    if (!buffer_.empty() && PQputCopyData(conn, buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
      throw ConnectionError(conn, copySql_);
    }
    buffer_.clear();
  }

  TPgConnection& connection_;
  std::vector<TFieldType> types_;
  std::string copySql_, insertSql_;
  std::string statement_;  // the prepared INSERT's name, once prepared
  std::string buffer_;
  TPgParams params_;
};

}  // namespace

std::unique_ptr<IDriverBulkInsert> TPgConnection::NewBulkInsert(const TBulkInsertSpec& spec) {
  Idle();
  return std::make_unique<TPgBulkInsert>(*this, spec);
}

}  // namespace pellorin::uni::postgresql
