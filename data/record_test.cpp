/*
 * Checks the record classes from four sides: the exact bytes a record writes and reads back, the
 * conversions of detached fields, the binding of field values to query parameters, and a live
 * SQLite query compared with its detached copy. Most tests build a one-field record with Detached,
 * put raw bytes straight into it, and then read it through a getter or write it with Save.
 * ThrownMessage turns an exception into text that can be compared, with "(no error)" when nothing
 * was thrown. Tests that change the global options share SetAsTextTest, which clears them
 * afterwards.
 */
#include "data/record.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "data/locale_text.h"
#include "platform/exception.h"
#include "store/global_options.h"
#include "store/test_bytes.h"
#include "text/string_resource.h"

namespace pellorin {
namespace {

using testing::Hex;
using testing::ThrownMessage;
using testing::ToHex;
using uni::TFieldType;

// Gives the bytes of a value as they lie in memory, so T must be trivially copyable. The expected
// texts assume little-endian order: int32_t 5 gives 05 00 00 00, and Raw(u'4') + Raw(u'2') gives
// 34 00 32 00, the UTF-16 form of "42".
template <class T>
std::string Raw(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Copies the whole object into a 16-byte buffer but keeps only the first 10 bytes, the size an
// ftExtended field stores; what follows them in memory is padding.
std::string RawExtended(TExtended v) {
  char b[16] = {};
  std::memcpy(b, &v, sizeof v);
  return std::string(b, 10);
}

// A detached field of one data-set field type holding raw bytes (or NULL).
struct Detached {
  // Without data the field stays NULL, the state it starts in; an empty string instead makes a
  // non-NULL value of size 0. The bytes are stored without a check against the type, which lets a
  // test build a value of the wrong length.
  explicit Detached(TFieldType type, std::optional<std::string> data, std::string name = "F") {
    defs.Add({std::move(name), static_cast<uint8_t>(type), false});
    record = std::make_unique<TReadDataRecord_Hash>(&defs);
    if (data) {
      field().Null = false;
      field().Data = *data;
    }
  }
  TReadDataField_Hash& field() { return record->GetField(0); }
  // Declared before record because record is built with its address; members are destroyed in
  // reverse order, so the definitions outlive the record.
  TDatasetFieldDefList defs;
  std::unique_ptr<TReadDataRecord_Hash> record;
};

std::string Save(const IReadDataRecord& record) {
  TMemoryStream stream;
  {
    // The inner scope destroys the writer before the stream is read, so nothing the writer does on
    // destruction is missing from the result.
    TValueWriter writer(stream);
    record.saveToStream(writer);
  }
  return std::string(stream.View());
}

// The 44 bytes are 19 of opening marker and identifier, 2 more before the fields, 13 for ID, 7 for
// NAME and 3 to close. ID carries its size and four value bytes; NAME is NULL, so its form ends
// with the 09 flag and has neither size nor value.
TEST(RecordStreamTest, TheFortyFourByteExample) {
  TDatasetFieldDefList defs;
  defs.Add({"ID", static_cast<uint8_t>(TFieldType::ftInteger), false});
  defs.Add({"NAME", static_cast<uint8_t>(TFieldType::ftString), false});
  TReadDataRecord_Hash record(&defs);
  // Null has to be cleared by hand, since writing to Data directly does not go through SetAsText.
  // NAME is left untouched to get the NULL form.
  record.GetField(0).Null = false;
  record.GetField(0).Data = Raw(int32_t{5});
  const std::string bytes = Save(record);
  EXPECT_EQ(bytes.size(), 44u);
  EXPECT_EQ(ToHex(bytes), "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01 02 01 02 00 02 03 08 02 04 05 "
                          "00 00 00 02 01 02 01 02 01 09 03 BD 07");
  TReadDataRecord_Hash loaded(&defs);
  TMemoryStream stream(bytes);
  TValueReader reader(stream);
  loaded.loadFromStream(reader, false);
  EXPECT_EQ(loaded.GetField(0).GetAsInteger(), 5);
  EXPECT_TRUE(loaded.GetField(1).IsNull());
}

TEST(RecordStreamTest, FieldFormsAndEmptyRecords) {
  TDatasetFieldDefList none;
  // With no fields only the frame remains: 19 + 2 + 3 = 24 bytes.
  EXPECT_EQ(ToHex(Save(TReadDataRecord_Hash(&none))),
            "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01 03 BD 07");
  Detached text(TFieldType::ftString, std::string());
  text.field().SetAsText("Ab");
  // Offset 21 is where the first field starts, after the 19 and 2 leading bytes. "Ab" is stored as
  // two UTF-16 units, so the size byte is 04 and four bytes follow.
  EXPECT_EQ(ToHex(Save(*text.record).substr(21, 13)), "02 01 02 00 02 01 08 02 04 41 00 62 00");
  Detached empty(TFieldType::ftString, std::string());
  // An empty string that is not NULL keeps the 08 flag and writes size 00. The tenth byte, 03,
  // already belongs to the closing marker, which shows that no value bytes come between.
  EXPECT_EQ(ToHex(Save(*empty.record).substr(21, 10)), "02 01 02 00 02 01 08 02 00 03");
  TDatasetFieldDefList defs;
  defs.Add({"ID", static_cast<uint8_t>(TFieldType::ftInteger), true});
  TMemoryStream stream;
  {
    TValueWriter writer(stream);
    defs.saveToStream(writer);
  }
  // The definition list has its own identifier but closes with the same three bytes as a record.
  // The name ID is written as single bytes, 49 44, unlike the UTF-16 text of a field value.
  EXPECT_EQ(ToHex(stream.View()), "03 B5 07 05 DC EE 67 0B 21 62 46 A9 A3 45 30 CD 5F FD 89 02 01 02 01 02 01 06 02 49 "
                                  "44 02 03 09 03 BD 07");
}

// Damages a good 48-byte record one place at a time. The first field takes 11 bytes from offset 21
// ("x" is two bytes of UTF-16), the second 13 bytes from offset 32, and the closing marker the
// last 3. The offsets below depend on these two values, so changing a text means recomputing them.
TEST(RecordStreamTest, MismatchesAndDamage) {
  TDatasetFieldDefList defs;
  defs.Add({"A", static_cast<uint8_t>(TFieldType::ftString), false});
  defs.Add({"B", static_cast<uint8_t>(TFieldType::ftInteger), false});
  TReadDataRecord_Hash record(&defs);
  record.GetField(0).SetAsText("x");
  record.GetField(1).SetAsText("7");
  const std::string good = Save(record);
  // Each call loads into a fresh record, so a load that failed halfway can't influence the next
  // one.
  const auto read = [&](const std::string& bytes) {
    return ThrownMessage([&] {
      TReadDataRecord_Hash r(&defs);
      TMemoryStream s(bytes);
      TValueReader reader(s);
      r.loadFromStream(reader, false);
    });
  };
  std::string wrongIndex = good;
  // 48 - 13 = 35, which is the fourth byte of the field that starts at 32.
  wrongIndex[good.size() - 13] = 2;  // the second field's index
  EXPECT_EQ(read(wrongIndex), "TReadDataField_Hash.loadFromStream read index flage error! need=1 found=2");
  std::string wrongType = good;
  // The type byte is the sixth of the field form: 21 + 5 = 26.
  wrongType[26] = 3;  // the first field written as ftInteger
  EXPECT_EQ(read(wrongType), "TReadDataField_Hash.loadFromStream read datatype error! need=ftString found=ftInteger");
  std::string hugeSize = good;
  // Replaces the two-byte size 02 02 at 21 + 7 = 28 by a four-byte one of 2147483647. The load
  // must end in a read error when the stream has far fewer bytes than the size claims.
  hugeSize.replace(28, 2, Hex("04 FF FF FF 7F"));
  EXPECT_EQ(read(hugeSize), "Stream read error");
  // Cuts the record at each possible length, from nothing to one byte short. Each cut must throw,
  // even one that loses only part of the closing marker; the uncut bytes on the next line show
  // that the reader accepts the undamaged form.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_NE(read(good.substr(0, n)), "(no error)") << n;
  EXPECT_EQ(read(good), "(no error)");
  // A record made without definitions has no fields to match the stream against, so loading throws
  // instead of taking the layout from the data.
  TReadDataRecord_Hash noLayout;
  TMemoryStream s(good);
  TValueReader reader(s);
  EXPECT_THROW(noLayout.loadFromStream(reader, false), Exception);
}

// The conversion table of the detached getters: stored kind and raw value, the getter, and the
// result as text, or the conversion error.
class ConversionTest : public ::testing::Test {
 protected:
  // Runs once per suite, before its first test. SetAsTextTest inherits it, so the resources are
  // loaded there too.
  static void SetUpTestSuite() { InitStringResources(); }
};

using Getter = std::function<std::string(const TReadDataField_Hash&)>;
// The getters are wrapped to return text, so that one table can hold results of different types
// next to error messages.
const Getter kInteger = [](const TReadDataField_Hash& f) { return std::to_string(f.GetAsInteger()); };
const Getter kLargeInt = [](const TReadDataField_Hash& f) { return std::to_string(f.GetAsLargeInt()); };
const Getter kBoolean = [](const TReadDataField_Hash& f) { return std::string(f.GetAsBoolean() ? "true" : "false"); };
const Getter kFloat = [](const TReadDataField_Hash& f) { return FloatToText(f.GetAsFloat()); };
const Getter kExtended = [](const TReadDataField_Hash& f) { return ExtendedToText(f.GetAsExtended()); };
const Getter kDateTime = [](const TReadDataField_Hash& f) { return FloatToText(f.GetAsDateTime()); };
// Numbers are joined without padding and seconds are left out, so noon on 5 January 2012 reads
// "2012-1-5 12:0".
const Getter kTimeStamp = [](const TReadDataField_Hash& f) {
  const uni::TSQLTimeStamp t = f.GetAsSQLTimeStamp();
  return std::to_string(t.Year) + "-" + std::to_string(t.Month) + "-" + std::to_string(t.Day) + " " +
         std::to_string(t.Hour) + ":" + std::to_string(t.Minute);
};
const Getter kBcd = [](const TReadDataField_Hash& f) { return BcdToText(f.GetAsBCD()); };
const Getter kString = [](const TReadDataField_Hash& f) { return f.GetAsString(); };

// The value appears in the message in its text form, for example "True" for a boolean or
// "2012-01-05 12:00:00" for a date.
std::string E(const char* from, const char* to, const char* value) {
  return std::string("Error field data,source type=") + from + " dest type=" + to + " value=\"" + value + "\"";
}

// Covers the rule that a conversion fails rather than loses something. 3.0 becomes the integer 3
// but 2.5 is refused; 5e9 is above 2147483647, so it fits only the 64-bit getter; 4294967297 is
// 2^32 + 1 and must not be cut down to 1. Only 0 and 1 turn into a boolean. Bytes and blobs are
// read as the raw form of the wanted type, so four bytes make an integer and three are an error.
TEST_F(ConversionTest, DetachedGetters) {
  // Noon on 2012-01-05 is day 40913 plus half a day, hence the 40913.5 in the rows below.
  const TDateTime noon2012 = EncodeDateTime({2012, 1, 5, 12, 0, 0, 0});
  const uni::TSQLTimeStamp ts = uni::DateTimeToSQLTimeStamp(noon2012);
  const struct {
    TFieldType type;
    std::string raw;
    // Refers to one of the namespace-level getters above, which outlive the table.
    const Getter& get;
    std::string expected;
  } cases[] = {
      {TFieldType::ftString, Raw(u'4') + Raw(u'2'), kInteger, "42"},
      {TFieldType::ftString, Raw(u'a') + Raw(u'b') + Raw(u'c'), kInteger, "'abc' is not a valid integer value"},
      {TFieldType::ftWideMemo, Raw(u'1') + Raw(u'.') + Raw(u'5'), kFloat, "1.5"},
      {TFieldType::ftString, Raw(u'T') + Raw(u'R') + Raw(u'U') + Raw(u'E'), kBoolean, "true"},
      {TFieldType::ftString, Raw(u'0'), kBoolean, "false"},
      {TFieldType::ftString, Raw(u'7') + Raw(u'x'), kBcd, "'7x' is not a valid BCD value"},
      {TFieldType::ftInteger, Raw(int32_t{2}), kBoolean, E("rftInteger", "rftBoolean", "2")},
      {TFieldType::ftInteger, Raw(int32_t{1}), kBoolean, "true"},
      {TFieldType::ftInteger, Raw(int32_t{-7}), kDateTime, "-7"},
      {TFieldType::ftInteger, Raw(int32_t{-7}), kBcd, "-7"},
      {TFieldType::ftFloat, Raw(2.5), kInteger, E("rftFloat", "rftInteger", "2.5")},
      {TFieldType::ftFloat, Raw(3.0), kInteger, "3"},
      {TFieldType::ftFloat, Raw(5e9), kInteger, E("rftFloat", "rftInteger", "5000000000")},
      {TFieldType::ftFloat, Raw(5e9), kLargeInt, "5000000000"},
      {TFieldType::ftFloat, Raw(1.0), kBoolean, "true"},
      {TFieldType::ftFloat, Raw(0.5), kBoolean, E("rftFloat", "rftBoolean", "0.5")},
      {TFieldType::ftFloat, Raw(0.1), kBcd, "0.1"},
      {TFieldType::ftExtended, RawExtended(2.5L), kFloat, "2.5"},
      {TFieldType::ftExtended, RawExtended(-4.0L), kInteger, "-4"},
      {TFieldType::ftLargeint, Raw(int64_t{4294967297}), kInteger, E("rftInt64", "rftInteger", "4294967297")},
      {TFieldType::ftLargeint, Raw(INT64_MAX), kExtended, "9.223372036854775807E18"},  // exact
      {TFieldType::ftLargeint, Raw(INT64_MIN), kBcd, "-9223372036854775808"},
      {TFieldType::ftBoolean, std::string(1, '\1'), kDateTime, E("rftBoolean", "rftDateTime", "True")},
      {TFieldType::ftBoolean, std::string(1, '\0'), kInteger, "0"},
      {TFieldType::ftBoolean, std::string(1, '\1'), kFloat, "1"},
      {TFieldType::ftBoolean, std::string(1, '\0'), kTimeStamp, E("rftBoolean", "rttTimeStamp", "False")},
      {TFieldType::ftFMTBcd, Raw(uni::StringToBcd("9223372036854775807")), kLargeInt, "9223372036854775807"},
      {TFieldType::ftFMTBcd, Raw(uni::StringToBcd("12.5")), kInteger, E("rftBCD", "rftInteger", "12.5")},
      {TFieldType::ftFMTBcd, Raw(uni::StringToBcd("1.00")), kBoolean, "true"},
      {TFieldType::ftFMTBcd, Raw(uni::StringToBcd("12.25")), kFloat, "12.25"},
      {TFieldType::ftDateTime, Raw(noon2012), kInteger, E("rftDateTime", "rftInteger", "2012-01-05 12:00:00")},
      {TFieldType::ftDate, Raw(40913.0), kFloat, "40913"},
      {TFieldType::ftDateTime, Raw(noon2012), kTimeStamp, "2012-1-5 12:0"},
      {TFieldType::ftDateTime, Raw(noon2012), kBcd, "40913.5"},
      {TFieldType::ftTimeStamp, Raw(ts), kDateTime, "40913.5"},
      {TFieldType::ftTimeStamp, Raw(ts), kBoolean, E("rttTimeStamp", "rftBoolean", "2012-01-05 12:00:00")},
      {TFieldType::ftTimeStamp, Raw(ts), kString, "2012-01-05 12:00:00"},
      {TFieldType::ftBytes, std::string("\x01\0\0\0", 4), kInteger, "1"},
      {TFieldType::ftBytes, std::string("\x01\0\0", 3), kInteger, E("rftBytes", "rftInteger", "\x01")},
      {TFieldType::ftBlob, Raw(2.5), kFloat, "2.5"},
      {TFieldType::ftBlob, std::string(1, '\1'), kBoolean, "true"},
      {TFieldType::ftBlob, Raw(uni::StringToBcd("3.75")), kBcd, "3.75"},
      {TFieldType::ftVarBytes, Raw(ts), kTimeStamp, "2012-1-5 12:0"},
      {TFieldType::ftDateTime, Raw(EncodeDateTime({2012, 1, 5, 0, 0, 0, 0})), kString, "2012-01-05"},
      {TFieldType::ftTime, Raw(0.5), kString, "12:00:00"},
      {TFieldType::ftGuid, std::string("x"), kString, "Can't convert field type  field name=F field type=ftGuid"},
  };
  for (const auto& c : cases) {
    Detached d(c.type, c.raw);
    // The getter's text is thrown as an exception, so a result and a conversion error both come
    // out of ThrownMessage as a plain string and need only one comparison.
    EXPECT_EQ(ThrownMessage([&] { throw Exception(c.get(d.field())); }), c.expected)
        << uni::FieldTypeName(c.type) << " " << ToHex(c.raw);
  }
}

TEST_F(ConversionTest, TextFormsAndNull) {
  // Four units: a, b, zero, c. Reading stops at the zero, but DataSize still counts all eight
  // stored bytes.
  Detached text(TFieldType::ftString, std::string("a\0b\0\0\0c\0", 8));
  EXPECT_EQ(text.field().GetAsString(), "ab");  // ends at the first zero unit
  EXPECT_EQ(text.field().DataSize(), 8u);
  Detached null(TFieldType::ftInteger, std::nullopt);
  EXPECT_EQ(null.field().GetAsString(), "");
  EXPECT_FALSE(null.field().HasValue());
  Detached guidNull(TFieldType::ftGuid, std::nullopt);
  // NULL is tested before the type is looked at: a non-NULL ftGuid field throws from the same
  // getter.
  EXPECT_EQ(guidNull.field().GetAsString(), "");
  EXPECT_FALSE(Detached(TFieldType::ftString, std::string()).field().HasValue());
  EXPECT_TRUE(Detached(TFieldType::ftBlob, std::string("x")).field().IsBlob());
  // A memo counts as text here, not as a blob.
  EXPECT_FALSE(Detached(TFieldType::ftWideMemo, std::string("x\0", 2)).field().IsBlob());
}

TEST_F(ConversionTest, ExactDecimalsAndExtendedReals) {
  // The third text has 40 digits, far more than a double can hold, so a detour through floating
  // point would show up as a changed text.
  for (const char* text : {"0", "-1", "0.001", "123456789012345678901234567890.0123456789",
                           "9999999999999999999999999999999999999999999999999999999999999999"}) {
    Detached d(TFieldType::ftFMTBcd, std::string());
    d.field().SetAsText(text);
    EXPECT_EQ(d.field().GetAsString(), text);
  }
  // Picks the edges of double: negative zero, the smallest subnormal, the smallest normal and the
  // largest finite value, and both infinities. Widening them to the extended form and back must
  // give the same value.
  for (double v : {0.1, -0.0, 4.9e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Detached d(TFieldType::ftExtended, RawExtended(v));
    EXPECT_EQ(d.field().GetAsFloat(), v);
    // -0.0 == 0.0 is true, so the comparison above would not notice a lost sign.
    EXPECT_EQ(std::signbit(d.field().GetAsFloat()), std::signbit(v));
  }
  Detached nan(TFieldType::ftExtended, RawExtended(std::numeric_limits<double>::quiet_NaN()));
  // NaN is unequal even to itself, so it needs isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(nan.field().GetAsFloat()));
}

class SetAsTextTest : public ConversionTest {
 protected:
  // The options are global to the process; clearing them here keeps a BlankStrIsNull setting from
  // reaching later tests, even when a check has failed.
  void TearDown() override { GlobalOptions().clear(); }
};

// Checks the stored size and the text that comes back. The text may be normalised: "1e-7" returns
// as "1E-7" and "TRUE" as "True", while the decimal "3.140" keeps its last zero. The memo row has
// one character of three UTF-8 bytes, which takes a single UTF-16 unit and so has size 2.
TEST_F(SetAsTextTest, StoresByKind) {
  const struct {
    TFieldType type;
    const char* text;
    size_t size;
    std::string shown;
  } cases[] = {
      {TFieldType::ftInteger, "-12", 4, "-12"},          {TFieldType::ftLargeint, "5000000000", 8, "5000000000"},
      {TFieldType::ftExtended, "2.5", 10, "2.5"},        {TFieldType::ftFloat, "1e-7", 8, "1E-7"},
      {TFieldType::ftBoolean, "TRUE", 1, "True"},        {TFieldType::ftFMTBcd, "3.140", 34, "3.140"},
      {TFieldType::ftDate, "2012-01-05", 8, "2012-01-05"}, {TFieldType::ftTime, "10:11:12", 8, "10:11:12"},
      {TFieldType::ftDateTime, "2012-01-05 10:11:12", 8, "2012-01-05 10:11:12"},
      {TFieldType::ftTimeStamp, "2012-01-05 10:11:12", 16, "2012-01-05 10:11:12"},
      {TFieldType::ftWideMemo, "\xE4\xB8\xAD", 2, "\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    // Starts as NULL, so the IsNull check proves that SetAsText itself clears the flag.
    Detached d(c.type, std::nullopt);
    d.field().SetAsText(c.text);
    EXPECT_FALSE(d.field().IsNull()) << c.text;
    EXPECT_EQ(d.field().DataSize(), c.size) << c.text;
    EXPECT_EQ(d.field().GetAsString(), c.shown) << c.text;
  }
  Detached blob(TFieldType::ftBlob, std::string("keep"));
  // Setting text on a blob has no effect and raises no error.
  blob.field().SetAsText("ignored");
  EXPECT_EQ(blob.field().Data, "keep");
}

TEST_F(SetAsTextTest, BlankTextsFollowTheOption) {
  Detached d(TFieldType::ftInteger, Raw(int32_t{3}));
  // With no option set, a text of blanks makes the field NULL instead of being parsed.
  d.field().SetAsText("  ");
  EXPECT_TRUE(d.field().IsNull());
  GlobalOptions() = {"BlankStrIsNull=False"};
  // Only Data is put back; Null is still true from the blank above. The field is not NULL after
  // the failed call, so SetAsText clears the flag before it converts the text, and replaces the
  // bytes only when the conversion succeeds.
  d.field().Data = Raw(int32_t{3});
  EXPECT_EQ(ThrownMessage([&] { d.field().SetAsText("  "); }), "'  ' is not a valid integer value");
  EXPECT_FALSE(d.field().IsNull());
  EXPECT_EQ(d.field().GetAsInteger(), 3);  // previous bytes kept
}

// MarkChanges compares field by field and records the outcome in the record it is called on; the
// argument supplies the new values.
TEST_F(ConversionTest, CompareValueSetsChanged) {
  TDatasetFieldDefList defs;
  defs.Add({"A", static_cast<uint8_t>(TFieldType::ftString), false});
  defs.Add({"B", static_cast<uint8_t>(TFieldType::ftInteger), false});
  TReadDataRecord_Hash stored(&defs), other(&defs);
  other.GetField(0).SetAsText("");  // an empty string: not NULL, size 0
  stored.MarkChanges(other);
  EXPECT_FALSE(stored.GetField(0).Changed);  // NULL and empty both have size 0
  EXPECT_FALSE(stored.GetField(1).Changed);
  other.GetField(1).SetAsText("5");
  stored.MarkChanges(other);
  EXPECT_TRUE(stored.GetField(1).Changed);
  EXPECT_EQ(stored.GetField(1).NewData, Raw(int32_t{5}));
  // Once the values agree, a second MarkChanges must also undo the earlier mark: Changed goes back
  // to false and the remembered new value to NULL.
  stored.GetField(1).SetAsText("5");
  stored.MarkChanges(other);
  EXPECT_FALSE(stored.GetField(1).Changed);
  EXPECT_TRUE(stored.GetField(1).NewIsNull);
  TReadDataRecord_Hash copy(&defs);
  copy.AssignFrom(other);
  // Comparing the saved bytes covers type, NULL flag and value of each field at once.
  EXPECT_EQ(Save(copy), Save(other));
}

// Binding detached values to parameters: destination kind, blank-is-null, the field.
TEST_F(ConversionTest, ParameterBinding) {
  // Wraps the call with blank-is-null switched on. The LOB type defaults to ftUnknown, which
  // leaves the choice of the parameter type to the destination kind.
  const auto bind = [](TReadDataFieldType destKind, bool notNull, Detached& d, TFieldType lob = TFieldType::ftUnknown) {
    uni::TParam p("p");
    SetParamFromField(p, destKind, true, lob, d.field(), notNull);
    return p;
  };
  Detached null(TFieldType::ftDateTime, std::nullopt);
  EXPECT_EQ(bind(rftDateTime, true, null).Value.AsDateTime(), 0);  // 1899-12-30 for a NOT NULL date
  EXPECT_TRUE(bind(rftDateTime, false, null).IsNull());
  // The NOT NULL substitute seen for dates does not extend to strings: the parameter stays NULL,
  // though it still gets its data type.
  EXPECT_TRUE(bind(rftString, true, null).IsNull());
  EXPECT_EQ(bind(rftString, true, null).DataType, TFieldType::ftString);
  Detached empty(TFieldType::ftString, std::string());
  EXPECT_TRUE(bind(rftInteger, false, empty).IsNull());
  EXPECT_TRUE(bind(rftString, false, empty).IsNull());
  // Two spaces in UTF-16. For a string destination only a text of length 0 becomes NULL, so the
  // spaces are kept; for an integer, blanks become NULL as well.
  Detached blanks(TFieldType::ftString, std::string(" \0 \0", 4));
  EXPECT_EQ(bind(rftString, false, blanks).Value.AsString(), "  ");
  EXPECT_TRUE(bind(rftInteger, false, blanks).IsNull());
  Detached number(TFieldType::ftString, Raw(u'4') + Raw(u'2'));
  EXPECT_EQ(bind(rftInteger, false, number).Value, uni::TValue::Integer(42));
  Detached text(TFieldType::ftString, std::string("x\0", 2));
  EXPECT_THROW(bind(rftInteger, false, text), EConvertError);
  Detached memo(TFieldType::ftWideMemo, Raw(u'm'));
  // A given LOB type replaces the default: ftOraClob here, against ftWideMemo for the same field
  // without it.
  const uni::TParam clob = bind(rftMemo, false, memo, TFieldType::ftOraClob);
  EXPECT_TRUE(clob.IsLob);
  EXPECT_EQ(clob.DataType, TFieldType::ftOraClob);
  EXPECT_EQ(clob.Value.AsString(), "m");
  EXPECT_EQ(bind(rftMemo, false, memo).DataType, TFieldType::ftWideMemo);
  Detached ts(TFieldType::ftTimeStamp, Raw(uni::DateTimeToSQLTimeStamp(40913.5)));
  EXPECT_EQ(bind(rttTimeStamp, false, ts).Value.AsDateTime(), 40913.5);
  Detached blob(TFieldType::ftBlob, std::string("\0\1", 2));
  const uni::TParam b = bind(rftBlob, false, blob);
  EXPECT_EQ(b.DataType, TFieldType::ftBlob);
  EXPECT_EQ(b.Value.AsBytes(), std::string("\0\1", 2));
  Detached big(TFieldType::ftLargeint, Raw(INT64_MAX));
  // A number bound to a blob destination stays a number instead of being turned into bytes.
  EXPECT_EQ(bind(rftBlob, false, big).Value.AsLargeInt(), INT64_MAX);
  const uni::TParam nullBlob = bind(rftBlob, false, null);
  // The LOB mark is set even when there is no value to send.
  EXPECT_TRUE(nullBlob.IsLob);
  EXPECT_TRUE(nullBlob.IsNull());
}

// A live record over a real query and its detached copy write the same bytes.
TEST(LiveRecordTest, LiveAndDetachedWriteTheSameBytes) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/pellorin-record-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  uni::TConnection connection({"SQLite", "", "", "", dir + "/r.db", 0, {"SQLite.ForceCreateDatabase=True"}});
  connection.Connect();
  const auto exec = [&](const std::string& sql) {
    uni::TQuery q(connection);
    q.SetSQL(sql);
    q.Execute();
  };
  exec("CREATE TABLE t (id INTEGER, name VARCHAR(20), amount DECIMAL(10,2), born DATE, flag BOOLEAN, data BLOB, "
       "memo TEXT, ratio DOUBLE)");
  // The values aim at the harder cases: non-ASCII text, a date before day 0 (1899-12-30), and a
  // blob that contains a zero byte. The second row is NULL in all columns.
  exec("INSERT INTO t VALUES (1, 'h\xC3\xA9', '12.50', '1850-06-15', 1, x'0001FF', 'long \xE4\xB8\xAD', 0.1)");
  exec("INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  auto query = std::make_unique<uni::TQuery>(connection);
  query->SetSQL("SELECT id, name, amount, born, flag, data, memo, ratio FROM t ORDER BY id");
  query->Open();
  // Metadata and definitions must be taken from the query before the constructor call below moves
  // it away; after that it is reachable only as live.DataSet().
  auto metadata = TFieldMetadataList::CreateFromQuery(*query, {});
  TDatasetFieldDefList defs;
  defs.LoadFromQuery(*query);
  TReadDataRecord_DataSet live(std::move(query), std::move(metadata));
  EXPECT_EQ(live.FieldByName("NAME")->GetFieldName(), "name");
  // The live record is built once and follows the query from row to row, while a detached copy is
  // made anew for each row.
  for (int row = 0; row < 2; ++row, live.DataSet().Next()) {
    TReadDataRecord_Hash copy(&defs);
    copy.AssignFrom(live);
    const std::string bytes = Save(live);
    EXPECT_EQ(bytes, Save(copy));
    TReadDataRecord_Hash back(&defs);
    TMemoryStream stream(bytes);
    TValueReader reader(stream);
    back.loadFromStream(reader, false);
    for (int i = 0; i < back.GetFieldCount(); ++i) {
      // Comparing as text also checks that the bytes just written can be loaded again with the
      // same meaning.
      EXPECT_EQ(back.GetField(i).GetAsString(), copy.GetField(i).GetAsString()) << row << "," << i;
    }
    if (row == 0) {
      EXPECT_EQ(back.FieldByName("memo")->GetAsString(), "long \xE4\xB8\xAD");
      EXPECT_EQ(back.FieldByName("data")->GetAsBytes(), std::string("\0\1\xFF", 3));
      EXPECT_EQ(back.FieldByName("amount")->GetAsString(), "12.5");  // SQLite keeps NUMERIC values as numbers
      EXPECT_EQ(back.FieldByName("born")->GetAsString(), "1850-06-15");
    }
  }
  // Eight columns give valid indexes 0 to 7, so -1 and 8 are the nearest values outside on either
  // side.
  EXPECT_THROW(TReadDataField_DataSet(&live.DataSet(), nullptr, -1), Exception);
  EXPECT_EQ(ThrownMessage([&] { TReadDataField_DataSet(&live.DataSet(), nullptr, 8); }),
            "not found field,filed index=\"8\"");
  // The connection is still open at this point; POSIX systems allow an open file to be removed.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pellorin
