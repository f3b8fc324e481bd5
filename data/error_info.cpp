/*
 * Builds, groups, saves and reloads the errors of a run. An entry points to its group and the
 * group points back to its entries; in a stream the entry carries just the group's name, and the
 * pointer is looked up again on loading. A record is laid out by the field definitions of its
 * entry's group, so a group has to be read before the entries that use it. Two hooks let other
 * code supply native error codes and a viewer.
 */
#include "data/error_info.h"

#include <algorithm>

#include "data/class_registry.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "store/object_frame.h"

namespace pellorin {
namespace {

// A static inside a function is set up on first use, so a hook can be installed even while other
// files' globals are being initialised.
TErrorCodeHook& ErrorCodeHook() {
  static TErrorCodeHook hook = nullptr;
  return hook;
}

TShowErrorsHook& ShowErrorsHook() {
  static TShowErrorsHook hook = nullptr;
  return hook;
}

[[noreturn]] void ListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Compares the number of fields and their types by position; names are not looked at. Two layouts
// with the same types in the same order count as equal.
bool SameLayout(const IReadDataRecord& record, const TDatasetFieldDefList& defs) {
  if (record.GetFieldCount() != defs.GetCount()) return false;
  for (int i = 0; i < defs.GetCount(); ++i) {
    if (record.GetField(i).GetFieldTypeOrdinal() != defs.GetItem(i).DataType) return false;
  }
  return true;
}

// Searches from the back, where an entry that was just appended is found at once. A reverse
// iterator's base() lies one past its element, so next(it).base() is the forward iterator to the
// same entry: for C in {A, B, C} it is end - 1.
void RemoveEntry(std::vector<TErrInfo*>& errors, const TErrInfo* entry) {
  const auto it = std::find(errors.rbegin(), errors.rend(), entry);
  if (it != errors.rend()) errors.erase(std::next(it).base());
}

}  // namespace

const TGuid TErrInfo::kClassId = TGuid::FromText("{F3482FD5-7A8D-49D7-8A47-8500E14A18D5}");
const TGuid TErrGroup::kClassId = TGuid::FromText("{C77E8F95-5C19-489E-8B9A-DFE0A8E3732F}");
const TGuid TErrInfoList::kClassId = TGuid::FromText("{82DDB352-A62D-46B2-AE4B-32EC85A015C1}");

TErrorCodeHook SetErrorCodeHook(TErrorCodeHook hook) {
  const TErrorCodeHook previous = ErrorCodeHook();
  ErrorCodeHook() = hook;
  return previous;
}

int ErrorCodeOfException(const std::exception& exception) {
  const TErrorCodeHook hook = ErrorCodeHook();
  return hook == nullptr ? -1 : hook(exception);
}

TShowErrorsHook SetShowErrorsHook(TShowErrorsHook hook) {
  const TShowErrorsHook previous = ShowErrorsHook();
  ShowErrorsHook() = hook;
  return previous;
}

void ShowErrors(TErrInfoList& list, IDBConvert* converter) {
  if (const TShowErrorsHook hook = ShowErrorsHook()) hook(list, converter);
}

std::unique_ptr<TReadDataRecord_Hash> DetachedRecordCopy(const IReadDataRecord* record,
                                                         const TDatasetFieldDefList* defs) {
  if (record == nullptr || defs == nullptr) return nullptr;
  auto copy = std::make_unique<TReadDataRecord_Hash>(defs);
  if (!SameLayout(*record, *defs)) {
    copy->AssignFrom(*record);
    return copy;
  }
  // Through the record form, so that the copy holds exactly the bytes the record writes.
  TMemoryStream bytes;
  {
    TValueWriter writer(bytes);
    record->saveToStream(writer);
    // The writer buffers, so its bytes must reach the stream before the position is set back and
    // the reader starts.
    writer.FlushBuffer();
  }
  bytes.SetPosition(0);
  TValueReader reader(bytes);
  copy->loadFromStream(reader, false);
  return copy;
}

// ---- entries ----------------------------------------------------------------------------------

TErrInfo::TErrInfo(std::string message, std::unique_ptr<IReadDataRecord> record)
    : ErrorMessage(std::move(message)), Record(std::move(record)) {}

void TErrInfo::MarkReexecuted(const IReadDataRecord& record) {
  // Without a record, or with one of another class, the cast gives null and the entry keeps its
  // state.
  auto* detached = dynamic_cast<TReadDataRecord_Hash*>(Record.get());
  if (detached == nullptr) return;
  ErrorState = kErrStateReexecuted;
  detached->MarkChanges(record);
}

void TErrInfo::MarkSQLExecuted(std::string sql) {
  ErrorState = kErrStateSqlExecuted;
  ExecutedSQL = std::move(sql);
}

void TErrInfo::loadFromStream(TValueReader& reader, bool markerRead, const TGroupFinder& groupFinder) {
  if (!groupFinder) {
    throw Exception(Format("call paramterError function name=%s,parameter=%s,error=%s!",
                           {std::string("TErrInfo.loadFromStream"), std::string("aGroupFinder"),
                            std::string("paramter is null")}));
  }
  ErrorMessage.clear();
  Record.reset();
  if (!markerRead) ReadBeginMarker(reader, kClassId);
  ReadVersion(reader, "TErrInfo", 1);
  ErrorMessage = reader.ReadString();
  const std::string groupName = reader.ReadString();
  Group = groupFinder(groupName);
  // Linked before the rest is read, so a later failure has to undo it; the catch block below does.
  if (Group != nullptr) Group->Errors.push_back(this);
  try {
    SQL = reader.ReadString();
    ErrorType = reader.ReadInteger();
    // The flag comes well before the record itself, which is the last item ahead of the end
    // marker, so it is kept until then.
    const bool hasRecord = reader.ReadBoolean();
    ErrorState = reader.ReadInteger();
    ExecutedSQL = reader.ReadString();
    DBType = reader.ReadInteger();
    ErrorCode = reader.ReadInteger();
    if (hasRecord) {
      if (Group == nullptr) throw EStreamError(Format("%s[\"%s\"] not found!", {std::string("TErrGroup"), groupName}));
      if (Group->FieldDefs == nullptr) {
        throw EStreamError(Format("Group FieldDefine is null,group name=%s", {groupName}));
      }
      auto record = std::make_unique<TReadDataRecord_Hash>(Group->FieldDefs);
      TReadDataRecord_Hash& target = *record;
      // The entry takes the record before it is filled, so a failed read leaves the part already
      // read in the entry. The local pointer is empty after the move, hence the reference target.
      Record = std::move(record);
      target.loadFromStream(reader, false);
    }
    ReadEndMarker(reader, "TErrInfo");
  } catch (...) {
    // A half-read entry is discarded by its reader; the group must not keep a pointer to it.
    if (Group != nullptr) RemoveEntry(Group->Errors, this);
    throw;
  }
}

void TErrInfo::saveToStream(TValueWriter& writer) const {
  const TDatasetFieldDefList* defs = Group != nullptr ? Group->FieldDefs : nullptr;
  // Reading a record back needs the group's definitions, so without them the flag is written as
  // false and the record is left out.
  const bool hasRecord = Record != nullptr && defs != nullptr;
  WriteBeginMarker(writer, kClassId);
  WriteVersion(writer, 1);
  writer.WriteString(ErrorMessage);
  writer.WriteString(Group != nullptr ? Group->GroupName : std::string());
  writer.WriteString(SQL);
  writer.WriteInteger(ErrorType);
  writer.WriteBoolean(hasRecord);
  writer.WriteInteger(ErrorState);
  writer.WriteString(ExecutedSQL);
  writer.WriteInteger(DBType);
  writer.WriteInteger(ErrorCode);
  if (hasRecord) {
    if (SameLayout(*Record, *defs)) {
      Record->saveToStream(writer);
    } else {
      TReadDataRecord_Hash copy(defs);
      copy.AssignFrom(*Record);
      copy.saveToStream(writer);
    }
  }
  WriteEndMarker(writer);
}

// ---- groups -----------------------------------------------------------------------------------

const std::string& TErrGroup::GetDisplayName() const { return IsBlank(DestTableName) ? GroupName : DestTableName; }

// Definitions borrowed through SetDefs stay in place, as do both names. Callers must not use the
// entries' records afterwards if those were built over definitions freed here.
void TErrGroup::Clear() {
  Errors.clear();
  FieldMapping.clear();
  if (OwnsDefs) {
    ownedDefs_.reset();
    ownedMetadata_.reset();
    FieldDefs = nullptr;
    Metadata = nullptr;
  }
}

// Owned lists are freed before the new pointers are stored, so the arguments must not point to the
// lists this group owns.
void TErrGroup::SetDefs(const TDatasetFieldDefList* defs, const IFieldMetadataList* metadata) {
  ownedDefs_.reset();
  ownedMetadata_.reset();
  OwnsDefs = false;
  FieldDefs = defs;
  Metadata = metadata;
}

void TErrGroup::TakeDefs(std::unique_ptr<TDatasetFieldDefList> defs, std::unique_ptr<TFieldMetadataList> metadata) {
  ownedDefs_ = std::move(defs);
  ownedMetadata_ = std::move(metadata);
  OwnsDefs = true;
  FieldDefs = ownedDefs_.get();
  Metadata = ownedMetadata_.get();
}

void TErrGroup::loadFromStream(TValueReader& reader, bool markerRead) {
  GroupName.clear();
  Clear();
  // Lists owned by someone else are never read into.
  TakeDefs(nullptr, nullptr);
  if (!markerRead) ReadBeginMarker(reader, kClassId);
  ReadVersion(reader, "TErrGroup", 1);
  GroupName = reader.ReadString();
  DestTableName = reader.ReadString();
  FieldMapping = SplitLines(reader.ReadString());
  // The flag means "is null": true says that no definitions follow, false that they do. The
  // metadata flag below works the same way.
  if (!reader.ReadBoolean()) {
    ownedDefs_ = std::make_unique<TDatasetFieldDefList>();
    // Set before the list is read, so that after a failure the pointer still matches what the
    // group owns.
    FieldDefs = ownedDefs_.get();
    ownedDefs_->loadFromStream(reader, false);
  }
  if (!reader.ReadBoolean()) {
    ownedMetadata_ = std::make_unique<TFieldMetadataList>();
    Metadata = ownedMetadata_.get();
    ownedMetadata_->loadFromStream(reader, false);
  }
  ReadEndMarker(reader, "TErrGroup");
}

// Entries are not part of the group form; Errors is filled again as each entry is loaded and finds
// its group by name.
void TErrGroup::saveToStream(TValueWriter& writer) const {
  WriteBeginMarker(writer, kClassId);
  WriteVersion(writer, 1);
  writer.WriteString(GroupName);
  writer.WriteString(DestTableName);
  writer.WriteString(JoinLines(FieldMapping));
  writer.WriteBoolean(FieldDefs == nullptr);
  if (FieldDefs != nullptr) FieldDefs->saveToStream(writer);
  writer.WriteBoolean(Metadata == nullptr);
  if (Metadata != nullptr) Metadata->saveToStream(writer);
  WriteEndMarker(writer);
}

// ---- lists ------------------------------------------------------------------------------------

TErrInfoList::TErrInfoList(TFilePathDBDumpData* storage) : Track(std::make_unique<TErrTrack>(*this, storage)) {}

TErrInfoList::~TErrInfoList() {
  // The tracker refers to this list and may close a file as it goes, so it is destroyed while
  // entries and groups still exist.
  Track.reset();
  Clear();
}

std::unique_ptr<TErrInfo> TErrInfoList::CreateError(std::string message, std::string_view groupName, TErrGroup*& group,
                                                    std::unique_ptr<IReadDataRecord> record, int32_t kind,
                                                    std::string sql) {
  auto entry = std::make_unique<TErrInfo>(std::move(message), std::move(record));
  entry->SQL = std::move(sql);
  entry->ErrorType = kind;
  // The caller's pointer is filled in, so passing the same variable again skips the search, and
  // groupName is then ignored.
  if (group == nullptr) group = FindOrAddGroup(groupName);
  entry->Group = group;
  return entry;
}

TErrInfo* TErrInfoList::AddError(std::string message, std::string_view groupName, TErrGroup*& group,
                                 std::unique_ptr<IReadDataRecord> record, int32_t kind, std::string sql) {
  std::unique_ptr<TErrInfo> entry = CreateError(std::move(message), groupName, group, std::move(record), kind,
                                                std::move(sql));
  TErrInfo* added = entry.get();
  group->Errors.push_back(added);
  Errors.push_back(std::move(entry));
  return added;
}

TErrGroup* TErrInfoList::FindOrAddGroup(std::string_view name) {
  if (TErrGroup* group = FindGroup(name)) return group;
  Groups.push_back(std::make_unique<TErrGroup>(std::string(name)));
  return Groups.back().get();
}

// Searches backwards, so among groups of equal name the newest wins. With "Orders" and then
// "orders" in the list this returns the second, and FindGroupFirst the first.
TErrGroup* TErrInfoList::FindGroup(std::string_view name) const {
  for (auto it = Groups.rbegin(); it != Groups.rend(); ++it) {
    if (SameText((*it)->GroupName, name)) return it->get();
  }
  return nullptr;
}

TErrGroup* TErrInfoList::FindGroupFirst(std::string_view name) const {
  for (const auto& group : Groups) {
    if (SameText(group->GroupName, name)) return group.get();
  }
  return nullptr;
}

TErrInfo& TErrInfoList::GetError(int index) const {
  if (index < 0 || index >= GetErrorCount()) ListIndexError(index);
  return *Errors[static_cast<size_t>(index)];
}

TErrGroup& TErrInfoList::GetGroup(int index) const {
  if (index < 0 || index >= GetGroupCount()) ListIndexError(index);
  return *Groups[static_cast<size_t>(index)];
}

void TErrInfoList::Clear() {
  // Entries go first because they point to their groups, and their records may be laid out by
  // definitions a group owns.
  Errors.clear();
  Groups.clear();
}

void TErrInfoList::loadFromStream(TValueReader& reader, bool markerRead) {
  Clear();
  if (!markerRead) ReadBeginMarker(reader, kClassId);
  ReadVersion(reader, "TErrInfoList", 1);
  FirstIndex = reader.ReadInteger();
  LastIndex = reader.ReadInteger();
  reader.ReadListBegin();
  // An entry whose group has not been read yet gets a null Group, which is an error just when the
  // entry has a record.
  const TGroupFinder finder = [this](std::string_view name) { return FindGroupFirst(name); };
  while (!reader.EndOfList()) {
    // The marker and identifier are read here to learn the item's class, so the item's own
    // loadFromStream is told to skip them by markerRead = true.
    if (reader.ReadInteger() != kBeginMarker) throw EStreamError("read stream class type error!");
    uint8_t id[16];
    reader.Read(id, sizeof id);
    TStreamObject item = CreateByClassId(TGuid::FromBytes(id));
    if (auto* entry = std::get_if<std::unique_ptr<TErrInfo>>(&item)) {
      (*entry)->loadFromStream(reader, true, finder);
      // Moving the unique_ptr does not move the entry, so the pointer its group stored during
      // loading stays valid.
      Errors.push_back(std::move(*entry));
    } else if (auto* group = std::get_if<std::unique_ptr<TErrGroup>>(&item)) {
      (*group)->loadFromStream(reader, true);
      Groups.push_back(std::move(*group));
    } else {
      // Records and field definition lists are known to the registry but may not be items of this
      // list, so they end here.
      throw EStreamError("read stream class type error!");
    }
  }
  reader.ReadListEnd();
  ReadEndMarker(reader, "TErrInfoList");
}

void TErrInfoList::saveToStream(TValueWriter& writer) const {
  WriteBeginMarker(writer, kClassId);
  WriteVersion(writer, 1);
  writer.WriteInteger(FirstIndex);
  writer.WriteInteger(LastIndex);
  writer.WriteListBegin();
  // Groups must come first: loadFromStream resolves each entry's group name against the groups
  // read so far.
  for (const auto& group : Groups) group->saveToStream(writer);
  for (const auto& entry : Errors) entry->saveToStream(writer);
  writer.WriteListEnd();
  WriteEndMarker(writer);
}

}  // namespace pellorin
