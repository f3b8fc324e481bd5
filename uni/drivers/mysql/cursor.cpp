/*
 * Reads result rows from the server and turns them into TValue, for prepared statements
 * (TStatementCursor) and for the text protocol (TTextCursor). Describe gives each column a
 * TDecode, and both cursors choose the value's conversion by it, so a column mostly reads alike in
 * either protocol. Rows are taken from the connection one at a time as Fetch asks for them. While
 * they arrive the cursor is registered as the session's pending result; when the connection is
 * needed for something else, BufferRemainingRows moves the rest into a queue that Fetch empties
 * first.
 */
#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>

#include "uni/drivers/mysql/mysql_driver.h"

namespace pellorin::uni::mysql {
namespace {

using enum TFieldType;

// The character set number MySQL gives to binary data; it tells a BLOB from a TEXT, which share
// their type codes.
constexpr unsigned kBinaryCharset = 63;

// How a column's values are read, the same for both protocols.
enum class TDecode : uint8_t {
  kNull, kTiny, kShort, kLong, kLongUnsigned, kLongLong, kULongLong, kFloat, kDouble, kTime, kDecimal, kBit,
  kText, kBytes,
};

TDecode DecodeOf(const MYSQL_FIELD& field) {
  const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
  switch (field.type) {
    case MYSQL_TYPE_NULL: return TDecode::kNull;
    case MYSQL_TYPE_TINY: return TDecode::kTiny;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR: return TDecode::kShort;
    // Unsigned needs no case of its own here: 24 bits reach 16777215, well within an int32_t. A
    // 32-bit unsigned column can reach 4294967295 and is read as a 64-bit integer instead.
    case MYSQL_TYPE_INT24: return TDecode::kLong;
    case MYSQL_TYPE_LONG: return isUnsigned ? TDecode::kLongUnsigned : TDecode::kLong;
    case MYSQL_TYPE_LONGLONG: return isUnsigned ? TDecode::kULongLong : TDecode::kLongLong;
    case MYSQL_TYPE_FLOAT: return TDecode::kFloat;
    case MYSQL_TYPE_DOUBLE: return TDecode::kDouble;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: return TDecode::kTime;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return TDecode::kDecimal;
    case MYSQL_TYPE_BIT: return TDecode::kBit;
    default: return field.charsetnr == kBinaryCharset ? TDecode::kBytes : TDecode::kText;
  }
}

// A TINYINT(1) read as a boolean keeps its number when it is neither 0 nor 1.
void SetTiny(TValue& value, int32_t number, bool boolean) {
  if (boolean && (number == 0 || number == 1)) {
    value.SetBoolean(number != 0);
  } else {
    value.SetInteger(number);
  }
}

// An unsigned BIGINT reaches 18446744073709551615, beyond int64_t, so it is carried as a BCD.
// Small values take the same form, which keeps the kind uniform down the column.
void SetUnsigned64(TValue& value, uint64_t number) { value.SetBcd(StringToBcd(std::to_string(number))); }

void SetBits(TValue& value, std::string_view bytes) {
  uint64_t number = 0;
  // The bytes come most significant first: 0x01 0x02 gives 1 * 256 + 2 = 258. Without the cast, a
  // byte such as 0xFF would be sign-extended where char is signed and set all the higher bits.
  for (char c : bytes) number = (number << 8) | static_cast<unsigned char>(c);
  if (number <= static_cast<uint64_t>(INT64_MAX)) {
    value.SetLargeInt(static_cast<int64_t>(number));
  } else {
    SetUnsigned64(value, number);
  }
}

// Decimals beyond 64 digits keep their exact text.
void SetDecimal(TValue& value, std::string_view text) {
  TBcd bcd;
  if (TryStringToBcd(text, bcd)) {
    value.SetBcd(bcd);
  } else {
    value.SetString(text);
  }
}

void SetTime(TValue& value, const MYSQL_TIME& time) {
  TDateTime day;
  if (TimeToDayNumber(time, day)) {
    value.SetDateTime(day);
  } else {
    // A time with no day number becomes NULL, so one such value does not fail the whole row.
    value.SetNull();
  }
}

// A FLOAT as the double of its shortest text, the number the user wrote ("0.1", not
// 0.100000001490116).
double FloatToDouble(float number) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  // The plain widening remains as the result should the text not parse back.
  double result = number;
  std::from_chars(buffer, end, result);
  return result;
}

template <typename T>
bool ParseNumber(std::string_view text, T& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used: "12a" fails, and so does a number out of range for T. The callers
  // then keep the text.
  return error == std::errc() && end == text.data() + text.size();
}

// Reads digits into number; false when there are none.
bool ReadDigits(std::string_view& text, unsigned long& number, size_t maxDigits = 12) {
  // At most maxDigits are consumed; further digits stay in text, where the caller's next Expect or
  // empty check rejects them.
  size_t i = 0;
  number = 0;
  while (i < text.size() && i < maxDigits && text[i] >= '0' && text[i] <= '9') number = number * 10 + (text[i++] - '0');
  text.remove_prefix(i);
  return i > 0;
}

// Consumes c only when it is there, so it serves both for required separators and for optional
// parts such as a sign.
bool Expect(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

// "hh:mm:ss[.ffffff]", the hours of a TIME unbounded.
bool ParseClock(std::string_view& text, MYSQL_TIME& time) {
  unsigned long hour, minute, second;
  if (!ReadDigits(text, hour) || !Expect(text, ':') || !ReadDigits(text, minute) || !Expect(text, ':') ||
      !ReadDigits(text, second)) {
    return false;
  }
  time.hour = static_cast<unsigned>(hour);
  time.minute = static_cast<unsigned>(minute);
  time.second = static_cast<unsigned>(second);
  if (Expect(text, '.')) {
    unsigned long fraction = 0;
    // The digits are counted by how much text shrinks, then scaled to microseconds: ".5" is one
    // digit, so 5 is multiplied by ten five times and gives 500000, while ".000123" has six and
    // stays 123.
    size_t digits = text.size();
    if (!ReadDigits(text, fraction, 6)) return false;
    digits -= text.size();
    for (; digits < 6; ++digits) fraction *= 10;
    time.second_part = fraction;
  }
  // Anything left over, such as a seventh fraction digit, makes the value fail to parse.
  return text.empty();
}

// The text form of a DATE, TIME, DATETIME or TIMESTAMP value.
bool ParseTemporal(std::string_view text, enum_field_types type, MYSQL_TIME& time) {
  time = MYSQL_TIME{};
  if (type == MYSQL_TYPE_TIME) {
    time.time_type = MYSQL_TIMESTAMP_TIME;
    // The sign is kept apart from the hours: "-12:30:00" gives neg and hour 12.
    time.neg = Expect(text, '-');
    return ParseClock(text, time);
  }
  unsigned long year, month, day;
  if (!ReadDigits(text, year, 4) || !Expect(text, '-') || !ReadDigits(text, month, 2) || !Expect(text, '-') ||
      !ReadDigits(text, day, 2)) {
    return false;
  }
  time.year = static_cast<unsigned>(year);
  time.month = static_cast<unsigned>(month);
  time.day = static_cast<unsigned>(day);
  time.time_type = MYSQL_TIMESTAMP_DATE;
  // The text decides between a date and a date with time, not the column type: "2024-02-29" ends
  // here, and "2024-02-29 10:20:30" goes on to ParseClock.
  if (text.empty()) return true;
  time.time_type = MYSQL_TIMESTAMP_DATETIME;
  return (Expect(text, ' ') || Expect(text, 'T')) && ParseClock(text, time);
}

// What both cursors know of a column.
struct TColumnInfo {
  TDecode decode;
  enum_field_types type;
  bool boolean;  // a TINYINT(1) read as ftBoolean
};

void Describe(const MYSQL_FIELD* fields, unsigned count, bool enableBoolean, std::vector<TFieldDef>& defs,
              std::vector<TColumnInfo>& infos) {
  for (unsigned i = 0; i < count; ++i) {
    defs.push_back(FieldDefOf(fields[i], enableBoolean));
    // The boolean flag is taken from the field definition just added, so values agree with the
    // type announced to the caller. defs and infos stay parallel, indexed by column.
    infos.push_back({DecodeOf(fields[i]), fields[i].type, defs.back().DataType == ftBoolean});
  }
}

// Decodes a value from the text protocol; text that does not parse as its column's kind is kept
// as text.
void DecodeText(const TColumnInfo& info, std::string_view text, TValue& value) {
  switch (info.decode) {
    case TDecode::kNull: return value.SetNull();
    case TDecode::kTiny:
    case TDecode::kShort:
    case TDecode::kLong: {
      int32_t number;
      if (!ParseNumber(text, number)) break;
      if (info.decode == TDecode::kTiny) return SetTiny(value, number, info.boolean);
      return value.SetInteger(number);
    }
    case TDecode::kLongUnsigned:
    case TDecode::kLongLong: {
      // An int64_t holds the full range of an unsigned 32-bit column too.
      int64_t number;
      if (ParseNumber(text, number)) return value.SetLargeInt(number);
      break;
    }
    case TDecode::kULongLong: {
      uint64_t number;
      if (ParseNumber(text, number)) return SetUnsigned64(value, number);
      break;
    }
    case TDecode::kFloat:
    case TDecode::kDouble: {
      double number;
      if (ParseNumber(text, number)) return value.SetFloat(number);
      break;
    }
    case TDecode::kTime: {
      MYSQL_TIME time;
      if (ParseTemporal(text, info.type, time)) return SetTime(value, time);
      break;
    }
    case TDecode::kDecimal: return SetDecimal(value, text);
    case TDecode::kBit: return SetBits(value, text);
    case TDecode::kBytes: return value.SetBytes(text);
    case TDecode::kText: break;
  }
  value.SetString(text);
}

// Rows of a prepared statement, bound to typed buffers.
class TStatementCursor final : public IDriverCursor, public IPendingResult {
 public:
  // Expects a statement that has been executed, and takes ownership of it. Columns are described,
  // buffers bound, and only then does the cursor register with the session, so a constructor that
  // throws leaves no pointer to a dead cursor behind.
  TStatementCursor(std::unique_ptr<TStatement> statement, bool enableBoolean) : statement_(std::move(statement)) {
    MYSQL_STMT* s = statement_->get();
    MYSQL_RES* metadata = mysql_stmt_result_metadata(s);
    if (metadata == nullptr) statement_->Fail();
    const unsigned count = mysql_num_fields(metadata);
    const MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
    Describe(fields, count, enableBoolean, fields_, infos_);
    std::vector<unsigned long> lengths;
    std::vector<bool> unsignedFlags;
    for (unsigned i = 0; i < count; ++i) {
      // Lengths and signs are copied because the field array is freed together with the metadata
      // below.
      lengths.push_back(fields[i].length);
      unsignedFlags.push_back((fields[i].flags & UNSIGNED_FLAG) != 0);
    }
    mysql_free_result(metadata);

    // The binds hold addresses inside columns_, so it gets its final size first and must not grow
    // or be moved afterwards.
    columns_.resize(count);
    binds_.assign(count, MYSQL_BIND{});
    for (unsigned i = 0; i < count; ++i) {
      TColumn& column = columns_[i];
      MYSQL_BIND& bind = binds_[i];
      bind.is_null = &column.isNull;
      bind.error = &column.error;
      bind.length = &column.length;
      bind.is_unsigned = unsignedFlags[i];
      switch (infos_[i].decode) {
        case TDecode::kTiny: bind.buffer_type = MYSQL_TYPE_TINY; bind.buffer = &column.number.i8; break;
        case TDecode::kShort: bind.buffer_type = MYSQL_TYPE_SHORT; bind.buffer = &column.number.i16; break;
        case TDecode::kLong:
        case TDecode::kLongUnsigned: bind.buffer_type = MYSQL_TYPE_LONG; bind.buffer = &column.number.i32; break;
        case TDecode::kLongLong:
        case TDecode::kULongLong: bind.buffer_type = MYSQL_TYPE_LONGLONG; bind.buffer = &column.number.i64; break;
        case TDecode::kFloat: bind.buffer_type = MYSQL_TYPE_FLOAT; bind.buffer = &column.number.f; break;
        case TDecode::kDouble: bind.buffer_type = MYSQL_TYPE_DOUBLE; bind.buffer = &column.number.d; break;
        case TDecode::kTime:
          // A NEWDATE column is bound as a plain DATE; the other temporal types are bound as
          // themselves.
          bind.buffer_type = infos_[i].type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : infos_[i].type;
          bind.buffer = &column.time;
          break;
        default: {
          // Short values land in the buffer; longer ones are read whole by ReadLong.
          const unsigned long size = std::clamp<unsigned long>(lengths[i], 16, 4096);
          // The declared length is held between 16 and 4096 bytes: a length of 10 gives 16, 1020
          // stays, and a LONGTEXT gets 4096 instead of gigabytes.
          column.buffer.resize(size);
          bind.buffer_type = infos_[i].decode == TDecode::kText || infos_[i].decode == TDecode::kDecimal
                                 ? MYSQL_TYPE_STRING
                                 : MYSQL_TYPE_BLOB;
          bind.buffer = column.buffer.data();
          bind.buffer_length = size;
          break;
        }
      }
    }
    // From here on each mysql_stmt_fetch writes the row straight into columns_.
    if (mysql_stmt_bind_result(s, binds_.data()) != 0) statement_->Fail();
    statement_->SetOwner(this);
    statement_->Session().SetPending(this);
  }

  // The session must forget the cursor before statement_, through which it is reached, is
  // destroyed with the members.
  ~TStatementCursor() override { statement_->Session().ClearPending(this); }

  const std::vector<TFieldDef>& Fields() const override { return fields_; }

  bool Fetch(std::vector<TValue>& row) override {
    // Buffered rows come before those still arriving, so the order of the result is kept.
    if (!buffered_.empty()) {
      row = std::move(buffered_.front());
      buffered_.pop_front();
      return true;
    }
    return arriving_ && ReadRow(row);
  }

  void BufferRemainingRows() override {
    std::vector<TValue> row;
    while (arriving_ && ReadRow(row)) buffered_.push_back(row);
  }

  // The rows that did not arrive are not there to read: the next Fetch fails.
  void Detach() override {}

 private:
  struct TColumn {
    union {
      int8_t i8;
      int16_t i16;
      int32_t i32;
      int64_t i64;
      float f;
      double d;
    } number{};
    MYSQL_TIME time{};
    std::string buffer;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
  };

  void Finish() {
    // Cleared before results are drained or an error is thrown, so a later Fetch returns false and
    // does not read the statement again.
    arriving_ = false;
    statement_->Session().ClearPending(this);
  }

  bool ReadRow(std::vector<TValue>& row) {
    MYSQL_STMT* s = statement_->Checked();  // after Detach, the session is closed
    const int rc = mysql_stmt_fetch(s);
    if (rc == MYSQL_NO_DATA) {
      Finish();
      // The results after the rows, such as the final status of a CALL, have to be read before the
      // connection can take another command.
      statement_->DrainResults();
      return false;
    }
    if (rc == 1) {
      Finish();
      statement_->Fail();
    }
    // MYSQL_DATA_TRUNCATED also arrives here and is no error: it is expected when a value is
    // longer than its buffer, and ReadLong fetches the rest.
    row.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) Decode(i, row[i]);
    return true;
  }

  // The whole of a variable-length value: what the buffer holds and the rest from the row.
  void ReadLong(size_t i, std::string& target) {
    TColumn& column = columns_[i];
    // column.length is the value's full length, even if the buffer took less. For 10000 bytes and
    // a buffer of 4096, held is 4096 and the remaining 5904 are fetched from offset 4096 into the
    // enlarged target.
    const unsigned long held = std::min<unsigned long>(column.length, static_cast<unsigned long>(column.buffer.size()));
    target.assign(column.buffer.data(), held);
    if (column.length <= held) return;
    target.resize(column.length);
    MYSQL_BIND bind{};
    unsigned long length = 0;
    my_bool isNull = 0, error = 0;
    bind.buffer_type = MYSQL_TYPE_BLOB;
    bind.buffer = target.data() + held;
    bind.buffer_length = column.length - held;
    bind.length = &length;
    bind.is_null = &isNull;
    bind.error = &error;
    // This reads from the current row, so it has to happen before the next mysql_stmt_fetch
    // replaces it.
    if (mysql_stmt_fetch_column(statement_->get(), &bind, static_cast<unsigned>(i), held) != 0) statement_->Fail();
  }

  void Decode(size_t i, TValue& value) {
    TColumn& column = columns_[i];
    const TColumnInfo& info = infos_[i];
    if (column.isNull || info.decode == TDecode::kNull) return value.SetNull();
    const bool isUnsigned = binds_[i].is_unsigned != 0;
    switch (info.decode) {
      case TDecode::kNull: return value.SetNull();
      case TDecode::kTiny:
        // The buffers are signed, so unsigned values are reinterpreted at their own width before
        // widening: a TINYINT UNSIGNED of 200 is held as -56 and read back as 200.
        return SetTiny(value, isUnsigned ? static_cast<uint8_t>(column.number.i8) : column.number.i8, info.boolean);
      case TDecode::kShort:
        return value.SetInteger(isUnsigned ? static_cast<uint16_t>(column.number.i16) : column.number.i16);
      case TDecode::kLong: return value.SetInteger(column.number.i32);
      // Going through uint32_t prevents sign extension: the bits of -1 give 4294967295.
      case TDecode::kLongUnsigned: return value.SetLargeInt(static_cast<uint32_t>(column.number.i32));
      case TDecode::kLongLong: return value.SetLargeInt(column.number.i64);
      case TDecode::kULongLong: return SetUnsigned64(value, static_cast<uint64_t>(column.number.i64));
      case TDecode::kFloat: return value.SetFloat(FloatToDouble(column.number.f));
      case TDecode::kDouble: return value.SetFloat(column.number.d);
      case TDecode::kTime: return SetTime(value, column.time);
      // Text and bytes are written directly into the value's own string, which saves a copy.
      case TDecode::kText: return ReadLong(i, value.MutableText(TValueKind::kString));
      case TDecode::kBytes: return ReadLong(i, value.MutableText(TValueKind::kBytes));
      case TDecode::kDecimal:
      case TDecode::kBit: {
        // Decimals and bits need converting, so they are collected in scratch_, whose memory is
        // reused from row to row.
        ReadLong(i, scratch_);
        if (info.decode == TDecode::kBit) return SetBits(value, scratch_);
        return SetDecimal(value, scratch_);
      }
    }
  }

  std::unique_ptr<TStatement> statement_;
  std::vector<TFieldDef> fields_;
  std::vector<TColumnInfo> infos_;
  std::vector<TColumn> columns_;
  std::vector<MYSQL_BIND> binds_;
  std::deque<std::vector<TValue>> buffered_;
  std::string scratch_;
  bool arriving_ = true;
};

// Rows of the text protocol, read with mysql_use_result.
class TTextCursor final : public IDriverCursor, public IPendingResult {
 public:
  // Takes ownership of result, which is freed at the end of the rows, by Detach or by the
  // destructor. As its rows are still on the connection, the cursor registers as pending at once.
  TTextCursor(SessionPtr session, MYSQL_RES* result, std::string sql, bool enableBoolean)
      : session_(std::move(session)), result_(result), sql_(std::move(sql)) {
    Describe(mysql_fetch_fields(result_), mysql_num_fields(result_), enableBoolean, fields_, infos_);
    session_->SetPending(this);
  }

  ~TTextCursor() override {
    session_->ClearPending(this);
    // Null after the last row, after an error and after Detach; the connection then has nothing
    // left of this cursor to read.
    if (result_ == nullptr) return;
    // Freeing reads the rows still arriving; the following results are read past as well.
    mysql_free_result(result_);
    result_ = nullptr;
    try {
      // A destructor must not throw, so an error in the results being skipped is dropped.
      DrainFollowing();
    } catch (const EDatabaseError&) {
    }
  }

  const std::vector<TFieldDef>& Fields() const override { return fields_; }

  bool Fetch(std::vector<TValue>& row) override {
    if (!buffered_.empty()) {
      row = std::move(buffered_.front());
      buffered_.pop_front();
      return true;
    }
    // Tested after the buffer, so rows already in memory can be read even once the connection is
    // closed. Throwing keeps a cut-off result from looking like a complete one.
    if (detached_) throw EDatabaseError(kProvider, kLibraryError, "", "Connection is not open", sql_);
    return result_ != nullptr && ReadRow(row);
  }

  void BufferRemainingRows() override {
    std::vector<TValue> row;
    while (result_ != nullptr && ReadRow(row)) buffered_.push_back(row);
  }

  void Detach() override {
    // The connection closes right after: its remaining rows are not read, and the result must
    // not refer to the handle when it is freed.
    result_->handle = nullptr;
    mysql_free_result(result_);
    result_ = nullptr;
    detached_ = true;
  }

 private:
  void DrainFollowing() {
    if (!session_->IsOpen()) return;
    MYSQL* handle = session_->Handle();
    // Only the first result reaches the caller; those that follow, as from a CALL, are read and
    // discarded so that the connection can take the next command.
    while (mysql_more_results(handle)) {
      if (mysql_next_result(handle) > 0) throw session_->Error(sql_);
      // A null result here is a statement without rows, and there is nothing to free.
      if (MYSQL_RES* next = mysql_use_result(handle)) mysql_free_result(next);
    }
  }

  bool ReadRow(std::vector<TValue>& row) {
    if (!session_->IsOpen()) throw EDatabaseError(kProvider, kLibraryError, "", "Connection is not open", sql_);
    MYSQL_ROW data = mysql_fetch_row(result_);
    if (data == nullptr) {
      // At the end or on an error the result lets go of the handle, whose error stays to read.
      mysql_free_result(result_);
      result_ = nullptr;
      session_->ClearPending(this);
      // mysql_fetch_row returns null both at the end and on failure, and only the error number
      // tells them apart. result_ is already null and the session released, so throwing leaves the
      // cursor finished.
      if (mysql_errno(session_->Handle()) != 0) throw session_->Error(sql_);
      DrainFollowing();
      return false;
    }
    // The lengths are needed because a value may contain zero bytes; they hold for the current row
    // only.
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    row.resize(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (data[i] == nullptr) {
        row[i].SetNull();
      } else {
        DecodeText(infos_[i], std::string_view(data[i], lengths[i]), row[i]);
      }
    }
    return true;
  }

  // Shared ownership keeps the session object alive for a cursor that outlives its connection.
  SessionPtr session_;
  MYSQL_RES* result_;
  std::string sql_;
  std::vector<TFieldDef> fields_;
  std::vector<TColumnInfo> infos_;
  std::deque<std::vector<TValue>> buffered_;
  bool detached_ = false;
};

}  // namespace

// The statement must already have been executed; the cursor owns it from here on.
std::unique_ptr<IDriverCursor> NewStatementCursor(std::unique_ptr<TStatement> statement, bool enableBoolean) {
  return std::make_unique<TStatementCursor>(std::move(statement), enableBoolean);
}

// The result must come from mysql_use_result on this session's handle, and sql is kept for the
// cursor's error messages.
std::unique_ptr<IDriverCursor> NewTextCursor(const SessionPtr& session, MYSQL_RES* result, std::string sql,
                                             bool enableBoolean) {
  return std::make_unique<TTextCursor>(session, result, std::move(sql), enableBoolean);
}

}  // namespace pellorin::uni::mysql
