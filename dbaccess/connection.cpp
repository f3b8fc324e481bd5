/*
 * Runs SQL and reads schema information over one database connection, and pushes the rows of a
 * table or of a free query through caller-supplied callbacks. The usual order is ApplyProperties,
 * which fills the connection parameters, then ConnectEx, which adds the run's option lines and
 * opens the connection, then queries or exports. ConnectEx also fixes the source or destination
 * role, which decides how names are quoted in later statements. An export opens its reader,
 * collects metadata, calls the prepare callback once and then pumps rows. Metadata handed to
 * callbacks is kept in a resource list that lives until the next ConnectEx or Disconnect.
 */
#include "dbaccess/connection.h"

#include <regex>

#include "data/db_kind.h"
#include "data/error_info.h"
#include "data/type_tables.h"
#include "dbaccess/connect_config.h"
#include "dbaccess/db_option.h"
#include "dbaccess/show_process.h"
#include "platform/run_param.h"
#include "platform/text.h"
#include "store/data_module.h"
#include "store/global_options.h"

namespace pellorin {
namespace {

// One process-wide slot shared by all connections. As a function-local static it is initialized on
// first use, so it does not depend on the initialization order of other translation units.
TLoginPromptHook& LoginHook() {
  static TLoginPromptHook hook = nullptr;
  return hook;
}

// The cast looks at the dynamic type, so a database error caught as plain std::exception still
// yields its native code; any other exception gives -1.
int NativeCode(const std::exception& e) {
  const auto* db = dynamic_cast<const uni::EDatabaseError*>(&e);
  return db ? db->NativeCode() : -1;
}

const TLumStringsComponet* MainTable(std::string_view store) { return BuiltinStore("MainDataModule", store); }

// Copies parameter values by name.
void CopyParams(uni::TQuery& query, const uni::TParams* params) {
  if (params == nullptr) return;
  // The loop runs over the parameters the query found in its own text. A supplied parameter the
  // SQL does not mention is ignored, and one the SQL mentions but the caller did not supply is
  // left as it was.
  for (uni::TParam& target : query.Params()) {
    if (const uni::TParam* source = params->FindParam(target.Name)) target = *source;
  }
}

}  // namespace

void InstallDBAccessHooks() {
  SetErrorCodeHook([](const std::exception& e) { return NativeCode(e); });
}

// The previous hook is returned so that a caller can put it back later; passing nullptr leaves the
// slot empty, and ConnectEx then refuses a connection that wants a prompt.
TLoginPromptHook SetLoginPromptHook(TLoginPromptHook hook) {
  const TLoginPromptHook previous = LoginHook();
  LoginHook() = hook;
  return previous;
}

TUniDAC_Connection::TUniDAC_Connection(int kind) : TAbsDBConnection(kind), createTable_(NewCreateTable(kind)) {}

TUniDAC_Connection::~TUniDAC_Connection() { connection_.Disconnect(); }

std::unique_ptr<uni::TQuery> TUniDAC_Connection::NewQuery(bool uniDirectional) {
  auto query = std::make_unique<uni::TQuery>(connection_);
  query->UniDirectional = uniDirectional;
  // The option names carry a provider prefix, so they are set only for the matching kind. Other
  // database kinds run with no specific options here.
  if (GetDBType() == kDBMySQL) {
    query->SpecificOptions = {"MySQL.EnableBoolean=False", "MySQL.CommandTimeout=300"};
  } else if (GetDBType() == kDBOracle) {
    query->SpecificOptions = {"Oracle.CommandTimeout=300"};
  }
  return query;
}

void TUniDAC_Connection::ExecSQLParams(const std::string& sql, const uni::TParams* params) {
  auto query = NewQuery(false);
  // The text has to be set before CopyParams, because the parameter list that CopyParams walks
  // belongs to the query and comes from its SQL.
  query->SetSQL(sql);
  CopyParams(*query, params);
  query->Execute();
}

std::unique_ptr<uni::TQuery> TUniDAC_Connection::OpenSQLParams(const std::string& sql, const uni::TParams* params) {
  // Forward-only, since callers such as ExportTable read each row once; a caller that needs to
  // move backwards must not use this query.
  auto query = NewQuery(true);
  query->SetSQL(sql);
  CopyParams(*query, params);
  query->Open();
  return query;
}

std::string TUniDAC_Connection::GetSQLValueParams(const std::string& sql, const uni::TParams* params) {
  auto query = NewQuery(false);
  query->SetSQL(sql);
  CopyParams(*query, params);
  query->Open();
  // An empty string stands for "no row" as well as for an empty value, so callers cannot tell the
  // two apart.
  return query->RecordCount() > 0 && query->FieldCount() > 0 ? query->Field(0).AsString() : std::string();
}

std::unique_ptr<TStrings> TUniDAC_Connection::GetSQLListParams(const std::string& sql, const uni::TParams* params) {
  auto query = NewQuery(false);
  query->SetSQL(sql);
  CopyParams(*query, params);
  query->Open();
  auto list = std::make_unique<TStrings>();
  // Only the reading of rows is guarded. An error while setting or opening the statement leaves
  // this method as an exception, and a query without rows gives an empty list, not nullptr.
  try {
    for (; !query->Eof(); query->Next()) {
      std::string line = query->Field(0).AsString();
      // A row with the values 7 and abc becomes the line "7=abc"; columns from the third on are
      // ignored.
      if (query->FieldCount() >= 2) line += "=" + query->Field(1).AsString();
      list->push_back(std::move(line));
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  return list;
}

// Fills the parameters only; nothing is opened here, so the values take effect at the next
// ConnectEx. The database kind is fixed in the constructor and decides the default port and the
// provider options.
void TUniDAC_Connection::ApplyProperties(const TStrings& properties) {
  uni::TConnectionParams& p = connection_.Params;
  p.ProviderName = GetValue(properties, "MainProperty_ProviderName");
  p.SpecificOptions = properties;
  p.Username = GetValue(properties, "MainProperty_Username");
  p.Password = GetValue(properties, "MainProperty_Password");
  p.Server = GetValue(properties, "MainProperty_Server");
  p.Database = GetValue(properties, "MainProperty_Database");
  int32_t port = 0;
  // Text that is not a number, zero and negative values all fall back to the default port of the
  // kind. "3307" is kept, while "0" or "-5" is replaced; if the default is not positive either,
  // the port ends up as 0.
  if (!TryStrToDecimalInt(GetValue(properties, "MainProperty_Port"), port) || port <= 0) {
    port = DefaultPortOfKind(GetDBType());
  }
  p.Port = port > 0 ? port : 0;
  bool prompt = false;
  // The prompt is on only if the text can be read as a boolean and that boolean is true; missing
  // or unreadable text turns it off.
  loginPrompt_ = TryTextToBool(GetValue(properties, "MainProperty_LoginPrompt"), prompt) && prompt;
  // The whole property list was copied into the specific options above. These entries already have
  // fields of their own, so they are blanked there to keep, for instance, the password from also
  // travelling as a provider option.
  for (const char* key : {"MainProperty_ProviderName", "MainProperty_Username", "MainProperty_Password",
                          "MainProperty_Server", "MainProperty_Database", "MainProperty_Port"}) {
    SetValue(p.SpecificOptions, key, "");
  }
  if (GetDBType() == kDBMySQL) {
    // The charset is read from the copied options, so it must be looked at after the copy; the
    // comparison ignores case, and other charsets leave UseUnicode alone.
    if (SameText(GetValue(p.SpecificOptions, "Charset"), "UTF-8")) SetValue(p.SpecificOptions, "UseUnicode", "True");
    SetValue(p.SpecificOptions, "MySQL.ConnectionTimeout", "300");
  } else if (GetDBType() == kDBOracle) {
    SetValue(p.SpecificOptions, "Oracle.ConnectionTimeout", "300");
  }
}

bool TUniDAC_Connection::ConnectEx(std::string& errorText, int& errorCode, bool isDest) {
  // Both are reset before the attempt, so a failed connect also drops them. The character length
  // belongs to the previous database, and metadata objects from earlier exports end here.
  multiByteLength_ = 0;
  resources_.clear();
  try {
    if (connection_.Connected()) connection_.Disconnect();
    // Stored before connecting because QuoteName and MetadataTableName depend on it; it keeps the
    // new role even if the connect fails.
    isDest_ = isDest;
    const std::string prefix = isDest ? "DestCon.@" : "SourceCon.@";
    for (const std::string& line : GlobalOptions()) {
      // For a destination, the line "DestCon.@Foo=bar" has a prefix of 9 characters and its first
      // '=' at index 12, so option Foo gets the value bar. A line without '=' or with an empty
      // name, such as "DestCon.@=x", is skipped. Only the first '=' separates, so the value may
      // contain more of them. These lines come after ApplyProperties and so override its values.
      if (!line.starts_with(prefix)) continue;
      const size_t eq = line.find('=');
      if (eq == std::string::npos || eq <= prefix.size()) continue;
      SetValue(connection_.Params.SpecificOptions, std::string_view(line).substr(prefix.size(), eq - prefix.size()),
               std::string_view(line).substr(eq + 1));
    }
    // A destination SQLite file is created when it does not exist yet; a source must exist.
    if (GetDBType() == kDBSQLite) {
      SetValue(connection_.Params.SpecificOptions, "SQLite.ForceCreateDatabase", isDest ? "True" : "");
    }
    if (loginPrompt_) {
      // The hook works on copies, so the configured user name and password stay untouched if the
      // user cancels.
      std::string user = connection_.Params.Username, password = connection_.Params.Password;
      // This exception does not leave the method: the handler below turns it into a false result
      // with this message.
      if (LoginHook() == nullptr) {
        throw uni::EDatabaseError(connection_.Params.ProviderName, uni::kLibraryError, "",
                                  "The connection asks for a user name and password, and there is no one to ask "
                                  "(no user interface, no terminal)");
      }
      if (LoginHook()(GetDBType(), user, password)) {
        connection_.Params.Username = user;
        connection_.Params.Password = password;
        // The answer is now part of the parameters, so a later reconnect does not ask again until
        // ApplyProperties switches the prompt back on.
        loginPrompt_ = false;
      }
    }
    // Set after the option lines, so a "DestCon.@" or "SourceCon.@" line cannot change it.
    if (GetDBType() == kDBOracle) SetValue(connection_.Params.SpecificOptions, "Oracle.CharLength", "0");
    connection_.Connect();
    return true;
  } catch (const std::exception& e) {
    // The output arguments are written only on failure; after a successful connect they still hold
    // whatever the caller put in.
    errorText = e.what();
    errorCode = NativeCode(e);
    return false;
  }
}

void TUniDAC_Connection::Disconnect() {
  connection_.Disconnect();
  // Releases the metadata that exports handed out. Error tracks hold plain pointers to those
  // objects, so they must not be followed after this call.
  resources_.clear();
}

std::unique_ptr<TStrings> TUniDAC_Connection::GetDatabaseList() {
  try {
    return std::make_unique<TStrings>(connection_.GetDatabaseNames());
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TTableMetadataList> TUniDAC_Connection::GetTableList() {
  TStrings names;
  try {
    names = connection_.GetTableNames();
  } catch (const std::exception&) {
    return nullptr;
  }
  auto list = std::make_unique<TTableMetadataList>();
  // Each entry is built from the name alone. An empty list means the database reported no tables,
  // whereas nullptr above means the names could not be read.
  for (std::string& name : names) list->Add(std::make_unique<TTableMetadata>(std::move(name)));
  return list;
}

// The role comes from the last ConnectEx; before the first one the connection counts as a source.
std::string TUniDAC_Connection::QuoteName(const std::string& name) const {
  // Source names are written as the database reports them, always quoted.
  return isDest_ ? createTable_->QuoteFieldName(name) : createTable_->QuoteExactName(name);
}

std::string TUniDAC_Connection::MetadataTableName(const std::string& table) const {
  // For Access the restriction gets the name without going through QuoteName; the other kinds
  // match on the name as QuoteName writes it.
  if (GetDBType() == kDBAccess) return isDest_ ? createTable_->UpperOnlyName(table) : table;
  return QuoteName(table);
}

// Narrows metadata requests to the connected database or, for Oracle, to the schema of the login
// user, so that a table of the same name elsewhere is not mixed in. Other kinds get no
// restriction.
TStrings TUniDAC_Connection::SchemaRestriction() const {
  switch (GetDBType()) {
    case kDBMySQL: return {"TABLE_SCHEMA=" + connection_.Params.Database};
    case kDBOracle: return {"TABLE_SCHEMA=" + connection_.Params.Username};
    case kDBMSSQL: return {"TABLE_CATALOG=" + connection_.Params.Database};
    default: return {};
  }
}

std::string TUniDAC_Connection::NormalizeTypeName(const std::string& reportedType) const {
  if (GetDBType() == kDBOracle) {
    // Oracle puts precisions inside the type name, so a plain lookup would need an entry per
    // precision. "INTERVAL DAY(2) TO SECOND(6)" and "TIMESTAMP(6) WITH TIME ZONE" both become
    // "timestamp", while "NUMBER" passes through unchanged. The patterns are case-sensitive and,
    // being static, are compiled once.
    static const std::regex interval(R"(^INTERVAL (YEAR|DAY)\([0-9]*\) TO (MONTH|SECOND\([0-9]*\))$)");
    static const std::regex timestamp(R"(^TIMESTAMP\([0-9]*\)[A-Za-z0-9\s]*$)");
    if (std::regex_match(reportedType, interval) || std::regex_match(reportedType, timestamp)) return "timestamp";
    return reportedType;
  }
  const TLumStringsComponet* table = BuiltinStore("UniDAC_DataModule", "UniDAC_MetadataFieldType");
  const std::string mapped = table ? table->ReadValue(DBKindName(GetDBType()), reportedType) : std::string();
  // A type without an entry for this database kind keeps its reported name.
  return mapped.empty() ? reportedType : mapped;
}

std::unique_ptr<TFieldMetadataList> TUniDAC_Connection::GetFieldList(const std::string& table) {
  auto list = std::make_unique<TFieldMetadataList>();
  const auto normalizer = [this](int, const std::string& reported) { return NormalizeTypeName(reported); };
  if (GetDBType() == kDBMySQL || GetDBType() == kDBMSSQL) {
    const TLumStringsComponet* store = MainTable("getMetaData");
    const TStrings* lines = store ? store->FindSection("fieldList_" + DBKindName(GetDBType())) : nullptr;
    // Without a stored statement the result is an empty list, which TableExists reads as "no such
    // table".
    if (lines == nullptr) return list;
    // The table name and the database go in as parameters, never pasted into the statement.
    std::string sql = JoinLines(*lines);
    // Each pass replaces the first placeholder still left, so the first becomes :pellorin_p1 and
    // the second :pellorin_p2. The four replaced characters include the quotes; with them left in
    // place the parameter name would be just a string literal.
    for (int i = 1; i <= 2; ++i) {
      const size_t at = sql.find("'%s'");
      if (at != std::string::npos) sql.replace(at, 4, ":pellorin_p" + std::to_string(i));
    }
    auto query = NewQuery(true);
    query->SetSQL(sql);
    // A statement with fewer placeholders lacks one of the parameters, hence the checks. The first
    // placeholder stands for the table, the second for the database.
    if (uni::TParam* p = query->Params().FindParam("pellorin_p1")) p->SetString(table);
    if (uni::TParam* p = query->Params().FindParam("pellorin_p2")) p->SetString(connection_.Params.Database);
    query->Open();
    list->LoadFromMetadata(*query, GetDBType(), normalizer);
    return list;
  }
  TStrings restrictions = SchemaRestriction();
  restrictions.insert(restrictions.begin(), "TABLE_NAME=" + MetadataTableName(table));
  auto rows = connection_.OpenMetadata("COLUMNS", restrictions);
  list->LoadFromMetadata(*rows, GetDBType(), normalizer);
  return list;
}

// Existence is decided by reading the field list, so this costs a metadata query; nullptr means no
// fields were found.
std::unique_ptr<TTableMetadata> TUniDAC_Connection::GetTableMetadata(const std::string& table) {
  return TableExists(table) ? std::make_unique<TTableMetadata>(table) : nullptr;
}

// Joins two metadata sets by index name: for every index the column rows are scanned again from
// the start, and the matching ones become its fields in the order they are reported.
std::unique_ptr<TIndexMetadataList> TUniDAC_Connection::GetIndexList(const std::string& table) {
  TStrings restrictions = SchemaRestriction();
  restrictions.insert(restrictions.begin(), "TABLE_NAME=" + MetadataTableName(table));
  auto indexes = connection_.OpenMetadata("Indexes", restrictions);
  auto columns = connection_.OpenMetadata("IndexColumns", restrictions);
  auto list = std::make_unique<TIndexMetadataList>();
  // Not every provider has to report this column, so its presence is checked once before it is
  // read by name.
  const bool hasPrimaryKeyColumn = indexes->FieldIndex("PRIMARY_KEY") >= 0;
  for (indexes->First(); !indexes->Eof(); indexes->Next()) {
    auto index = list->CreateIndex();
    index->IndexName = indexes->FieldByName("INDEX_NAME").AsString();
    if (GetDBType() == kDBMSSQL) {
      // SQL Server generates names like PK__orders__ plus a suffix for unnamed primary keys. A key
      // with a name chosen by the user does not match here and is recognized only through the
      // PRIMARY_KEY column below.
      index->IsPrimary = StartsWith(index->IndexName, "PK__" + table + "__");
    } else {
      index->IsPrimary = SameText(index->IndexName, "PRIMARY");
    }
    // A database that reports its primary key says so whatever the index is called (Access
    // names it "PrimaryKey").
    if (hasPrimaryKeyColumn && !indexes->FieldByName("PRIMARY_KEY").IsNull() &&
        indexes->FieldByName("PRIMARY_KEY").AsInteger() == 1) {
      index->IsPrimary = true;
    }
    index->IsUnique = indexes->FieldByName("UNIQUE").AsInteger() == 1;
    bool matched = false;
    for (columns->First(); !columns->Eof(); columns->Next()) {
      if (!SameText(columns->FieldByName("INDEX_NAME").AsString(), index->IndexName)) {
        // Stops at the first foreign row after a match, which relies on the column rows of one
        // index standing next to each other.
        if (matched) break;
        continue;
      }
      matched = true;
      auto field = index->CreateField();
      field->FieldName = columns->FieldByName("COLUMN_NAME").AsString();
      const std::string order = columns->FieldByName("SORT_ORDER").AsString();
      // An empty order counts as ascending; any text other than "ASC", in any case, counts as
      // descending.
      field->Descending = !order.empty() && !SameText(order, "ASC");
      index->Fields.push_back(std::move(field));
    }
    list->Indexes.push_back(std::move(index));
  }
  return list;
}

TStrings TUniDAC_Connection::GetIndexNames(const std::string& table) {
  TStrings restrictions = SchemaRestriction();
  // Oracle index names are unique within a schema, not within a table, so the names of the whole
  // schema are returned and the table argument has no effect there.
  if (GetDBType() != kDBOracle) restrictions.insert(restrictions.begin(), "TABLE_NAME=" + MetadataTableName(table));
  auto rows = connection_.OpenMetadata("Indexes", restrictions);
  TStrings names;
  for (; !rows->Eof(); rows->Next()) names.push_back(rows->FieldByName("INDEX_NAME").AsString());
  return names;
}

std::unique_ptr<TDatasetFieldDefList> TUniDAC_Connection::GetTableFieldDefs(const std::string& table,
                                                                           const std::string& fieldList) {
  // The condition is never true, so the query yields the column layout without rows. The field
  // list goes in as given; the caller has to quote the names in it.
  auto query = OpenSQL("select " + fieldList + " from " + QuoteName(table) + " where 0=1");
  auto defs = std::make_unique<TDatasetFieldDefList>();
  defs->LoadFromQuery(*query);
  return defs;
}

int TUniDAC_Connection::ProbeCharLength() {
  // Zero means "not probed since the last connect", so the statement is normally run once per
  // connection.
  if (multiByteLength_ != 0) return multiByteLength_;
  const TLumStringsComponet* store = MainTable("getMulitCharLength");
  const TStrings* lines = store ? store->FindSection(DBKindName(GetDBType())) : nullptr;
  const std::string sql = lines ? JoinLines(*lines) : std::string();
  if (IsBlank(sql)) {
    multiByteLength_ = 2;
    return multiByteLength_;
  }
  int32_t length = 0;
  // An answer that is not a number falls back to 2, the same value used when no probe statement is
  // stored. A failing statement throws and leaves the cache at 0, so the next call tries again.
  multiByteLength_ = TryStrToDecimalInt(Trim(GetSQLValue(sql)), length) ? length : 2;
  return multiByteLength_;
}

int64_t TUniDAC_Connection::RecordCount(const std::string& table) {
  const std::string value = GetSQLValue("select count(*) from " + QuoteName(table));
  int64_t count = 0;
  // Only the conversion is guarded: an error of the count statement itself propagates, which is
  // why ExportTable has its own handler around this call.
  try {
    count = uni::TValue::String(value).AsLargeInt();
  } catch (const std::exception&) {
    return -1;
  }
  return count;
}

void TUniDAC_Connection::DropTable(const std::string& table) { ExecSQL("drop table " + QuoteName(table)); }

bool TUniDAC_Connection::ClearTable(const std::string& table, TErrInfoList* errList) {
  return ExecCaptured("delete from " + QuoteName(table), 8, errList);
}

std::unique_ptr<uni::TParams> TUniDAC_Connection::ParseParams(const std::string& sql) {
  auto params = std::make_unique<uni::TParams>();
  // The parameters have names but no values yet; the caller fills them and passes the set to one
  // of the Params methods, which match by name.
  for (const std::string& name : uni::SqlParameterNames(sql)) params->Add(name);
  return params;
}

bool TUniDAC_Connection::ExecCaptured(const std::string& sql, int errorKind, TErrInfoList* errList) {
  try {
    ExecSQL(sql);
    return true;
  } catch (const std::exception& e) {
    RecordError(errList, e.what(), sql, NativeCode(e), errorKind);
    return false;
  }
}

void TUniDAC_Connection::RecordError(TErrInfoList* errList, const std::string& message, const std::string& sql,
                                     int code, int kind) {
  // Without a list the details are dropped, and the caller's false result is the only sign of the
  // failure.
  if (errList == nullptr) return;
  errList->Track->AddErrorNoRecord(message, sql, code, GetDBType(), kind);
}

namespace {

// Pumps the rows of an open record to the callback; read errors and a stop request end it.
bool PumpRows(IReadDataRecord& reader, uni::TDataSet& rows, const TExportRecord& onRecord, TErrInfoList* errList,
              const std::function<void(const std::exception&)>& onReadError) {
  bool result = true;
  try {
    for (rows.First(); !rows.Eof(); rows.Next()) {
      // A refused row only marks the result; the loop goes on. If the callback throws instead, the
      // handler below reports it as a read error and the pumping ends.
      if (!onRecord(reader, errList)) result = false;
      // Checked after the callback, so the current row is finished before a stop. A stopped run
      // returns false even if all its rows were accepted.
      if (StopRequested()) return false;
    }
  } catch (const std::exception& e) {
    onReadError(e);
    return false;
  }
  return result;
}

}  // namespace

// Opens the select first, then gathers metadata, field definitions and indexes, and only then
// calls the callbacks. Failures to open or read are recorded as kind 2, failures to collect
// metadata as kind 3.
bool TUniDAC_Connection::ExportTable(const std::string& table, const TStrings& fieldNames,
                                     const TExportPrepare& onPrepare, const TExportRecord& onRecord,
                                     bool structureOnly, TErrInfoList* errList) {
  if (!onPrepare || !onRecord) return false;
  std::string fields;
  for (const std::string& name : fieldNames) fields += (fields.empty() ? "" : createTable_->GetSeparator()) + QuoteName(name);
  const std::string select = "select " + fields + " from " + QuoteName(table);
  std::unique_ptr<TReadDataRecord_DataSet> reader;
  try {
    auto readerMetadata = GetFieldList(table);
    // The reader takes sole ownership of this field list, so a second one is fetched below to
    // share with the callbacks and the error track.
    reader = std::make_unique<TReadDataRecord_DataSet>(OpenSQL(select), std::move(readerMetadata));
  } catch (const std::exception& e) {
    RecordError(errList, e.what(), select, NativeCode(e), 2);
    return false;
  }
  std::shared_ptr<TFieldMetadataList> metadata;
  std::shared_ptr<TDatasetFieldDefList> defs;
  std::shared_ptr<TIndexMetadataList> indexes;
  try {
    metadata = GetFieldList(table);
    // The resource list keeps the object alive after this method returns, because the track below
    // stores only a plain pointer to it.
    AddResource(metadata);
    defs = std::make_shared<TDatasetFieldDefList>();
    defs->LoadFromQuery(reader->DataSet());
    AddResource(defs);
    if (errList != nullptr) {
      TErrTrack& track = *errList->Track;
      track.Metadata = metadata.get();
      track.FieldDefs = defs.get();
      track.FieldMappingText = JoinLines(fieldNames);
    }
    indexes = std::shared_ptr<TIndexMetadataList>(GetIndexList(table));
    AddResource(indexes);
  } catch (const std::exception& e) {
    RecordError(errList, e.what(), fields, NativeCode(e), 3);
    return false;
  }
  TCancheCurrentShowProcess& progress = ShowForwarder();
  // The count costs an extra query over the table, so it is made only for an item with a large
  // enough share; otherwise RecordTotal is left as it is.
  if (progress.ItemShare > 19) {
    try {
      const int64_t count = RecordCount(table);
      // RecordCount answers -1 when the value is no number; the progress total then becomes 0,
      // never negative.
      progress.RecordTotal = count > 0 ? count : 0;
    } catch (const std::exception&) {
      progress.RecordTotal = 0;
    }
  }
  if (!onPrepare(GetDBType(), *defs, *metadata, indexes.get(), errList)) return false;
  // The prepare callback has received the full layout by now; the select is open, but no row is
  // passed on.
  if (structureOnly) return true;
  return PumpRows(*reader, reader->DataSet(), onRecord, errList, [&](const std::exception& e) {
    RecordError(errList, e.what(), select, NativeCode(e), 2);
  });
}

bool TUniDAC_Connection::ExportSQL(const std::string& sqlName, const std::string& destTable,
                                   const std::string& sqlText, TStrings& fieldMap, const TExportPrepare& onPrepare,
                                   const TExportRecord& onRecord, TErrInfoList* errList) {
  (void)sqlName;
  (void)destTable;
  // Cleared before anything can fail, so entries of an earlier export never remain.
  fieldMap.clear();
  std::unique_ptr<uni::TQuery> query;
  try {
    query = OpenSQL(sqlText);
  } catch (const std::exception& e) {
    RecordError(errList, e.what(), sqlText, NativeCode(e), 2);
    return false;
  }
  std::shared_ptr<TFieldMetadataList> metadata;
  std::shared_ptr<TDatasetFieldDefList> defs;
  std::unique_ptr<TReadDataRecord_DataSet> reader;
  try {
    // A free query has no table whose columns could be looked up, so the field list is derived
    // from the open query itself, with type names mapped for this database kind.
    metadata = std::shared_ptr<TFieldMetadataList>(
        TFieldMetadataList::CreateFromQuery(*query, MergedTypeTable("FieldMapping", GetDBType())));
    const TStrings scopes = MergedTypeTable("creatTableFieldScopeDef", GetDBType());
    for (int i = 0; i < metadata->GetCount(); ++i) {
      IFieldMetadata& field = metadata->GetItem(i);
      // Metadata item i and field definition i describe the same column, so both lists must keep
      // the order of the query.
      const uni::TFieldDef& def = query->FieldDefs()[static_cast<size_t>(i)];
      fieldMap.push_back(field.GetFieldName() + "=" + field.GetFieldName());
      switch (ScopeKindOfWord(GetValue(scopes, field.GetTypeName()))) {
        case kScopeLength:
          // The larger of the two sizes wins: a definition size of 50 with precision 0 gives
          // length 50. Precision and scale are then reset to -1; the precision must be read before
          // that.
          field.SetLength(std::max(def.Size, field.GetPrecision()));
          field.SetPrecision(-1);
          field.SetScale(-1);
          break;
        case kScopeInteger:
          field.SetLength(-1);
          field.SetScale(-1);
          // A positive precision is kept; otherwise the size of the field definition takes its
          // place.
          if (field.GetPrecision() <= 0) field.SetPrecision(def.Size);
          break;
        case kScopeScope:
        case kScopeAutoDetect:
          field.SetLength(-1);
          field.SetScale(def.Scale);
          if (SameText(field.GetTypeName(), "DECIMAL")) {
            // With precision 12 and scale 2 the result is 10; with precision 11 and scale 0 it is
            // also 10.
            field.SetPrecision(field.GetPrecision() - (def.Scale == 0 ? 1 : 2));
          }
          break;
        default:
          break;
      }
    }
    AddResource(metadata);
    defs = std::make_shared<TDatasetFieldDefList>();
    defs->LoadFromQuery(*query);
    AddResource(defs);
    // The query moves into the reader, so everything that reads it directly has to come before
    // this line; afterwards the rows are reached through the reader's data set. The metadata is
    // cloned because the original stays shared with the track and the callbacks.
    reader = std::make_unique<TReadDataRecord_DataSet>(std::move(query), metadata->Clone());
    if (errList != nullptr) {
      TErrTrack& track = *errList->Track;
      track.FieldDefs = defs.get();
      track.Metadata = metadata.get();
      // A free query has no field selection, so text left by an earlier ExportTable is removed
      // from the track.
      track.FieldMappingText.clear();
    }
  } catch (const std::exception& e) {
    RecordError(errList, e.what(), "", NativeCode(e), 3);
    return false;
  }
  if (!onPrepare || !onRecord) return false;
  GetGlobalInt("ExportTableRecordCount");  // read here; no behaviour depends on it yet
  // The rows of a free query are not counted beforehand, so the total is reset rather than left
  // from the previous item.
  ShowForwarder().RecordTotal = 0;
  // There is no index list for a free query, so the prepare callback must accept nullptr here.
  if (!onPrepare(GetDBType(), *defs, *metadata, nullptr, errList)) return false;
  return PumpRows(*reader, reader->DataSet(), onRecord, errList, [&](const std::exception& e) {
    RecordError(errList, e.what(), sqlText, NativeCode(e), 2);
  });
}

}  // namespace pellorin
