/*
 * Records errors table by table, either in a list in memory or in numbered files with a text
 * index, and pages through those files later. BeginTable starts a table, and the Add variants meet
 * in Add, which builds the entry and, when WriteToFiles is set, streams it out. StartFile and
 * CloseFile write the head and tail of a list file around those entries, keeping IndexLines,
 * SumCount and FileCount in step. Open reads the index back, after which First, Prior, Next and
 * Last load one file at a time into the list.
 */
#include "data/error_info.h"

#include <algorithm>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/object_frame.h"

namespace pellorin {
namespace {

constexpr const char* kErrorFolder = "error";
constexpr const char* kIndexFileName = "error.errinfo";

std::string NotFound(std::string_view what, std::string_view name) {
  return Format("%s[\"%s\"] not found!", {std::string(what), std::string(name)});
}

// Text that does not parse as a number counts as 0 instead of failing.
int32_t IndexNumber(const TStrings& lines, std::string_view name) {
  int32_t value = 0;
  return TryStrToDecimalInt(GetValue(lines, name), value) ? value : 0;
}

// The source is known only through its interface, so the copy is made by saving and reading back.
// The position must return to 0 first, or the reader would start at the end of the bytes.
std::unique_ptr<TFieldMetadataList> CopyOfMetadata(const IFieldMetadataList* metadata) {
  if (metadata == nullptr) return nullptr;
  TMemoryStream bytes;
  {
    TValueWriter writer(bytes);
    metadata->saveToStream(writer);
    writer.FlushBuffer();
  }
  bytes.SetPosition(0);
  auto copy = std::make_unique<TFieldMetadataList>();
  TValueReader reader(bytes);
  copy->loadFromStream(reader, false);
  return copy;
}

}  // namespace

TErrTrack::TErrTrack(TErrInfoList& list, TFilePathDBDumpData* storage) : Storage(storage), list_(list) {}

// Closing here still gives an open file its end marker and index entry. An exception must not
// escape, since leaving a destructor that way ends the program.
TErrTrack::~TErrTrack() {
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Reported only to callers that close explicitly.
  }
}

// Reset also clears the mapping, definitions and metadata, so callers must set those after
// BeginTable and before the table's first error.
void TErrTrack::BeginTable(std::string tableName, std::string destTableName) {
  Reset();
  TableName = std::move(tableName);
  DestTableName = std::move(destTableName);
}

void TErrTrack::Reset() {
  LastError = nullptr;
  lastOwned_.reset();
  CurrentGroup = nullptr;
  TableName.clear();
  DestTableName.clear();
  FieldMappingText.clear();
  FieldDefs = nullptr;
  Metadata = nullptr;
}

TErrInfo* TErrTrack::AddError(std::string message, std::string sql, int32_t errorCode, int32_t dbType,
                              const IReadDataRecord* record, int32_t kind) {
  return Add(std::move(message), std::move(sql), errorCode, dbType, record, kind);
}

TErrInfo* TErrTrack::AddException(const std::exception& exception, std::string sql, int32_t dbType,
                                  const IReadDataRecord* record, int32_t kind) {
  return Add(exception.what(), std::move(sql), ErrorCodeOfException(exception), dbType, record, kind);
}

TErrInfo* TErrTrack::AddErrorNoRecord(std::string message, std::string sql, int32_t errorCode, int32_t dbType,
                                      int32_t kind) {
  return Add(std::move(message), std::move(sql), errorCode, dbType, nullptr, kind);
}

TErrInfo* TErrTrack::AddExceptionNoRecord(const std::exception& exception, std::string sql, int32_t dbType,
                                          int32_t kind) {
  return Add(exception.what(), std::move(sql), ErrorCodeOfException(exception), dbType, nullptr, kind);
}

// With files, the list gains the group but not the entry: lastOwned_ keeps it, so the returned
// pointer lasts only until the next Add or Reset. In memory, the list owns the entry. The message
// is copied first because both branches move it away before OnError needs it.
TErrInfo* TErrTrack::Add(std::string message, std::string sql, int32_t errorCode, int32_t dbType,
                         const IReadDataRecord* record, int32_t kind) {
  const std::string logged = message;
  if (WriteToFiles) {
    const bool firstOfTable = CurrentGroup == nullptr;
    LastError = nullptr;
    lastOwned_.reset();
    std::unique_ptr<TErrInfo> entry =
        list_.CreateError(std::move(message), TableName, CurrentGroup, nullptr, kind, std::move(sql));
    entry->DBType = dbType;
    entry->ErrorCode = errorCode;
    TErrGroup& group = *CurrentGroup;
    if (IsBlank(group.DestTableName)) group.DestTableName = DestTableName;
    if (firstOfTable) {
      // The new group is skipped in the file's head because its mapping and definitions are not
      // filled in yet. It is saved below once complete, and still ahead of its first entry, as a
      // reader requires.
      if (!FileOpen()) StartFile(&group);
      group.FieldMapping = SplitLines(FieldMappingText);
      // Copies: the group is written again at the head of every later file, after the table's
      // own lists are gone.
      group.TakeDefs(FieldDefs != nullptr ? std::make_unique<TDatasetFieldDefList>(*FieldDefs) : nullptr,
                     CopyOfMetadata(Metadata));
      group.saveToStream(*writer_);
    }
    entry->Record = DetachedRecordCopy(record, group.FieldDefs);
    lastOwned_ = std::move(entry);
    LastError = lastOwned_.get();
    // Reached when the previous file filled up in the middle of a table. Nothing is skipped this
    // time, so the new file's head includes the current group.
    if (!FileOpen()) StartFile(nullptr);
    LastError->saveToStream(*writer_);
    ++FileErrorCount;
    ++SumCount;
    if (FileErrorCount >= kErrorsPerFile) CloseFile();
  } else {
    TErrGroup* group = list_.FindOrAddGroup(TableName);
    if (IsBlank(group->DestTableName)) group->DestTableName = DestTableName;
    // The group only borrows these lists here, so they must stay alive as long as the group uses
    // them.
    group->SetDefs(FieldDefs, Metadata);
    LastError = list_.AddError(std::move(message), TableName, group, DetachedRecordCopy(record, group->FieldDefs),
                               kind, std::move(sql));
    LastError->DBType = dbType;
    LastError->ErrorCode = errorCode;
  }
  if (OnError) OnError(logged, kind);
  return LastError;
}

// In an empty folder the names run error.errlist, error1.errlist, error2.errlist, listed in the
// index as FileItem1, FileItem2 and FileItem3. Names already taken are passed over.
void TErrTrack::StartFile(const TErrGroup* skipped) {
  if (Storage == nullptr) throw Exception("The error list has no folder for its files");
  SetValue(IndexLines, "SumCount", std::to_string(SumCount));
  std::string name = "error.errlist";
  if (Storage->FileExists(kErrorFolder, name)) {
    for (int64_t n = std::max<int64_t>(FileCount, 1);; ++n) {
      name = "error" + std::to_string(n) + ".errlist";
      if (!Storage->FileExists(kErrorFolder, name)) break;
    }
  }
  ++FileCount;
  SetValue(IndexLines, "FileCount", std::to_string(FileCount));
  stream_ = Storage->CreateFile(kErrorFolder, name);
  SetValue(IndexLines, "FileItem" + std::to_string(FileCount), name);
  // With 300 errors so far the file starts at 301. LastIndex is the planned end, written before
  // the entries, so a file closed early holds fewer than the range says.
  list_.FirstIndex = SumCount + 1;
  list_.LastIndex = SumCount + kErrorsPerFile;
  writer_ = std::make_unique<TValueWriter>(*stream_, kErrorFileBufferSize);
  WriteBeginMarker(*writer_, TErrInfoList::kClassId);
  WriteVersion(*writer_, 1);
  writer_->WriteInteger(list_.FirstIndex);
  writer_->WriteInteger(list_.LastIndex);
  writer_->WriteListBegin();
  for (const auto& group : list_.Groups) {
    if (group.get() != skipped) group->saveToStream(*writer_);
  }
}

void TErrTrack::CloseFile() {
  if (!FileOpen()) return;
  // Taken first, so that a failing close leaves no half-closed file behind for the destructor.
  std::unique_ptr<TValueWriter> writer = std::move(writer_);
  std::unique_ptr<TFileStream> stream = std::move(stream_);
  FileErrorCount = 0;
  // The list end and end marker complete what StartFile began. The writer is flushed and destroyed
  // before its stream, and the index is written last, once the file is closed.
  writer->WriteListEnd();
  WriteEndMarker(*writer);
  writer->FlushBuffer();
  writer.reset();
  stream->Flush();
  stream.reset();
  SetValue(IndexLines, "SumCount", std::to_string(SumCount));
  SetValue(IndexLines, "Guid", Guid);
  SetValue(IndexLines, "ConfigFileName", ConfigFileName);
  WriteIndexFile();
}

void TErrTrack::WriteIndexFile() {
  const std::string path = Storage->FilePath(kErrorFolder, kIndexFileName);
  ForceDirectories(ExtractFilePath(path));
  WriteFileBytes(path, JoinLines(IndexLines));
}

void TErrTrack::Open() {
  CloseFile();
  if (Storage == nullptr) throw Exception("The error list has no folder for its files");
  const std::unique_ptr<TFileStream> index = Storage->OpenFile(kErrorFolder, kIndexFileName);
  if (index == nullptr) throw EFileError(NotFound("File", std::string(kErrorFolder) + "/" + kIndexFileName));
  std::string text(static_cast<size_t>(std::max<int64_t>(index->Size(), 0)), '\0');
  index->ReadBuffer(text.data(), text.size());
  IndexLines = SplitLines(text);
  // Reset comes before Clear because CurrentGroup and LastError may point into the list.
  Reset();
  list_.Clear();
  FileErrorCount = 0;
  SumCount = IndexNumber(IndexLines, "SumCount");
  FileCount = IndexNumber(IndexLines, "FileCount");
  Guid = GetValue(IndexLines, "Guid");
  ConfigFileName = GetValue(IndexLines, "ConfigFileName");
  CurrentFile = 1;
  ShowFile(1);
}

// ShowFile and SaveCurrentFile both take their names from here, so neither reads nor replaces a
// file outside the error folder. An empty result means the index has no file for this number.
std::string TErrTrack::CheckedFileName(int32_t n) const {
  const std::string name = GetValue(IndexLines, "FileItem" + std::to_string(n));
  if (IsBlank(name)) return {};
  if (!IsNameInsideFolder(name)) {
    throw EFileError(Format("The index names the error file \"%s\", which lies outside the error folder", {name}));
  }
  return name;
}

void TErrTrack::ShowFile(int32_t n) {
  const std::string name = CheckedFileName(n);
  if (name.empty()) return;
  if (Storage == nullptr) throw Exception("The error list has no folder for its files");
  const std::unique_ptr<TFileStream> file = Storage->OpenFile(kErrorFolder, name);
  if (file == nullptr) throw EFileError(NotFound("File", std::string(kErrorFolder) + "/" + name));
  TValueReader reader(*file, kErrorFileBufferSize);
  list_.loadFromStream(reader, false);
}

void TErrTrack::First() {
  CurrentFile = 1;
  ShowFile(CurrentFile);
}

void TErrTrack::Prior() {
  CurrentFile = static_cast<int32_t>(std::max<int64_t>(int64_t{CurrentFile} - 1, 1));
  ShowFile(CurrentFile);
}

void TErrTrack::Next() {
  // The sum is made in 64 bits so it cannot overflow. On file 3 of 3, min(4, 3) stays at 3; with
  // no files, the outer max gives 1.
  CurrentFile = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(int64_t{CurrentFile} + 1, FileCount), 1));
  ShowFile(CurrentFile);
}

void TErrTrack::Last() {
  CurrentFile = std::max(FileCount, 1);
  ShowFile(CurrentFile);
}

void TErrTrack::SaveCurrentFile() {
  const std::string name = CheckedFileName(CurrentFile);
  if (name.empty()) return;
  if (Storage == nullptr) throw Exception("The error list has no folder for its files");
  TMemoryStream bytes;
  {
    // The whole list is built in memory first, so an error while saving it leaves the file on disk
    // untouched.
    TValueWriter writer(bytes, kErrorFileBufferSize);
    list_.saveToStream(writer);
    writer.FlushBuffer();
  }
  // Written beside the old file and renamed over it, so a failed write keeps the old one.
  const std::string path = Storage->FilePath(kErrorFolder, name);
  ForceDirectories(ExtractFilePath(path));
  WriteFileBytes(path, bytes.View());
  ShowFile(CurrentFile);
}

}  // namespace pellorin
