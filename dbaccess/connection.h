#ifndef PELLORIN_DBACCESS_CONNECTION_H_
#define PELLORIN_DBACCESS_CONNECTION_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/metadata.h"
#include "data/record.h"
#include "dbaccess/create_table.h"
#include "store/string_utils.h"
#include "uni/connection.h"

// The live database connection of the program, over the access library (uni/). It runs SQL,
// reads table, field and index metadata into the data model, and streams the rows of a table
// or of a free query to callbacks. A connection is used by one thread at a time.
namespace pellorin {

class TErrInfoList;

// Called once before the first row: false stops the export. The objects stay valid until the
// connection reconnects or disconnects.
using TExportPrepare = std::function<bool(int sourceKind, const TDatasetFieldDefList& fieldDefs,
                                          const TFieldMetadataList& fieldMetadata, const TIndexMetadataList* indexes,
                                          TErrInfoList* errList)>;
// Called once per row with the record positioned on it: false marks the export failed, the next
// rows still follow.
using TExportRecord = std::function<bool(IReadDataRecord& reader, TErrInfoList* errList)>;

// Asks the user for a user name and password; false when the user cancels. The user interface
// (or the console front end) installs it.
using TLoginPromptHook = bool (*)(int dbKind, std::string& username, std::string& password);
TLoginPromptHook SetLoginPromptHook(TLoginPromptHook hook);

// Start-up: installs the error-code hook of error entries (a database error gives its native
// code, anything else -1).
void InstallDBAccessHooks();

class IDBConnection {
 public:
  virtual ~IDBConnection() = default;
  virtual int GetDBType() const = 0;
  virtual TStrings& GetOptionList() = 0;
  // Statements; database errors propagate as uni::EDatabaseError.
  virtual void ExecSQL(const std::string& sql) = 0;
  // An open forward-only query; the caller owns it.
  virtual std::unique_ptr<uni::TQuery> OpenSQL(const std::string& sql) = 0;
  // The first column of the first row as text; empty without a row.
  virtual std::string GetSQLValue(const std::string& sql) = 0;
  // One line per row (first column, or first=second with two or more columns); nullptr when
  // reading the rows fails.
  virtual std::unique_ptr<TStrings> GetSQLList(const std::string& sql) = 0;
  virtual void ExecSQLParams(const std::string& sql, const uni::TParams* params) = 0;
  virtual std::unique_ptr<uni::TQuery> OpenSQLParams(const std::string& sql, const uni::TParams* params) = 0;
  virtual std::string GetSQLValueParams(const std::string& sql, const uni::TParams* params) = 0;
  virtual std::unique_ptr<TStrings> GetSQLListParams(const std::string& sql, const uni::TParams* params) = 0;
  // nullptr on error.
  virtual std::unique_ptr<TStrings> GetDatabaseList() = 0;
  // nullptr when the names cannot be read.
  virtual std::unique_ptr<TTableMetadataList> GetTableList() = 0;
  // Empty for a table that does not exist.
  virtual std::unique_ptr<TFieldMetadataList> GetFieldList(const std::string& table) = 0;
  virtual std::unique_ptr<TIndexMetadataList> GetIndexList(const std::string& table) = 0;
  // "drop table <name>"; errors propagate.
  virtual void DropTable(const std::string& table) = 0;
  // One parameter per ":name" of the text.
  virtual std::unique_ptr<uni::TParams> ParseParams(const std::string& sql) = 0;
  virtual void ApplyProperties(const TStrings& properties) = 0;
  virtual bool Connect(std::string& errorText, bool isDest) = 0;
  // Never throws: false with the message and the native code.
  virtual bool ConnectEx(std::string& errorText, int& errorCode, bool isDest) = 0;
  virtual void Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  // Streams a table's rows; every failure becomes an error entry and a false result.
  virtual bool ExportTable(const std::string& table, const TStrings& fieldNames, const TExportPrepare& onPrepare,
                           const TExportRecord& onRecord, bool structureOnly, TErrInfoList* errList) = 0;
  // Streams a free query's rows; fieldMap receives name=name per column.
  virtual bool ExportSQL(const std::string& sqlName, const std::string& destTable, const std::string& sqlText,
                         TStrings& fieldMap, const TExportPrepare& onPrepare, const TExportRecord& onRecord,
                         TErrInfoList* errList) = 0;
  // "delete from <name>"; a failure is an error entry (kind 8) and false.
  virtual bool ClearTable(const std::string& table, TErrInfoList* errList) = 0;
};

class TAbsDBConnection : public IDBConnection {
 public:
  explicit TAbsDBConnection(int kind) : kind_(kind) {}
  int GetDBType() const override { return kind_; }
  TStrings& GetOptionList() override { return options_; }

 private:
  int kind_;
  TStrings options_;
};

class TUniDAC_Connection : public TAbsDBConnection {
 public:
  explicit TUniDAC_Connection(int kind);
  ~TUniDAC_Connection() override;

  void ExecSQL(const std::string& sql) override { ExecSQLParams(sql, nullptr); }
  std::unique_ptr<uni::TQuery> OpenSQL(const std::string& sql) override { return OpenSQLParams(sql, nullptr); }
  std::string GetSQLValue(const std::string& sql) override { return GetSQLValueParams(sql, nullptr); }
  std::unique_ptr<TStrings> GetSQLList(const std::string& sql) override { return GetSQLListParams(sql, nullptr); }
  void ExecSQLParams(const std::string& sql, const uni::TParams* params) override;
  std::unique_ptr<uni::TQuery> OpenSQLParams(const std::string& sql, const uni::TParams* params) override;
  std::string GetSQLValueParams(const std::string& sql, const uni::TParams* params) override;
  std::unique_ptr<TStrings> GetSQLListParams(const std::string& sql, const uni::TParams* params) override;
  std::unique_ptr<TStrings> GetDatabaseList() override;
  std::unique_ptr<TTableMetadataList> GetTableList() override;
  std::unique_ptr<TFieldMetadataList> GetFieldList(const std::string& table) override;
  std::unique_ptr<TIndexMetadataList> GetIndexList(const std::string& table) override;
  void DropTable(const std::string& table) override;
  std::unique_ptr<uni::TParams> ParseParams(const std::string& sql) override;
  void ApplyProperties(const TStrings& properties) override;
  bool Connect(std::string& errorText, bool isDest) override {
    int code;
    return ConnectEx(errorText, code, isDest);
  }
  bool ConnectEx(std::string& errorText, int& errorCode, bool isDest) override;
  void Disconnect() override;
  bool IsConnected() const override { return connection_.Connected(); }
  bool ExportTable(const std::string& table, const TStrings& fieldNames, const TExportPrepare& onPrepare,
                   const TExportRecord& onRecord, bool structureOnly, TErrInfoList* errList) override;
  bool ExportSQL(const std::string& sqlName, const std::string& destTable, const std::string& sqlText,
                 TStrings& fieldMap, const TExportPrepare& onPrepare, const TExportRecord& onRecord,
                 TErrInfoList* errList) override;
  bool ClearTable(const std::string& table, TErrInfoList* errList) override;

  // A query on this connection with the options every query gets.
  std::unique_ptr<uni::TQuery> NewQuery(bool uniDirectional);
  // Runs a statement; a failure becomes an error entry of the kind (when a list is given) and false.
  bool ExecCaptured(const std::string& sql, int errorKind, TErrInfoList* errList);
  bool TableExists(const std::string& table) { return GetFieldList(table)->GetCount() > 0; }
  std::unique_ptr<TTableMetadata> GetTableMetadata(const std::string& table);
  // The names of the indexes of a table (for Oracle, of the user's schema).
  TStrings GetIndexNames(const std::string& table);
  // The layout of "select <fieldList> from <table> where 0=1".
  std::unique_ptr<TDatasetFieldDefList> GetTableFieldDefs(const std::string& table, const std::string& fieldList);
  // Bytes the database stores for one non-Latin character; probed once per connect.
  int ProbeCharLength();
  // "select count(*) from <table>"; -1 when the answer is not a number.
  int64_t RecordCount(const std::string& table);
  // The type name the program uses for a reported column type.
  std::string NormalizeTypeName(const std::string& reportedType) const;

  const TAbsCreateTable& CreateTable() const { return *createTable_; }
  // Names in SQL. A destination connection follows the run's naming options; a source
  // connection writes names exactly as the database reports them (quoted).
  std::string QuoteName(const std::string& name) const;
  // The table name of metadata restrictions.
  std::string MetadataTableName(const std::string& table) const;
  uni::TConnection& UniConnection() { return connection_; }
  bool LoginPrompt() const { return loginPrompt_; }

 private:
  TStrings SchemaRestriction() const;
  void AddResource(std::shared_ptr<void> object) { resources_.push_back(std::move(object)); }
  void RecordError(TErrInfoList* errList, const std::string& message, const std::string& sql, int code, int kind);

  uni::TConnection connection_;
  std::vector<std::shared_ptr<void>> resources_;
  bool loginPrompt_ = false;
  bool isDest_ = false;
  std::unique_ptr<TAbsCreateTable> createTable_;
  int multiByteLength_ = 0;
};

}  // namespace pellorin

#endif  // PELLORIN_DBACCESS_CONNECTION_H_
