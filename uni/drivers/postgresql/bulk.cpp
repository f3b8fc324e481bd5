#include "uni/drivers/postgresql/postgresql_driver.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/guid.h"

namespace pellorin::uni::postgresql {
namespace {

using enum TFieldType;

constexpr size_t kCopyChunk = 1 << 16;
constexpr int64_t kDayOf2000 = 36526;  // 2000-01-01, the epoch of PostgreSQL's binary dates
constexpr int64_t kMicrosPerDay = 86400000000;

// How a target column's values go into binary COPY: its type's binary form.
enum class TBinaryForm {
  kNone,  // a type without a binary form here: the table is written in text format
  kBool, kInt2, kInt4, kInt8, kFloat4, kFloat8, kNumeric, kDate, kTime, kTimestamp, kBytea, kText, kJsonb, kUuid,
};

TBinaryForm BinaryFormOf(Oid type) {
  switch (type) {
    case kBoolOid: return TBinaryForm::kBool;
    case kInt2Oid: return TBinaryForm::kInt2;
    case kInt4Oid: return TBinaryForm::kInt4;
    case kInt8Oid: return TBinaryForm::kInt8;
    case kFloat4Oid: return TBinaryForm::kFloat4;
    case kFloat8Oid: return TBinaryForm::kFloat8;
    case kNumericOid: return TBinaryForm::kNumeric;
    case kDateOid: return TBinaryForm::kDate;
    case kTimeOid: return TBinaryForm::kTime;
    case kTimestampOid: return TBinaryForm::kTimestamp;
    case kByteaOid: return TBinaryForm::kBytea;
    case kTextOid: case kVarcharOid: case kBpcharOid: case kNameOid: case kJsonOid: return TBinaryForm::kText;
    case kJsonbOid: return TBinaryForm::kJsonb;
    case kUuidOid: return TBinaryForm::kUuid;
    // timestamptz would need the session's time zone on this side; money, intervals, arrays,
    // domains and the rest are written as text.
    default: return TBinaryForm::kNone;
  }
}

void Put16(std::string& out, uint16_t v) {
  const char bytes[] = {static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(bytes, 2);
}

void Put32(std::string& out, uint32_t v) {
  const char bytes[] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                        static_cast<char>(v)};
  out.append(bytes, 4);
}

void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v >> 32));
  Put32(out, static_cast<uint32_t>(v));
}

// numeric's binary form: digit count, weight, sign, display scale, then base-10000 digits
// grouped from the decimal point.
void PutNumeric(std::string& out, const TBcd& value) {
  const int scale = value.Scale();
  const int intDigits = value.Precision - scale;
  const int lead = ((4 - intDigits % 4) % 4 + 4) % 4;
  const int total = lead + value.Precision;
  uint16_t groups[(TBcd::kMaxDigits + 6) / 4 + 1];
  int count = 0;
  for (int start = 0; start < total; start += 4) {
    uint16_t group = 0;
    for (int k = start; k < start + 4; ++k) {
      const int i = k - lead;  // the digit's place in value, outside it a zero
      group = static_cast<uint16_t>(group * 10 + (i >= 0 && i < value.Precision ? value.Digit(i) : 0));
    }
    groups[count++] = group;
  }
  int weight = (lead + intDigits) / 4 - 1, first = 0;
  while (first < count && groups[first] == 0) ++first, --weight;
  while (count > first && groups[count - 1] == 0) --count;
  if (first == count) weight = 0;
  Put32(out, static_cast<uint32_t>(8 + 2 * (count - first)));
  Put16(out, static_cast<uint16_t>(count - first));
  Put16(out, static_cast<uint16_t>(weight));
  Put16(out, value.Negative() ? 0x4000 : 0);
  Put16(out, static_cast<uint16_t>(scale));
  for (int i = first; i < count; ++i) Put16(out, groups[i]);
}

// A uuid as "{...}" or without the braces; other spellings are left to the server.
void PutUuid(std::string& out, const std::string& text) {
  const std::optional<TGuid> guid = TGuid::Parse(text.size() == 36 ? "{" + text + "}" : text);
  if (!guid) throw EConvertError("'" + text + "' is not a valid UUID");
  Put32(out, 16);
  Put32(out, guid->data1);  // uuid's binary form is the text's bytes in order
  Put16(out, guid->data2);
  Put16(out, guid->data3);
  out.append(reinterpret_cast<const char*>(guid->data4.data()), guid->data4.size());
}

void PutText(std::string& out, std::string_view text) {
  Put32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

// One field of binary COPY. The value converts to the column's type (a text "12" into an int
// column); a value that does not convert throws EConvertError.
void AppendBinaryField(TBinaryForm form, TFieldType fieldType, const TValue& value, std::string& out,
                       std::string& scratch) {
  if (value.IsNull()) return Put32(out, 0xFFFFFFFF);
  switch (form) {
    case TBinaryForm::kBool:
      Put32(out, 1);
      out += value.AsBoolean() ? '\1' : '\0';
      return;
    case TBinaryForm::kInt2: {
      const int32_t v = value.AsInteger();
      if (v < INT16_MIN || v > INT16_MAX) throw EConvertError(std::to_string(v) + " is out of range for smallint");
      Put32(out, 2);
      return Put16(out, static_cast<uint16_t>(v));
    }
    case TBinaryForm::kInt4:
      Put32(out, 4);
      return Put32(out, static_cast<uint32_t>(value.AsInteger()));
    case TBinaryForm::kInt8:
      Put32(out, 8);
      return Put64(out, static_cast<uint64_t>(value.AsLargeInt()));
    case TBinaryForm::kFloat4: {
      const double d = value.AsFloat();
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) throw EConvertError(FloatToText(d) + " is out of range for real");
      const auto f = static_cast<float>(d);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      Put32(out, 4);
      return Put32(out, bits);
    }
    case TBinaryForm::kFloat8: {
      const double d = value.AsFloat();
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      Put32(out, 8);
      return Put64(out, bits);
    }
    case TBinaryForm::kNumeric:
      return PutNumeric(out, value.AsBcd());
    case TBinaryForm::kDate:
    case TBinaryForm::kTime:
    case TBinaryForm::kTimestamp: {
      int64_t days, micros;
      SplitDayNumber(value.AsDateTime(), days, micros);
      if (form == TBinaryForm::kDate) {
        Put32(out, 4);
        return Put32(out, static_cast<uint32_t>(days - kDayOf2000));
      }
      Put32(out, 8);
      return Put64(out, static_cast<uint64_t>(form == TBinaryForm::kTime ? micros : (days - kDayOf2000) * kMicrosPerDay + micros));
    }
    case TBinaryForm::kBytea:
      return PutText(out, value.Kind() == TValueKind::kString || value.Kind() == TValueKind::kBytes ? value.Text()
                                                                                                      : value.AsBytes());
    case TBinaryForm::kText:
    case TBinaryForm::kJsonb:
    case TBinaryForm::kUuid: {
      const std::string* text = &value.Text();
      if (value.Kind() != TValueKind::kString && value.Kind() != TValueKind::kBytes) {
        scratch.clear();
        AppendText(fieldType, value, scratch);
        text = &scratch;
      }
      if (form == TBinaryForm::kUuid) return PutUuid(out, *text);
      if (form == TBinaryForm::kText) return PutText(out, *text);
      Put32(out, static_cast<uint32_t>(text->size() + 1));
      out += '\1';  // the version of jsonb's binary form
      out += *text;
      return;
    }
    case TBinaryForm::kNone:
      break;
  }
  throw EConvertError("The column has no binary form");
}

// One field of COPY's text format: \N for NULL, bytea as \\x and hex digits, text with backslash,
// newline, carriage return and tab escaped, other values in the text form of their field type.
void AppendTextField(Oid type, TFieldType fieldType, const TValue& value, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (value.IsNull()) {
    out += "\\N";
  } else if (type == kByteaOid) {
    const std::string bytes = value.AsBytes();
    out += "\\\\x";
    for (const char c : bytes) {
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0x0F];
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
    AppendText(fieldType, value, out);
  }
}

// Batches go through COPY FROM STDIN, in binary format when every target column has a binary
// form here (the column types are those the server infers for the INSERT's parameters), in text
// format otherwise. Binary is the faster: on 250,000 rows shaped like an orders table (int, two
// varchars, int, float8, numeric(19,4), timestamp, bool, text; bench/pg_bulk.cpp), five runs each
// on a shared machine, one flush took binary 297,000-424,000 rows/s, text 194,000-271,000; a
// flush every 300 rows binary 148,000-170,000, text 106,000-120,000. The server's parsing of
// numbers and timestamps from text is the difference. Single rows go through the prepared
// INSERT, kept for the writer's lifetime; nothing deallocates it (the writer may outlive a
// reconnect, the statement does not), so it lasts until the session ends.
class TPgBulkInsert : public IDriverBulkInsert {
 public:
  TPgBulkInsert(TPgConnection& connection, const TBulkInsertSpec& target) : connection_(connection), fieldTypes_(target.Types) {
    std::string columns, markers;
    for (size_t i = 0; i < target.Columns.size(); ++i) {
      columns += (i ? ", " : "") + target.Columns[i];
      markers += (i ? ", $" : "$") + std::to_string(i + 1);
    }
    insertSql_ = "INSERT INTO " + target.Table + " (" + columns + ") VALUES (" + markers + ")";
    PGconn* conn = connection_.Idle();
    statement_ = connection_.NewStatementName();
    const ResultPtr prepared(PQprepare(conn, statement_.c_str(), insertSql_.c_str(), static_cast<int>(target.Columns.size()), nullptr));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) throw ResultError(conn, prepared.get(), insertSql_);
    const ResultPtr description(PQdescribePrepared(conn, statement_.c_str()));
    if (!description || PQresultStatus(description.get()) != PGRES_COMMAND_OK) {
      throw ResultError(conn, description.get(), insertSql_);
    }
    binary_ = true;
    for (int i = 0; i < PQnparams(description.get()); ++i) {
      columnTypes_.push_back(PQparamtype(description.get(), i));
      forms_.push_back(BinaryFormOf(columnTypes_.back()));
      binary_ = binary_ && forms_.back() != TBinaryForm::kNone;
    }
    copySql_ = "COPY " + target.Table + " (" + columns + ") FROM STDIN" + (binary_ ? " (FORMAT binary)" : "");
  }

  void InsertBatch(const std::vector<std::vector<TValue>>& rows) override {
    PGconn* conn = connection_.Idle();
    const ResultPtr start(PQexec(conn, copySql_.c_str()));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
      if (start) EndCopy(conn, PQresultStatus(start.get()));
      throw ResultError(conn, start.get(), copySql_);
    }
    buffer_.clear();
    std::string failure;
    size_t r = 0;
    try {
      if (binary_) {
        buffer_.append("PGCOPY\n\xFF\r\n\0", 11);
        Put32(buffer_, 0);  // flags
        Put32(buffer_, 0);  // header extension length
      }
      for (; r < rows.size(); ++r) {
        const std::vector<TValue>& row = rows[r];
        if (binary_) {
          Put16(buffer_, static_cast<uint16_t>(row.size()));
          for (size_t i = 0; i < row.size(); ++i) AppendBinaryField(forms_[i], fieldTypes_[i], row[i], buffer_, scratch_);
        } else {
          for (size_t i = 0; i < row.size(); ++i) {
            if (i) buffer_ += '\t';
            AppendTextField(columnTypes_[i], fieldTypes_[i], row[i], buffer_);
          }
          buffer_ += '\n';
        }
        if (buffer_.size() >= kCopyChunk) Send(conn);
      }
      if (binary_) Put16(buffer_, 0xFFFF);
      Send(conn);
    } catch (const std::exception& e) {
      // The server ends the COPY with an error; the rows are then written one by one, each as
      // text that the server converts or refuses itself.
      failure = "row " + std::to_string(r + 1) + ": " + e.what();
    }
    if (PQputCopyEnd(conn, failure.empty() ? nullptr : failure.c_str()) != 1) throw ConnectionError(conn, copySql_);
    std::optional<EDatabaseError> error;
    while (PGresult* raw = PQgetResult(conn)) {
      const ResultPtr result(raw);
      if (PQresultStatus(raw) != PGRES_COMMAND_OK && !error) error = ResultError(conn, raw, copySql_);
    }
    if (error) throw *error;
  }

  void InsertRow(const std::vector<TValue>& row) override {
    PGconn* conn = connection_.Idle();
    params_.Clear();
    for (size_t i = 0; i < row.size(); ++i) params_.Add(columnTypes_[i], fieldTypes_[i], row[i]);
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
  std::vector<TFieldType> fieldTypes_;
  std::vector<Oid> columnTypes_;
  std::vector<TBinaryForm> forms_;
  bool binary_ = false;
  std::string insertSql_, copySql_;
  std::string statement_;  // the prepared INSERT
  std::string buffer_, scratch_;
  TPgParams params_;
};

}  // namespace

std::unique_ptr<IDriverBulkInsert> TPgConnection::NewBulkInsert(const TBulkInsertSpec& target) {
  return std::make_unique<TPgBulkInsert>(*this, target);
}

}  // namespace pellorin::uni::postgresql
