/*
 * Checks the table text parser on small inputs, then the tables built into the program. The parser
 * cases fill a local store, while the others go through BuiltinDataModule and BuiltinStore and so
 * share one set of parsed modules. Beyond loading, they hold the table contents to what other code
 * relies on: the default options, the named sections, and matching English and Chinese resources.
 */
#include "store/data_module.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/exception.h"

namespace pellorin {
namespace {

TEST(TableTextTest, SectionsLinesAndComments) {
  TLumStringsComponet store("T");
  // The text mixes both line endings and yields three sections. One leading character is removed
  // from a text line, so "| leading blank" keeps its blank, a lone "|" becomes an empty line, and
  // "|a=b|c" keeps its second bar. The truly empty line adds nothing.
  LoadTableText("# comment\n@ first one\n| leading blank\n|\n|a=b|c\n\n@ empty\n@ last\r\n|x\r\n", store);
  ASSERT_EQ(store.GetSectionCount(), 3);
  EXPECT_EQ(store.GetSectionName(0), "first one");
  EXPECT_EQ(store.GetItem(0).Lines, (TStrings{" leading blank", "", "a=b|c"}));
  EXPECT_TRUE(store.GetItem(1).Lines.empty());
  EXPECT_EQ(store.GetItem(2).Lines, (TStrings{"x"}));
}

TEST(TableTextTest, AnythingElseIsAnError) {
  // In order: text before a section exists, a line without a mark, a section mark that is not in
  // the first column, and a mark without the blank and name. Blanks before a mark are not trimmed,
  // which is why the third fails.
  for (const char* text : {"|before any section\n", "@ s\nplain\n", "@ s\n @ indented\n", "@\n"}) {
    TLumStringsComponet store("T");
    EXPECT_THROW(LoadTableText(text, store), Exception) << text;
  }
}

TEST(BuiltinTablesTest, EveryModuleLoads) {
  for (const char* module : {"MainDataModule", "UniDAC_DataModule", "ResourceEN", "ResourceCN"}) {
    const TDataModule* m = BuiltinDataModule(module);
    // Stops at a missing module, because the next line dereferences the pointer.
    ASSERT_NE(m, nullptr) << module;
    EXPECT_FALSE(m->Stores().empty());
  }
  EXPECT_EQ(BuiltinDataModule("nosuch"), nullptr);
}

TEST(BuiltinTablesTest, DefaultGlobalOptionsInOrder) {
  // FindSection is called on the result directly, so a missing "GlobalOption" store would crash
  // here instead of failing an expectation.
  const TStrings* defaults = BuiltinStore("MainDataModule", "GlobalOption")->FindSection("DefaultGlobalOption");
  ASSERT_NE(defaults, nullptr);
  // The whole list is compared, including order and the repeated "AutoChangeFieldNotNull" line:
  // the parser keeps duplicates, and removing one from the table fails this test.
  const TStrings expected = {
      "BlankStrIsNull=True",     "SameTableName=True",       "SameFieldName=True",
      "SelectFields=False",      "AutoChangeFieldNotNull=True", "AutoChangeFieldNotNull=True",
      "ExportTableRecordCount=-1", "RunNow=True",            "QuoteFieldName=True",
      "UppercaseFieldName=True", "ClearSourceTable=False",   "DropDestTable=False",
      "ClearDestTable=False",    "TimeSuffix=False",         "ShowWebMessage=True",
      "ExtendField=True"};
  EXPECT_EQ(*defaults, expected);
}

TEST(BuiltinTablesTest, SectionsTheProgramReadsArePresent) {
  // Lists sections by module and store that must exist; extra sections in a store do not fail.
  // When a section is renamed in a table, its entry here has to follow.
  const struct {
    const char* module;
    const char* store;
    std::vector<const char*> sections;
  } cases[] = {
      {"ResourceEN", "MainDataResource_EN",
       {"global", "common error", "string resource", "fileext", "DataTypeName", "errorstate",
        "MainForm", "RadioGroup_Operation", "Welecome", "TestExport_Frame", "ErrorListViewForm",
        "From_EditSQLAndRun", "From_ErrorDialog", "ErrorDataType", "SelectSQLForm",
        "SelectTableNameForm", "SelectFieldsForm", "Form_LoginDB", "Form_Config", "Form_CmdCreater"}},
      {"ResourceEN", "CopyConvertUIResource_EN",
       {"SelectSourceTables_Frame", "matchDestTablesFrame", "MatchField_Form", "CopyConvertOptionFrame",
        "ComboBox_RunType", "ComboBox_RunType_Description", "global", "logs", "execConvert",
        "execExport", "execImport"}},
      {"ResourceEN", "UniDAC_DBTypeDescription_EN",
       {"MySQL", "Oracle", "DB2", "Access", "MSSQL", "PostgreSQL", "Firebird", "SQLite", "Excel"}},
      {"UniDAC_DataModule", "UniDAC_Resource",
       {"DataTypeMapping", "Default_MySQL", "Default_Oracle", "Default_MSSQL", "Default_PostgreSQL",
        "Default_Access"}},
      {"MainDataModule", "getMetaData", {"fieldList_MySQL", "fieldList_MSSQL"}},
      {"MainDataModule", "changeFieldNotNull", {"Oracle", "MySQL", "Access", "MSSQL"}},
  };
  for (const auto& c : cases) {
    const TLumStringsComponet* store = BuiltinStore(c.module, c.store);
    ASSERT_NE(store, nullptr) << c.store;
    for (const char* section : c.sections) {
      EXPECT_NE(store->FindSection(section), nullptr) << c.store << " / " << section;
    }
  }
}

// Every text of the Chinese tables fills the same placeholders, in the same order, as the English
// one, so a switched language never breaks a message.
TEST(BuiltinTablesTest, LanguagesHaveTheSameKeysAndPlaceholders) {
  // Compares the modules in step: the same number of stores, stores paired by name, sections
  // paired by index, and keys in the same order. A section or key added to one language must be
  // added to the other at the same place.
  const TDataModule* en = BuiltinDataModule("ResourceEN");
  const TDataModule* cn = BuiltinDataModule("ResourceCN");
  ASSERT_EQ(en->Stores().size(), cn->Stores().size());
  // Matches a percent sign, optional flags, width and precision, then a type letter. A doubled
  // percent sign matches too, so literal percent signs must also agree.
  const std::regex placeholder("%[-0-9.]*[sdufgxe%]");
  // Joins the placeholders in order of appearance and drops the text between them: "%d of %s"
  // gives "%d%s". Swapping two placeholders of different types in a translation is therefore an
  // error.
  const auto placeholders = [&](const std::string& text) {
    std::string found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
      found += it->str();
    }
    return found;
  };
  for (const auto& enStore : en->Stores()) {
    std::string name = enStore->ComponentName();
    // The last two characters are the language code, so "MainDataResource_EN" is looked up as
    // "MainDataResource_CN". A store name without such an ending would be mangled and not found.
    name.replace(name.size() - 2, 2, "CN");
    const TLumStringsComponet* cnStore = cn->FindStore(name);
    ASSERT_NE(cnStore, nullptr) << name;
    ASSERT_EQ(enStore->GetSectionCount(), cnStore->GetSectionCount()) << name;
    for (int i = 0; i < enStore->GetSectionCount(); ++i) {
      const TLumStringList& a = enStore->GetItem(i);
      const TLumStringList& b = cnStore->GetItem(i);
      EXPECT_EQ(a.Name, b.Name);
      // Has to hold before the values are compared, since the loop takes its keys from the English
      // section alone.
      ASSERT_EQ(NamesOf(a.Lines), NamesOf(b.Lines)) << name << " / " << a.Name;
      for (const std::string& key : NamesOf(a.Lines)) {
        EXPECT_EQ(placeholders(GetValue(a.Lines, key)), placeholders(GetValue(b.Lines, key)))
            << name << " / " << a.Name << " / " << key;
      }
    }
  }
}

}  // namespace
}  // namespace pellorin
