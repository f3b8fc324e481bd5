/*
 * Tests string lookup by resource, section and key, and the calls that depend on the current
 * language. ManagerTest gives each test its own data module and manager, and catches message boxes
 * through a hook that it puts back afterwards. BuiltinStringsTest runs against the process-wide
 * manager, so a test that changes the language or a hook has to leave the shared state as it found
 * it. The last test needs neither fixture and checks name lengths for each database kind.
 */
#include "text/string_resource.h"

#include <gtest/gtest.h>

#include "platform/user_prompt.h"
#include "store/common_error.h"
#include "store/test_bytes.h"

namespace pellorin {
namespace {

using testing::ThrownMessage;

// Lives at namespace scope because the hook is a free function with no fixture to write to. It
// outlives each test, so the fixture constructor empties it.
std::vector<std::string> g_messages;
void CaptureMessage(const std::string& text) { g_messages.push_back(text); }

// A data module with stores named as string modules are, and a manager over it.
class ManagerTest : public ::testing::Test {
 protected:
  // The order of the AddStore calls matters: the registration test expects the resources in this
  // order and takes the first store to be the English one.
  ManagerTest() : module_("Test") {
    TLumStringsComponet& en = module_.AddStore("MainDataResource_EN");
    // The doubled backslashes put the four characters \r\n into the table as text, not a line
    // break. The repeated key and the line without an equals sign are there for the lookup test.
    LoadTableText(
        "@ global\n|exitapp=Are you sure to exit the system?\n|exitapp=second\n"
        "@ string resource\n|1000=Reexecute fail!\\r\\n error message : %s\n|plain line\n",
        en);
    LoadTableText("@ global\n|exitapp=\xE7\xA1\xAE\xE5\xAE\x9A\xE9\x80\x80\xE5\x87\xBA\n",
                  module_.AddStore("MainDataResource_CN"));
    // Only the last two of these get registered. Tables_FR has a suffix that is not accepted, AB_
    // has nothing after the underscore and ABEN has no underscore, while Y_en shows that the
    // suffix may be in lower case.
    for (const char* name : {"Tables_FR", "AB_", "ABEN", "X_EN", "Y_en"}) module_.AddStore(name);
    previousHook_ = SetMessageHook(CaptureMessage);
    g_messages.clear();
  }
  // Puts the earlier hook back so that later tests do not write into g_messages.
  ~ManagerTest() override { SetMessageHook(previousHook_); }

  TDataModule module_;
  TStringResourceManager manager_;
  MessageHook previousHook_;
};

TEST_F(ManagerTest, RegistersStoresWithALanguageSuffix) {
  manager_.RegisterResourceModule(module_);
  std::vector<std::string> names;
  for (const TResourceItem& item : manager_.Resources()) names.push_back(item.FullName);
  // The underscore becomes a dot, and the suffix keeps its spelling, as Y.en shows.
  EXPECT_EQ(names, (std::vector<std::string>{"MainDataResource.EN", "MainDataResource.CN", "X.EN", "Y.en"}));
  EXPECT_EQ(manager_.FindResource("maindataresource.en"), module_.Stores()[0].get());
  EXPECT_TRUE(g_messages.empty());
  // Registering the same module again adds nothing, since each name and language pair is already
  // there. The message names the resource without its language.
  manager_.RegisterResourceModule(module_);
  EXPECT_EQ(manager_.Resources().size(), 4u);
  EXPECT_EQ(g_messages.front(), "ResourceModule Name duplication name=\"MainDataResource\"");
  // A null store and an empty name are both ignored, so the count stays at four.
  manager_.RegisterStringResource("Z", nullptr, "EN");
  manager_.RegisterStringResource("", module_.Stores()[0].get(), "EN");
  EXPECT_EQ(manager_.Resources().size(), 4u);
}

TEST_F(ManagerTest, LookupIgnoresCaseAndReplacesTheEscape) {
  manager_.RegisterResourceModule(module_);
  manager_.SetLanguage("EN");
  EXPECT_EQ(manager_.GetResourceString("maindataresource", "GLOBAL", "EXITAPP"),
            "Are you sure to exit the system?");  // first of two lines with the key
  // A single string comes back with the escape turned into a real carriage return and line feed.
  EXPECT_EQ(manager_.GetResourceString("MainDataResource", "string resource", "1000"),
            "Reexecute fail!\r\n error message : %s");
  // The section text is raw: the escape stays as four characters, the line without a key is kept,
  // and each line ends in a carriage return and line feed.
  EXPECT_EQ(manager_.GetResourceSectionText("MainDataResource", "string resource"),
            "1000=Reexecute fail!\\r\\n error message : %s\r\nplain line\r\n");
  // A line without an equals sign has no key, so asking for it by its text finds nothing. A
  // missing section or resource gives an empty string in the same way.
  EXPECT_EQ(manager_.GetResourceString("MainDataResource", "string resource", "plain line"), "");
  EXPECT_EQ(manager_.GetResourceString("MainDataResource", "nosection", "1000"), "");
  EXPECT_EQ(manager_.GetResourceString("NoResource", "global", "exitapp"), "");
  EXPECT_EQ(manager_.GetResourceSection("MainDataResource", "nosection"), nullptr);
  manager_.SetLanguage("CN");
  EXPECT_EQ(manager_.GetResourceString("MainDataResource", "global", "exitapp"),
            "\xE7\xA1\xAE\xE5\xAE\x9A\xE9\x80\x80\xE5\x87\xBA");
}

// Both counters append to one shared vector, so it records the order of calls across handlers and
// not just how many there were.
struct Counter {
  void Count() { calls.push_back(id); }
  int id;
  std::vector<int>& calls;
};

TEST_F(ManagerTest, LanguageChangesNotifyHandlersInOrder) {
  std::vector<int> calls;
  Counter a{1, calls}, b{2, calls};
  const auto ha = TLanguageChangeHandler::Bind<&Counter::Count>(&a);
  const auto hb = TLanguageChangeHandler::Bind<&Counter::Count>(&b);
  manager_.AddLanguageChangeHandler(ha);
  manager_.AddLanguageChangeHandler(hb);
  // The same handler may be added twice and is then called twice, which gives 1, 2, 1 below. The
  // empty handler on the next line adds no call.
  manager_.AddLanguageChangeHandler(ha);
  manager_.AddLanguageChangeHandler({});
  // A new manager starts in CN. Setting "cn" differs only in case, so it does not count as a
  // change and nobody is notified.
  EXPECT_EQ(manager_.GetLanguage(), "CN");
  manager_.SetLanguage("cn");
  EXPECT_TRUE(calls.empty());
  manager_.SetLanguage("EN");
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
  manager_.SetLanguage("en");
  EXPECT_EQ(calls.size(), 3u);
  // Removal takes out only the first matching entry: 1, 2, 1 becomes 2, 1. Dropping the last one
  // would leave 1, 2, and dropping both would leave 2.
  manager_.RemoveLanguageChangeHandler(ha);
  calls.clear();
  manager_.SetLanguage("CN");
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
}

// The built-in tables through the process-wide manager.
class BuiltinStringsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitStringResources(); }
  // The manager is shared by the whole process, so a test that switches to FR or CN would
  // otherwise change the texts the next one reads.
  void TearDown() override { StringResourceManager().SetLanguage("EN"); }
};

TEST_F(BuiltinStringsTest, SharedMessageTables) {
  EXPECT_EQ(StringResource(100), "Warning");
  EXPECT_EQ(FormatStringResource(5000, {std::string("T1")}), "Table \"T1\" is duplication");
  EXPECT_EQ(StringResource(10000), " The log file has been saved to \"%s\"");
  EXPECT_EQ(ErrorStateName(0), "");
  EXPECT_EQ(ErrorStateName(2), "SQL has been executed");
  EXPECT_EQ(DataTypeName("rttTimeStamp"), "TimeStamp");
  EXPECT_EQ(GetResourceString("MainDataResource", "global", "Error_PathError"), "Invalid path \"%s\"");
  // One argument is too few for this text, so formatting throws and does not return a half-filled
  // message.
  EXPECT_THROW(FormatStringResource(5001, {std::string("only one")}), EConvertError);
}

TEST_F(BuiltinStringsTest, FileFilters) {
  // A pattern that starts with a dot gets an asterisk in front, so .PNcfg becomes *.PNcfg. A full
  // file name, as in the next check, is used as it is.
  EXPECT_EQ(BuildFileFilter("config", ".PNcfg"), "Configuration file(*.PNcfg)|*.PNcfg|All file(*.*)|*.*");
  EXPECT_EQ(BuildFileFilter("errinfo", "error.errinfo"),
            "Error info file(error.errinfo)|error.errinfo|All file(*.*)|*.*");
  EXPECT_EQ(BuildFileFilter("dump", ".PNdump"), "Data dump file(*.PNdump)|*.PNdump|All file(*.*)|*.*");
  // With no FR texts the whole filter is empty; the part for all files is not returned alone.
  StringResourceManager().SetLanguage("FR");
  EXPECT_EQ(BuildFileFilter("config", ".PNcfg"), "");
}

TEST_F(BuiltinStringsTest, CommonErrorsUseTheTableOnceInstalled) {
  EXPECT_EQ(ThrownMessage([] { RaiseCommonError(1000, 1); }), "Common error,errorcode=1000 position=1");
  EXPECT_EQ(ThrownMessage([] { RaiseCommonErrorFmt(5000, 1, {std::string("T")}); }),
            "Table metadata not found,table name is \"T");
  EXPECT_EQ(ThrownMessage([] { RaiseCommonErrorFmt(4000, 1, {std::string("f")}); }),
            "File not found ,the file name: \r\n \"f\"");
  EXPECT_EQ(ThrownMessage([] { RaiseInvalidValue(true, "rftInteger", "12x"); }),
            "Data error,\"12x\" is not a valid Integer value");
  // The first argument is the condition: false raises nothing, and ThrownMessage then reports "(no
  // error)".
  EXPECT_EQ(ThrownMessage([] { RaiseInvalidValue(false, "rftInteger", "12x"); }), "(no error)");
  StringResourceManager().SetLanguage("CN");
  // Looks only for the inserted name, so the check does not depend on the wording of the Chinese
  // text.
  EXPECT_NE(ThrownMessage([] { RaiseCommonErrorFmt(5000, 1, {std::string("T")}); }).find("\"T"),
            std::string::npos);
  // Without a lookup the message falls back to the code and position, and the two arguments are
  // not shown. The returned pointer must be put back, or later tests would get this fallback too.
  const CommonErrorLookup previous = SetCommonErrorLookup(nullptr);
  EXPECT_EQ(ThrownMessage([] { RaiseCommonErrorFmt(2000, 3, {std::string("a"), std::string("b")}); }),
            "Common error,errorcode=2000 position=3");
  SetCommonErrorLookup(previous);
}

TEST_F(BuiltinStringsTest, HooksWithoutAnInstallationGiveEmptyAndFalse) {
  EXPECT_FALSE(ErrorKindName(1).empty());
  const ErrorKindLookup previous = SetErrorKindLookup(nullptr);
  EXPECT_EQ(ErrorKindName(1), "");
  SetErrorKindLookup(previous);
  // With no dialog hook installed the answer is false. Once one is set, its return value becomes
  // the result, and the reset at the end restores the state this line relies on.
  EXPECT_FALSE(ShowErrorDialog("m", "d"));
  SetErrorDialogHook([](const std::string& m, const std::string&) { return m == "yes"; });
  EXPECT_TRUE(ShowErrorDialog("yes", ""));
  SetErrorDialogHook(nullptr);
}

TEST(IdentifierLengthTest, OnlyOracleLimitsNamesTo30Characters) {
  EXPECT_TRUE(CheckIdentifierLength(2, std::string(30, 'a')));
  EXPECT_FALSE(CheckIdentifierLength(2, std::string(31, 'a')));
  // Each character takes three bytes, so a limit counted in bytes would already refuse the
  // eleventh. One more letter makes 31 characters and fails.
  std::string chinese;
  for (int i = 0; i < 30; ++i) chinese += "\xE4\xB8\xAD";
  EXPECT_TRUE(CheckIdentifierLength(2, chinese));  // 30 characters in 90 bytes
  EXPECT_FALSE(CheckIdentifierLength(2, chinese + "a"));
  for (int kind : {1, 3, 4, 5, 6, 7, 8, 9, 255}) EXPECT_TRUE(CheckIdentifierLength(kind, std::string(200, 'a')));
}

}  // namespace
}  // namespace pellorin
