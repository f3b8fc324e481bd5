/*
 * Checks that failed rows recorded through a TErrTrack come back unchanged from the numbered list
 * files and the text index beside them. A writing run calls BeginTable, then sets the layout
 * pointers, adds errors, and ends with Reset and CloseFile. A second TErrInfoList on the same
 * folder then calls Open, pages through the files and may save repairs. Other tests keep the
 * entries in memory, fetch error codes through the hook, or feed the reader damaged indexes. The
 * last ones cover the folder storage below all this and its check of file names.
 */
#include "data/error_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/data_path.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/test_bytes.h"
#include "uni/connection.h"
#include "uni/error.h"

namespace pellorin {
namespace {

using testing::ThrownMessage;
using uni::TFieldType;

// Copies the bytes of the value in the machine's own byte order, so T has to be a plain type
// without pointers; an int32_t gives a string of 4 bytes.
template <class T>
std::string Raw(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Ties a new, uniquely named folder to the life of the object: the constructor creates it, the
// destructor deletes it with everything inside.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/pellorin-errors-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The caller owns the list and has to keep it alive while rows, a track or groups use it, since
// they are handed a plain pointer.
std::unique_ptr<TDatasetFieldDefList> Defs(std::initializer_list<TDatasetFieldDef> defs) {
  auto list = std::make_unique<TDatasetFieldDefList>();
  for (const TDatasetFieldDef& def : defs) list->Add(def);
  return list;
}

// A failed row of the tables of these tests: ID = number, NAME = "name <number>" (NULL for
// every seventh).
TReadDataRecord_Hash Row(const TDatasetFieldDefList& defs, int number) {
  // Fields are addressed by position, so the definitions need an integer first and a wide string
  // second. For a multiple of seven, field 1 is left as the new record has it, which the tests
  // read back as NULL.
  TReadDataRecord_Hash record(&defs);
  record.GetField(0).Null = false;
  record.GetField(0).Data = Raw<int32_t>(number);
  if (number % 7 != 0) {
    record.GetField(1).Null = false;
    // Wide string fields hold UTF-16 little-endian bytes, so "name 1" is stored as 12 bytes.
    record.GetField(1).Data = Utf8ToUtf16LeBytes("name " + std::to_string(number));
  }
  return record;
}

// Reads one list file directly, without the index and without paging, so a test can look at the
// content of a single file.
void LoadListFile(const std::string& path, TErrInfoList& list) {
  TFileStream file(path, TFileStream::Mode::kOpenRead);
  TValueReader reader(file);
  list.loadFromStream(reader, false);
}

// A run that records 650 failed rows: table Orders (entries 1-400), then table Items (401-650),
// each with its own layout, which is freed when the table is done.
class ErrorRunTest : public ::testing::Test {
 protected:
  // The number runs on across both tables: with the default counts, Items starts at 401. A count
  // of 0 still begins and resets the table but adds no entry.
  void WriteRun(TErrInfoList& list, int ordersCount = 400, int itemsCount = 250) {
    TErrTrack& track = *list.Track;
    track.Guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    track.ConfigFileName = "/home/u/setup.PNcfg";
    // The kind is appended after a slash, so a test can check message and kind in one comparison,
    // as in "error 401/1".
    track.OnError = [this](std::string_view message, int kind) { logged_.push_back(std::string(message) + "/" + std::to_string(kind)); };
    int number = 0;
    for (const auto& [table, count] : {std::pair{"Orders", ordersCount}, std::pair{"Items", itemsCount}}) {
      auto defs = Defs({{"ID", static_cast<uint8_t>(TFieldType::ftInteger), true},
                        {std::string(table) + "_NAME", static_cast<uint8_t>(TFieldType::ftWideString), false}});
      TFieldMetadataList metadata;
      auto field = std::make_unique<TFieldMetadata>();
      field->FieldName = "ID";
      field->TypeName = "INTEGER";
      metadata.Add(std::move(field));
      // BeginTable comes before the pointers are set, because it drops the layout of the previous
      // table; EntriesWithoutRecords depends on that.
      track.BeginTable(table, AsciiUpperCase(table));
      track.FieldDefs = defs.get();
      track.Metadata = &metadata;
      // One name pair per CRLF line; after loading, the group shows them as a list of strings such
      // as "NAME=Orders_NAME".
      track.FieldMappingText = "ID=ID\r\nNAME=" + std::string(table) + "_NAME\r\n";
      for (int i = 0; i < count; ++i) {
        ++number;
        const TReadDataRecord_Hash row = Row(*defs, number);
        track.AddError("error " + std::to_string(number), "insert into " + std::string(table), 19, 8, &row,
                       kErrInsertRecord);
        // Entry 300 fills the first file: it is closed at once, and the index on disk already
        // carries the new sum before the run ends. The 24 characters compared are 14 for the first
        // line with its CRLF and 10 for "FileCount=".
        if (number == 300) {
          EXPECT_FALSE(track.FileOpen());
          EXPECT_EQ(ReadFileBytes(folder_.File("error/error.errinfo")).substr(0, 24), "SumCount=300\r\nFileCount=");
        }
      }
      // The track holds plain pointers to defs and metadata, which both die at the end of this
      // loop pass, so it has to let go of them first.
      track.Reset();
    }
    // Ends the last file, which is normally not full: after 650 entries it holds 50.
    track.CloseFile();
  }

  // Declared before storage_, which is built from its path; the reverse order of destruction then
  // deletes the folder after the storage is gone.
  TempFolder folder_;
  TFilePathDBDumpData storage_{folder_.Path()};
  std::vector<std::string> logged_;
};

// With 300 entries to a file, 650 entries split into 300, 300 and 50.
TEST_F(ErrorRunTest, SixHundredFiftyEntriesGiveThreeFilesAndTheIndex) {
  {
    TErrInfoList list(&storage_);
    WriteRun(list);
    EXPECT_EQ(list.Track->SumCount, 650);
    EXPECT_EQ(list.GetErrorCount(), 0);  // written to files, not kept
  }
  // The whole text is compared, so the order of the keys counts too: FileItem1 stands before Guid,
  // while the later items follow ConfigFileName.
  EXPECT_EQ(ReadFileBytes(folder_.File("error/error.errinfo")),
            "SumCount=650\r\nFileCount=3\r\nFileItem1=error.errlist\r\n"
            "Guid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\r\nConfigFileName=/home/u/setup.PNcfg\r\n"
            "FileItem2=error1.errlist\r\nFileItem3=error2.errlist\r\n");
  EXPECT_FALSE(FileExists(folder_.File("error/error3.errlist")));
  ASSERT_EQ(logged_.size(), 650u);
  // The vector counts from 0, so element 400 is entry 401, the first one of table Items.
  EXPECT_EQ(logged_[400], "error 401/1");

  // The last index marks the end of the range reserved for a file, not its last entry: the third
  // file reports 900, which is 601 + 299, though it stops at 650.
  const struct {
    const char* file;
    int first, last, count;
    TStrings groups;
  } files[] = {
      {"error.errlist", 1, 300, 300, {"Orders"}},
      {"error1.errlist", 301, 600, 300, {"Orders", "Items"}},
      {"error2.errlist", 601, 900, 50, {"Orders", "Items"}},
  };
  for (const auto& f : files) {
    // A list without storage is enough here, since LoadListFile supplies the stream itself.
    TErrInfoList list(nullptr);
    LoadListFile(folder_.File(std::string("error/") + f.file), list);
    EXPECT_EQ(list.FirstIndex, f.first) << f.file;
    EXPECT_EQ(list.LastIndex, f.last) << f.file;
    ASSERT_EQ(list.GetErrorCount(), f.count) << f.file;
    // Groups of earlier tables are carried into later files: error2.errlist holds just Items
    // entries, yet lists Orders as group 0.
    TStrings groups;
    for (const auto& g : list.Groups) groups.push_back(g->GroupName);
    EXPECT_EQ(groups, f.groups) << f.file;
    EXPECT_EQ(list.GetGroup(0).DestTableName, "ORDERS");
    EXPECT_EQ(list.GetGroup(0).FieldMapping, (TStrings{"ID=ID", "NAME=Orders_NAME"}));
    for (int i = 0; i < f.count; ++i) {
      // In the second file, i = 99 gives 301 + 99 = 400, the last Orders entry, and i = 100 gives
      // the first Items entry.
      const int number = f.first + i;
      const TErrInfo& e = list.GetError(i);
      ASSERT_EQ(e.ErrorMessage, "error " + std::to_string(number));
      EXPECT_EQ(e.Group->GroupName, number <= 400 ? "Orders" : "Items");
      EXPECT_EQ(e.ErrorCode, 19);
      EXPECT_EQ(e.DBType, 8);
      ASSERT_NE(e.Record, nullptr);
      EXPECT_EQ(e.Record->GetField(0).GetAsInteger(), number);
      EXPECT_EQ(e.Record->GetField(1).IsNull(), number % 7 == 0);
      if (number % 7 != 0) {
        EXPECT_EQ(e.Record->GetField(1).GetAsString(), "name " + std::to_string(number));
      }
    }
  }
}

// The writing list is destroyed before the viewer opens the folder, so the viewer depends on
// nothing but the files.
TEST_F(ErrorRunTest, ViewerPagesThroughTheFiles) {
  {
    TErrInfoList list(&storage_);
    WriteRun(list);
  }
  TErrInfoList viewer(&storage_);
  TErrTrack& track = *viewer.Track;
  track.Open();
  EXPECT_EQ(track.SumCount, 650);
  EXPECT_EQ(track.FileCount, 3);
  EXPECT_EQ(track.Guid, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  EXPECT_EQ(track.ConfigFileName, "/home/u/setup.PNcfg");
  EXPECT_EQ(track.CurrentFile, 1);
  EXPECT_EQ(viewer.FirstIndex, 1);
  // The table of steps keeps references to these four objects, so they are declared before it and
  // outlive it.
  const std::function<void()> next = [&] { track.Next(); }, prior = [&] { track.Prior(); },
                              first = [&] { track.First(); }, last = [&] { track.Last(); };
  // Steps past either end stay where they are: next on file 3 keeps 3, prior on file 1 keeps 1.
  // The first index follows from the file number as (file - 1) * 300 + 1, so file 3 starts at 601.
  const struct {
    const char* label;
    const std::function<void()>& step;
    int file, first;
  } steps[] = {
      {"next", next, 2, 301},   {"next", next, 3, 601},   {"next again", next, 3, 601}, {"last", last, 3, 601},
      {"first", first, 1, 1},   {"prior", prior, 1, 1},   {"next", next, 2, 301},       {"prior", prior, 1, 1},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].step();
    EXPECT_EQ(track.CurrentFile, steps[i].file) << i << " " << steps[i].label;
    EXPECT_EQ(viewer.FirstIndex, steps[i].first) << i << " " << steps[i].label;
  }
  // The walk ends on file 1, so the list holds the 300 entries of that file and not all 650.
  EXPECT_EQ(viewer.GetErrorCount(), 300);
}

// Repairs are written back into the file being shown and survive a new opening.
TEST_F(ErrorRunTest, SaveCurrentFileKeepsRepairs) {
  {
    TErrInfoList list(&storage_);
    // Ten entries fit into one file, so the file shown by Open is the one that SaveCurrentFile has
    // to rewrite.
    WriteRun(list, 10, 0);
  }
  const std::string before = ReadFileBytes(folder_.File("error/error.errlist"));
  {
    TErrInfoList viewer(&storage_);
    viewer.Track->Open();
    TErrInfo& first = viewer.GetError(0);
    // The edited row has ID 100 while entry 0 was recorded with ID 1. The later check for ID 1
    // shows that marking the entry keeps the recorded row and does not store the edited one.
    const TReadDataRecord_Hash edited = Row(*first.Group->FieldDefs, 100);
    first.MarkReexecuted(edited);
    viewer.GetError(1).MarkSQLExecuted("insert into Orders values (2, 'x')");
    viewer.Track->SaveCurrentFile();
    // The entry is fetched again instead of using the reference taken earlier, because saving
    // fills the list anew from the file.
    EXPECT_EQ(viewer.GetError(0).ErrorState, kErrStateReexecuted);  // shown again from the file
  }
  TErrInfoList again(&storage_);
  again.Track->Open();
  ASSERT_EQ(again.GetErrorCount(), 10);
  EXPECT_EQ(again.GetError(0).ErrorState, kErrStateReexecuted);
  EXPECT_EQ(again.GetError(0).Record->GetField(0).GetAsInteger(), 1);
  EXPECT_EQ(again.GetError(1).ErrorState, kErrStateSqlExecuted);
  EXPECT_EQ(again.GetError(1).ExecutedSQL, "insert into Orders values (2, 'x')");
  EXPECT_EQ(again.GetError(2).ErrorState, kErrStateNone);
  EXPECT_EQ(again.GetGroup(0).GetErrorCount(), 10);
  EXPECT_NE(ReadFileBytes(folder_.File("error/error.errlist")), before);
  // Saving must leave no partly written companion file behind.
  EXPECT_FALSE(FileExists(folder_.File("error/error.errlist.part")));
}

// Beginning and closing a table creates nothing on disk, not even the error folder; that waits for
// an error to be added.
TEST_F(ErrorRunTest, RunWithoutErrorsLeavesNoFiles) {
  {
    TErrInfoList list(&storage_);
    list.Track->BeginTable("Orders", "ORDERS");
    list.Track->CloseFile();
  }
  EXPECT_FALSE(DirectoryExists(folder_.File("error")));
}

// Entries without a record, and entries of a table without a layout, are written without one.
TEST_F(ErrorRunTest, EntriesWithoutRecords) {
  const auto defs = Defs({{"ID", static_cast<uint8_t>(TFieldType::ftInteger), true},
                          {"NAME", static_cast<uint8_t>(TFieldType::ftWideString), false}});
  const TReadDataRecord_Hash row = Row(*defs, 1);
  {
    TErrInfoList list(&storage_);
    TErrTrack& track = *list.Track;
    // Added before the first BeginTable, this entry lands in a group with an empty name.
    track.AddErrorNoRecord("cannot connect", "", 2003, 1, kErrConnectDatabase);
    track.BeginTable("Orders", "");
    track.FieldDefs = defs.get();
    // The layout is set here, but the call passes no row, so the entry stays without a record
    // while its group still stores the layout.
    track.AddErrorNoRecord("create failed", "create table ORDERS", 1050, 1, kErrCreateTable);
    track.BeginTable("Lines", "LINES");
    // A row is passed, but BeginTable has just cleared the layout, and without one the record is
    // dropped.
    track.AddError("no layout", "", -1, 1, &row, kErrInsertRecord);
    EXPECT_EQ(track.LastError->Record, nullptr);
  }
  // The writing list went out of scope without a call of CloseFile, and its entries can be read
  // all the same.
  TErrInfoList viewer(&storage_);
  viewer.Track->Open();
  ASSERT_EQ(viewer.GetErrorCount(), 3);
  // The display name is the destination table name, and falls back to the group name when that is
  // empty: "Orders" with "" shows "Orders", "Lines" with "LINES" shows "LINES".
  const struct {
    const char* message;
    const char* group;
    const char* display;
    int kind, code;
  } expected[] = {
      {"cannot connect", "", "", kErrConnectDatabase, 2003},
      {"create failed", "Orders", "Orders", kErrCreateTable, 1050},
      {"no layout", "Lines", "LINES", kErrInsertRecord, -1},
  };
  for (int i = 0; i < 3; ++i) {
    const TErrInfo& e = viewer.GetError(i);
    EXPECT_EQ(e.ErrorMessage, expected[i].message);
    ASSERT_NE(e.Group, nullptr);
    EXPECT_EQ(e.Group->GroupName, expected[i].group);
    EXPECT_EQ(e.Group->GetDisplayName(), expected[i].display);
    EXPECT_EQ(e.ErrorType, expected[i].kind);
    EXPECT_EQ(e.ErrorCode, expected[i].code);
    EXPECT_EQ(e.Record, nullptr);
  }
  EXPECT_NE(viewer.GetGroup(1).FieldDefs, nullptr);
  EXPECT_EQ(viewer.GetGroup(2).FieldDefs, nullptr);
}

// The error viewer's re-execution: nothing is written, entries and groups stay in the list.
TEST(ErrorTrackTest, InMemoryMode) {
  const auto defs = Defs({{"ID", static_cast<uint8_t>(TFieldType::ftInteger), true},
                          {"NAME", static_cast<uint8_t>(TFieldType::ftWideString), false}});
  TFieldMetadataList metadata;
  TErrInfoList list(nullptr);
  TErrTrack& track = *list.Track;
  track.WriteToFiles = false;
  int calls = 0;
  // Adds up the kinds, so the sum at the end shows that the handler ran for both entries.
  track.OnError = [&](std::string_view, int kind) { calls += kind; };
  track.BeginTable("Orders", "ORDERS");
  track.FieldDefs = defs.get();
  track.Metadata = &metadata;
  {
    const TReadDataRecord_Hash row = Row(*defs, 3);
    track.AddError("duplicate key", "insert", 1062, 1, &row, kErrInsertRecord);
  }
  track.AddErrorNoRecord("drop failed", "drop", 1051, 1, kErrDropTable);
  ASSERT_EQ(list.GetErrorCount(), 2);
  ASSERT_EQ(list.GetGroupCount(), 1);
  const TErrGroup& group = list.GetGroup(0);
  EXPECT_EQ(group.DestTableName, "ORDERS");
  // The group points at the caller's layout and metadata and does not own them. Both are declared
  // before the list here, so they outlive its groups.
  EXPECT_EQ(group.FieldDefs, defs.get());
  EXPECT_EQ(group.Metadata, &metadata);
  EXPECT_FALSE(group.OwnsDefs);
  EXPECT_EQ(group.GetErrorCount(), 2);
  EXPECT_EQ(track.LastError, &list.GetError(1));
  EXPECT_EQ(list.GetError(0).Record->GetField(1).GetAsString(), "name 3");  // a copy, the row is gone
  EXPECT_EQ(list.GetError(0).ErrorCode, 1062);
  EXPECT_EQ(calls, kErrInsertRecord + kErrDropTable);
  // SumCount covers entries written to files, so it stays 0 although the list holds two.
  EXPECT_EQ(track.SumCount, 0);
  EXPECT_FALSE(track.FileOpen());
}

// The pointer form of dynamic_cast gives null for an exception of another type, which then yields
// -1, the value for "no code".
int NativeCodeOf(const std::exception& e) {
  const auto* database = dynamic_cast<const uni::EDatabaseError*>(&e);
  return database != nullptr ? database->NativeCode() : -1;
}

TEST(ErrorTrackTest, ExceptionsGiveTheirCodeThroughTheHook) {
  TErrInfoList list(nullptr);
  list.Track->WriteToFiles = false;
  const uni::EDatabaseError database("SQLite", 2067, "23000", "UNIQUE constraint failed: t.id", "insert");
  const std::runtime_error other("bad value");
  // The hook belongs to no list or track, so the test keeps the previous one and puts it back for
  // the tests that follow. With a null hook even a database error is recorded with code -1.
  const TErrorCodeHook previous = SetErrorCodeHook(nullptr);
  EXPECT_EQ(list.Track->AddExceptionNoRecord(database, "", 8, kErrInsertRecord)->ErrorCode, -1);
  SetErrorCodeHook(NativeCodeOf);
  const TErrInfo* e = list.Track->AddExceptionNoRecord(database, "insert", 8, kErrInsertRecord);
  EXPECT_EQ(e->ErrorCode, 2067);
  EXPECT_EQ(e->ErrorMessage, "UNIQUE constraint failed: t.id");
  // The hook is set, but a runtime_error carries no native code, so the entry gets -1.
  EXPECT_EQ(list.Track->AddException(other, "", 8, nullptr, kErrSetSqlParameter)->ErrorCode, -1);
  SetErrorCodeHook(previous);
}

// A row that a real database refused, recorded from the live query record that read it.
TEST_F(ErrorRunTest, LiveRecordOfARefusedRow) {
  uni::TConnection connection({"SQLite", "", "", "", folder_.File("d.db"), 0, {"SQLite.ForceCreateDatabase=True"}});
  connection.Connect();
  const auto exec = [&](const std::string& sql) {
    uni::TQuery q(connection);
    q.SetSQL(sql);
    q.Execute();
  };
  exec("CREATE TABLE src (id INTEGER, name VARCHAR(20), amount DECIMAL(10,2))");
  exec("CREATE TABLE dst (id INTEGER PRIMARY KEY, name VARCHAR(20), amount DECIMAL(10,2))");
  // Both source rows have id 1 and dst has id as its primary key, so the first copy succeeds and
  // the second is refused. The refused row is the one with values in all three fields.
  exec("INSERT INTO src VALUES (1, NULL, NULL), (1, 'caf\xC3\xA9', 12.5)");
  auto query = std::make_unique<uni::TQuery>(connection);
  query->SetSQL("SELECT id, name, amount FROM src");
  query->Open();
  // Metadata and definitions are taken from the open query before it is moved into the live record
  // below; afterwards the query pointer is empty.
  auto metadata = TFieldMetadataList::CreateFromQuery(*query, {});
  TDatasetFieldDefList defs;
  defs.LoadFromQuery(*query);
  TReadDataRecord_DataSet live(std::move(query), std::move(metadata));
  const TErrorCodeHook previous = SetErrorCodeHook(NativeCodeOf);
  {
    TErrInfoList list(&storage_);
    list.Track->BeginTable("src", "dst");
    list.Track->FieldDefs = &defs;
    for (; !live.DataSet().Eof(); live.DataSet().Next()) {
      try {
        // Inserting the id alone is enough to break the key; the other two fields reach the error
        // file through the live record.
        exec("INSERT INTO dst (id) VALUES (" + std::to_string(live.GetField(0).GetAsInteger()) + ")");
      } catch (const uni::EDatabaseError& e) {
        list.Track->AddException(e, "INSERT INTO dst", 8, &live, kErrInsertRecord);
      }
    }
  }
  SetErrorCodeHook(previous);
  TErrInfoList viewer(&storage_);
  viewer.Track->Open();
  ASSERT_EQ(viewer.GetErrorCount(), 1);
  const TErrInfo& e = viewer.GetError(0);
  // Checks just that the hook supplied a code; the number itself is left to the database.
  EXPECT_NE(e.ErrorCode, -1);
  ASSERT_NE(e.Record, nullptr);
  EXPECT_EQ(e.Record->GetField(0).GetAsInteger(), 1);
  EXPECT_EQ(e.Record->GetField(1).GetAsString(), "caf\xC3\xA9");
  EXPECT_EQ(e.Record->GetField(2).GetAsFloat(), 12.5);
}

// What Open, ShowFile and SaveCurrentFile do with a missing or hostile index.
TEST(ErrorTrackTest, MissingAndHostileIndexes) {
  TempFolder folder;
  TFilePathDBDumpData storage(folder.Path());
  // The folder "sub" lets one case name a directory as an error file, which has to be reported as
  // not found.
  std::filesystem::create_directories(folder.File("error/sub"));
  WriteFileBytes(folder.File("error/damaged.errlist"), "\x03\xB5\x07\x52\xB3");
  // This file really exists, so the refusals below come from the check of the name and not from a
  // missing file.
  WriteFileBytes(folder.File("outside.errlist"), "");
  // Backslashes count as separators, so "sub\..\..\outside.errlist" goes down one level and up
  // two, and is refused. The last case opens without an error: a sum that is no number reads as 0,
  // and no file is named.
  const struct {
    const char* index;  // nullptr: no index file
    std::string message;
  } cases[] = {
      {nullptr, "File[\"error/error.errinfo\"] not found!"},
      {"FileCount=1\r\nFileItem1=../outside.errlist\r\n",
       "The index names the error file \"../outside.errlist\", which lies outside the error folder"},
      {"FileItem1=/etc/passwd\r\n", "The index names the error file \"/etc/passwd\", which lies outside the error folder"},
      {"FileItem1=sub\\..\\..\\outside.errlist\r\n",
       "The index names the error file \"sub\\..\\..\\outside.errlist\", which lies outside the error folder"},
      {"FileItem1=C:\\x.errlist\r\n", "The index names the error file \"C:\\x.errlist\", which lies outside the error folder"},
      {"FileItem1=missing.errlist\r\n", "File[\"error/missing.errlist\"] not found!"},
      {"FileItem1=sub\r\n", "File[\"error/sub\"] not found!"},
      {"FileItem1=damaged.errlist\r\n", "Stream read error"},
      {"SumCount=x\r\nFileCount=2\r\n", "(no error)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(folder.File("error/error.errinfo"));
    if (c.index != nullptr) WriteFileBytes(folder.File("error/error.errinfo"), c.index);
    TErrInfoList list(&storage);
    EXPECT_EQ(ThrownMessage([&] { list.Track->Open(); }), c.message) << (c.index ? c.index : "no index");
    EXPECT_EQ(list.Track->SumCount, 0);
  }
  // The storage can be built on a folder that does not exist; the error comes when Open first
  // needs it.
  TFilePathDBDumpData gone(folder.File("gone"));
  TErrInfoList list(&gone);
  EXPECT_EQ(ThrownMessage([&] { list.Track->Open(); }), "Invalid path \"" + folder.File("gone") + "/\"");
}

TEST(DumpFolderTest, CreateOpenAndCheck) {
  TempFolder folder;
  const TFilePathDBDumpData storage(folder.Path());
  EXPECT_EQ(storage.GetFolder(), folder.Path() + "/");
  EXPECT_EQ(storage.FilePath("ExportData\\Metadata", "a\\b.metadata"), folder.Path() + "/ExportData/Metadata/a/b.metadata");
  // When the storage folder exists, a missing file is an ordinary result: OpenFile returns null
  // and does not throw.
  EXPECT_EQ(storage.OpenFile("error", "x"), nullptr);
  EXPECT_FALSE(storage.FileExists("error", "x"));
  // The second text is shorter than the first, so any remainder of the old content would show up
  // in the comparison below.
  for (const char* content : {"first version", "second"}) {
    auto file = storage.CreateFile("ExportData/Metadata", "t.metadata");
    file->WriteBuffer(content, std::strlen(content));
  }
  EXPECT_TRUE(storage.FileExists("ExportData\\Metadata", "t.metadata"));
  EXPECT_EQ(ReadFileBytes(folder.File("ExportData/Metadata/t.metadata")), "second");
  ASSERT_NE(storage.OpenFile("ExportData", "Metadata/t.metadata"), nullptr);

  TFilePathDBDumpData moved(folder.Path());
  // SetFolder throws but keeps the new path, which is why the next OpenFile complains about the
  // same missing folder. A later SetFolder with an existing folder makes the object usable again.
  EXPECT_EQ(ThrownMessage([&] { moved.SetFolder(folder.File("none")); }), "Invalid path \"" + folder.File("none/") + "\"");
  EXPECT_EQ(ThrownMessage([&] { moved.OpenFile("error", "x"); }), "Invalid path \"" + folder.File("none/") + "\"");
  moved.SetFolder(folder.File("ExportData"));
  EXPECT_TRUE(moved.FileExists("Metadata", "t.metadata"));

  // Without an argument, the storage picks a folder of its own below Export in the data path.
  const TFilePathDBDumpData run;
  EXPECT_TRUE(run.GetFolder().starts_with(DataPath() + "Export/")) << run.GetFolder();
  EXPECT_TRUE(run.GetFolder().ends_with("/"));
}

// Only a whole ".." part climbs, so "a..b" and "..x" pass. "a/../../x" ends one level above the
// folder, and "a\.." names the folder itself, so both are refused, as are rooted names, drive
// letters and blank names.
TEST(DumpFolderTest, NamesInsideTheFolder) {
  for (const char* name : {"error.errlist", "sub/x", "sub\\x", "a..b", "..x", "./x"}) {
    EXPECT_TRUE(IsNameInsideFolder(name)) << name;
  }
  for (const char* name : {"", " ", "..", "../x", "a/../../x", "a\\..", "/x", "\\x", "C:x", "c:\\x"}) {
    EXPECT_FALSE(IsNameInsideFolder(name)) << name;
  }
}

}  // namespace
}  // namespace pellorin
