#ifndef PELLORIN_DATA_ERROR_INFO_H_
#define PELLORIN_DATA_ERROR_INFO_H_

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/dump_folder.h"
#include "data/metadata.h"
#include "data/record.h"
#include "platform/guid.h"
#include "store/string_utils.h"
#include "store/tagged_value.h"

// The error model: every failure of a run (a row that was not inserted, a table that was not
// created, a connection that failed) becomes an entry (TErrInfo); entries are grouped by source
// table (TErrGroup) in a list (TErrInfoList) whose tracker (TErrTrack) streams them to the error
// files of the run's folder as they occur and reads them back for viewing. The byte forms of
// entries, groups and lists and the index file are described in docs/formats.md, "Error files".
//
// Threads: a list, its groups, entries and tracker are used by one thread at a time.
// Errors: readers throw EStreamError (or the version error of store/object_frame.h) with the
// texts of docs/formats.md; an object keeps what it read before the failure.
namespace pellorin {

class IDBConvert;
class TErrGroup;
class TErrInfoList;
class TErrTrack;

// Error kinds (ErrorType); their display texts are ErrorKindName(kind), text/string_resource.h.
enum TErrorKind : int32_t {
  kErrInsertRecord = 1,
  kErrReadData = 2,
  kErrReadMetadata = 3,
  kErrCreateTable = 4,
  kErrConvertPrimaryKey = 5,
  kErrSetSqlParameter = 6,
  kErrDropTable = 7,
  kErrDeleteData = 8,
  kErrConnectDatabase = 9,
  kErrInitializing = 10,
  kErrGenerateDump = 11,
  kErrCreateIndex = 12,
};

// Error states (ErrorState); display texts are ErrorStateName(state).
constexpr int32_t kErrStateNone = 0;
constexpr int32_t kErrStateReexecuted = 1;
constexpr int32_t kErrStateSqlExecuted = 2;

// The database kind of an entry for a failed field type conversion.
constexpr int32_t kDBTypeFieldConversion = 10000;

// Entries per error list file.
constexpr int32_t kErrorsPerFile = 300;
// Buffer of the value writers and readers of error list files.
constexpr size_t kErrorFileBufferSize = 80 * 1024;

// The error-code hook: the database's native error code of an exception, -1 for any other
// exception. The database access layer installs it at start-up (uni::EDatabaseError carries
// NativeCode()); without it every code is -1. Set it before runs start; it is read without lock.
using TErrorCodeHook = int (*)(const std::exception& exception);
// Installs the hook (nullptr uninstalls it); returns the previous one.
TErrorCodeHook SetErrorCodeHook(TErrorCodeHook hook);
int ErrorCodeOfException(const std::exception& exception);

// The error viewer's hook: opens the viewer on a list and the converter that produced it (may
// be null). The viewer installs it at start-up; without it ShowErrors does nothing.
using TShowErrorsHook = void (*)(TErrInfoList& list, IDBConvert* converter);
// Installs the hook (nullptr uninstalls it); returns the previous one.
TShowErrorsHook SetShowErrorsHook(TShowErrorsHook hook);
void ShowErrors(TErrInfoList& list, IDBConvert* converter);

// Finds the group an entry read from a stream belongs to, by name; nullptr when there is none.
using TGroupFinder = std::function<TErrGroup*(std::string_view name)>;

// A detached copy of a record over the given definitions (which must outlive the copy): the
// record form written and read back when the record's layout is that of the definitions, else
// the values taken by field name (TReadDataRecord_Hash::AssignFrom). nullptr without record or
// definitions. Capture errors of the record's fields propagate.
std::unique_ptr<TReadDataRecord_Hash> DetachedRecordCopy(const IReadDataRecord* record,
                                                         const TDatasetFieldDefList* defs);

// One error entry. It owns its record; its group is not owned and must outlive it.
class TErrInfo {
 public:
  static const TGuid kClassId;  // {F3482FD5-7A8D-49D7-8A47-8500E14A18D5}

  TErrInfo() = default;
  TErrInfo(std::string message, std::unique_ptr<IReadDataRecord> record);

  std::string ErrorMessage;
  TErrGroup* Group = nullptr;
  std::string SQL;
  int32_t ErrorType = 0;
  std::unique_ptr<IReadDataRecord> Record;
  int32_t ErrorState = kErrStateNone;
  std::string ExecutedSQL;
  int32_t DBType = -1;
  int32_t ErrorCode = -1;

  // When Record is a detached record: ErrorState = 1 and Record.MarkChanges(record) (the changed
  // values are kept in memory beside the stored ones; data/record.h).
  void MarkReexecuted(const IReadDataRecord& record);
  // ErrorState = 2, ExecutedSQL = sql.
  void MarkSQLExecuted(std::string sql);

  // Reads the entry form (the begin marker unless markerRead). The group is looked up by name
  // with groupFinder, which must be set; when found, the entry is appended to the group's
  // Errors (and taken out again when the rest of the entry fails to read). A record follows
  // only when its flag is set; it is read over the group's FieldDefs and fails with
  // TErrGroup["name"] not found! without a group or "Group FieldDefine is null,group name=%s"
  // without definitions.
  void loadFromStream(TValueReader& reader, bool markerRead, const TGroupFinder& groupFinder);
  // The record is written when there is one, a group and group definitions; a record whose
  // layout differs from the group's definitions is written as a copy over them (by field name),
  // so that the file always reads back.
  void saveToStream(TValueWriter& writer) const;
};

// The errors of one source table and what is needed to show and retry them.
class TErrGroup {
 public:
  static const TGuid kClassId;  // {C77E8F95-5C19-489E-8B9A-DFE0A8E3732F}

  TErrGroup() = default;
  explicit TErrGroup(std::string name) : GroupName(std::move(name)) {}
  TErrGroup(const TErrGroup&) = delete;
  TErrGroup& operator=(const TErrGroup&) = delete;

  std::string GroupName;
  std::string DestTableName;
  TStrings FieldMapping;
  // The record layout and the source field metadata. Owned by the group when OwnsDefs (set for
  // a group read from a stream or given copies with TakeDefs), otherwise they must outlive it.
  const TDatasetFieldDefList* FieldDefs = nullptr;
  const IFieldMetadataList* Metadata = nullptr;
  // The group's entries, not owned.
  std::vector<TErrInfo*> Errors;
  bool OwnsDefs = false;

  // DestTableName when not blank, else GroupName.
  const std::string& GetDisplayName() const;
  int GetErrorCount() const { return static_cast<int>(Errors.size()); }
  // Empties Errors (without freeing them) and FieldMapping; frees FieldDefs and Metadata when
  // OwnsDefs (and forgets them).
  void Clear();
  // Uses definitions and metadata owned by someone else (freeing owned ones first).
  void SetDefs(const TDatasetFieldDefList* defs, const IFieldMetadataList* metadata);
  // Takes ownership of definitions and metadata (either may be null); OwnsDefs becomes true.
  void TakeDefs(std::unique_ptr<TDatasetFieldDefList> defs, std::unique_ptr<TFieldMetadataList> metadata);

  // Reads the group form (the begin marker unless markerRead); OwnsDefs becomes true.
  void loadFromStream(TValueReader& reader, bool markerRead);
  void saveToStream(TValueWriter& writer) const;

 private:
  std::unique_ptr<TDatasetFieldDefList> ownedDefs_;
  std::unique_ptr<TFieldMetadataList> ownedMetadata_;
};

// The container of entries and groups, with its tracker.
class TErrInfoList {
 public:
  static const TGuid kClassId;  // {82DDB352-A62D-46B2-AE4B-32EC85A015C1}

  // Creates the tracker on the storage, which must outlive the list; nullptr is for in-memory
  // use (the tracker's WriteToFiles must then be set to false before errors are added).
  explicit TErrInfoList(TFilePathDBDumpData* storage);
  ~TErrInfoList();
  TErrInfoList(const TErrInfoList&) = delete;
  TErrInfoList& operator=(const TErrInfoList&) = delete;

  std::unique_ptr<TErrTrack> Track;
  std::vector<std::unique_ptr<TErrInfo>> Errors;
  std::vector<std::unique_ptr<TErrGroup>> Groups;
  int32_t FirstIndex = 0;
  int32_t LastIndex = 0;

  // A new entry with message, record, SQL and kind; when group is null it is set to
  // FindOrAddGroup(groupName). The entry's Group is that group; the entry is in no list.
  std::unique_ptr<TErrInfo> CreateError(std::string message, std::string_view groupName, TErrGroup*& group,
                                        std::unique_ptr<IReadDataRecord> record, int32_t kind, std::string sql);
  // CreateError, then appends the entry to its group's Errors and to Errors.
  TErrInfo* AddError(std::string message, std::string_view groupName, TErrGroup*& group,
                     std::unique_ptr<IReadDataRecord> record, int32_t kind, std::string sql);

  // The last group whose name equals name (ASCII case ignored); a new group appended when none.
  TErrGroup* FindOrAddGroup(std::string_view name);
  // The last / the first matching group, or nullptr.
  TErrGroup* FindGroup(std::string_view name) const;
  TErrGroup* FindGroupFirst(std::string_view name) const;

  // Throw EListError for an index out of range.
  TErrInfo& GetError(int index) const;
  TErrGroup& GetGroup(int index) const;
  int GetErrorCount() const { return static_cast<int>(Errors.size()); }
  int GetGroupCount() const { return static_cast<int>(Groups.size()); }
  // Frees all entries, then all groups.
  void Clear();

  // Clears, then reads the list form (the begin marker unless markerRead). Items are created
  // through the class registry (data/class_registry.h); an item of a class other than entry or
  // group fails with "read stream class type error!".
  void loadFromStream(TValueReader& reader, bool markerRead);
  // All groups, then all entries.
  void saveToStream(TValueWriter& writer) const;
};

// Writes the entries of a run to error files as they occur and reads them back for viewing.
// Error files live in the sub-folder "error" of the storage: lists "error.errlist",
// "error1.errlist", ... of at most 300 entries each, every one starting with all groups known
// when it was begun, and the index "error.errinfo" (name=value lines, rewritten at every close).
// File errors (EFileError) and stream errors propagate to the caller.
class TErrTrack {
 public:
  // The list owns the tracker; storage (may be null for in-memory use) must outlive it.
  TErrTrack(TErrInfoList& list, TFilePathDBDumpData* storage);
  // Closes an open file (errors are swallowed: call CloseFile to see them).
  ~TErrTrack();
  TErrTrack(const TErrTrack&) = delete;
  TErrTrack& operator=(const TErrTrack&) = delete;

  // The table being processed; FieldDefs and Metadata must stay valid until the table's first
  // entry has been added (the group keeps its own copies when writing to files).
  std::string TableName;
  std::string DestTableName;
  std::string FieldMappingText;
  const TDatasetFieldDefList* FieldDefs = nullptr;
  const IFieldMetadataList* Metadata = nullptr;
  TErrGroup* CurrentGroup = nullptr;
  // The entry added last. When writing to files the tracker owns it until the next entry or
  // Reset; in memory it belongs to the list.
  TErrInfo* LastError = nullptr;
  TFilePathDBDumpData* Storage;
  int32_t FileErrorCount = 0;
  int32_t SumCount = 0;
  int32_t FileCount = 0;
  int32_t CurrentFile = 0;
  TStrings IndexLines;
  std::string ConfigFileName;
  std::string Guid;
  bool WriteToFiles = true;
  // Called with the message and kind of every added entry (the run binds AppLog().AddErrorLine).
  std::function<void(std::string_view message, int kind)> OnError;

  // Reset, then the two names.
  void BeginTable(std::string tableName, std::string destTableName);
  // Forgets LastError, CurrentGroup, the names, FieldMappingText, FieldDefs and Metadata.
  void Reset();

  // An entry with a copy of record (detached, over the group's definitions; none without
  // definitions or record). Returns the entry (LastError).
  TErrInfo* AddError(std::string message, std::string sql, int32_t errorCode, int32_t dbType,
                     const IReadDataRecord* record, int32_t kind);
  // AddError with the exception's message and ErrorCodeOfException.
  TErrInfo* AddException(const std::exception& exception, std::string sql, int32_t dbType,
                         const IReadDataRecord* record, int32_t kind);
  TErrInfo* AddErrorNoRecord(std::string message, std::string sql, int32_t errorCode, int32_t dbType, int32_t kind);
  TErrInfo* AddExceptionNoRecord(const std::exception& exception, std::string sql, int32_t dbType, int32_t kind);

  // Closes an open file, reads the index (throws File["error/error.errinfo"] not found! when it
  // is missing), clears the list and shows file 1.
  void Open();
  // Loads error list file n (index line "FileItem<n>") into the list; nothing when the line is
  // blank. Throws when the name leaves the "error" folder, when the file is missing
  // (File["error/<name>"] not found!) or damaged.
  void ShowFile(int32_t n);
  void First();
  void Prior();
  void Next();
  void Last();
  // Finishes the open list file and writes the index; nothing when no file is open.
  void CloseFile();
  // Rewrites the file being shown from the list (the old file stays when writing fails), then
  // shows it again.
  void SaveCurrentFile();
  bool FileOpen() const { return stream_ != nullptr; }

 private:
  TErrInfo* Add(std::string message, std::string sql, int32_t errorCode, int32_t dbType,
                const IReadDataRecord* record, int32_t kind);
  void StartFile(const TErrGroup* skipped);
  void WriteIndexFile();
  std::string CheckedFileName(int32_t n) const;

  TErrInfoList& list_;
  std::unique_ptr<TFileStream> stream_;
  std::unique_ptr<TValueWriter> writer_;
  std::unique_ptr<TErrInfo> lastOwned_;
};

}  // namespace pellorin

#endif  // PELLORIN_DATA_ERROR_INFO_H_
