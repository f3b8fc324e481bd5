#ifndef PELLORIN_UNI_DRIVER_H_
#define PELLORIN_UNI_DRIVER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/string_utils.h"
#include "uni/field_type.h"
#include "uni/params.h"
#include "uni/value.h"

// The interface between the access library and its drivers (uni/drivers/<db>/). Client code
// uses uni/connection.h; only drivers and the library itself include this header.
namespace pellorin::uni {

// A result column.
struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;       // characters of a text column, bytes of a binary one, 0 when unbounded
  int Precision = 0;  // digits of a decimal column
  int Scale = 0;      // digits after the decimal point
  bool Required = false;  // NOT NULL
};

// What a connection is made with. Options are name=value lines; names compare without regard to
// case, and a driver ignores the names it does not know.
struct TConnectionParams {
  std::string ProviderName;
  std::string Username;
  std::string Password;
  std::string Server;
  std::string Database;
  int Port = 0;
  TStrings SpecificOptions;
};

// A statement ready for a driver: the text with the driver's parameter markers, and for each
// marker, in order, the parameter that fills it.
struct TBoundSql {
  std::string Text;
  std::vector<const TParam*> Params;
  std::string Original;  // the statement as the caller wrote it, for error messages
};

// Rows of a result, read forward once.
class IDriverCursor {
 public:
  virtual ~IDriverCursor() = default;
  virtual const std::vector<TFieldDef>& Fields() const = 0;
  // Fills row (one value per field; the vector is resized) with the next row; false after the
  // last. Throws EDatabaseError. The row's values may be reused: their buffers keep capacity.
  virtual bool Fetch(std::vector<TValue>& row) = 0;
};

// A cursor over rows already in memory: metadata results, buffered driver results.
class TRowsCursor : public IDriverCursor {
 public:
  TRowsCursor(std::vector<TFieldDef> fields, std::vector<std::vector<TValue>> rows)
      : fields_(std::move(fields)), rows_(std::move(rows)) {}
  const std::vector<TFieldDef>& Fields() const override { return fields_; }
  bool Fetch(std::vector<TValue>& row) override;

 private:
  std::vector<TFieldDef> fields_;
  std::vector<std::vector<TValue>> rows_;
  size_t next_ = 0;
};

// The INSERT of a bulk write: table and columns as they go into the statement (quoted by the
// caller when they need it), and each column's type.
struct TBulkInsertSpec {
  std::string Table;
  std::vector<std::string> Columns;
  std::vector<TFieldType> Types;
};

// A driver's part of a bulk write. The library calls InsertBatch inside a savepoint (or as the
// whole of a transaction of its own); when it throws, the library rolls back and calls InsertRow
// for each row, each inside its own savepoint, so that exactly the failing rows are reported.
// The writer may be destroyed after its connection was closed: its destructor must not need the
// connection to be open (nor the IDriverConnection object to exist).
class IDriverBulkInsert {
 public:
  virtual ~IDriverBulkInsert() = default;
  // All rows or none: throws EDatabaseError when any row fails.
  virtual void InsertBatch(const std::vector<std::vector<TValue>>& rows) = 0;
  virtual void InsertRow(const std::vector<TValue>& row) = 0;
};

// One connection of a driver. A connection is used by one thread at a time; separate
// connections may be used on separate threads at once. Every method except Disconnect and the
// simple queries throws EDatabaseError on failure.
class IDriverConnection {
 public:
  virtual ~IDriverConnection() = default;

  virtual void Connect(const TConnectionParams& params) = 0;
  // Never throws; a connection that is not open is left alone.
  virtual void Disconnect() = 0;
  virtual bool Connected() const = 0;

  virtual TPlaceholderStyle PlaceholderStyle() const { return TPlaceholderStyle::kQuestion; }
  // Runs a statement that returns rows. options are the query's specific options.
  virtual std::unique_ptr<IDriverCursor> Open(const TBoundSql& sql, const TStrings& options) = 0;
  // Runs a statement; returns the rows affected (-1 when the database does not say).
  virtual int64_t Execute(const TBoundSql& sql, const TStrings& options) = 0;

  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // Savepoints inside a transaction; the defaults run the standard statements.
  virtual void SetSavepoint(std::string_view name);
  virtual void ReleaseSavepoint(std::string_view name);
  virtual void RollbackToSavepoint(std::string_view name);

  virtual TStrings DatabaseNames() = 0;
  // The tables of the current user or database, no system tables, no views.
  virtual TStrings TableNames() = 0;
  // A metadata result by kind ("COLUMNS", "Indexes", "IndexColumns") with name=value
  // restrictions ("TABLE_NAME", "TABLE_SCHEMA", "TABLE_CATALOG"); see uni/connection.h for the
  // columns. Unknown kinds throw.
  virtual std::unique_ptr<IDriverCursor> Metadata(std::string_view kind, const TStrings& restrictions) = 0;

  // The name quoted as an identifier of this database, embedded quotes doubled.
  virtual std::string QuoteIdentifier(std::string_view name) const;
  // The default writes one row at a time with a prepared INSERT through Execute.
  virtual std::unique_ptr<IDriverBulkInsert> NewBulkInsert(const TBulkInsertSpec& target);

  // Runs a statement without parameters (a convenience for drivers and the defaults above).
  int64_t ExecuteText(const std::string& sql);
};

using TDriverFactory = std::unique_ptr<IDriverConnection> (*)();

// Registers a driver under a provider name (ASCII case ignored). Drivers register from
// RegisterBuiltinDrivers (uni/drivers/drivers.cpp), called once on first use of the library.
void RegisterDriver(std::string_view providerName, TDriverFactory factory);
// A new driver connection, or nullptr for an unknown provider.
std::unique_ptr<IDriverConnection> CreateDriverConnection(std::string_view providerName);
// The registered provider names, in registration order.
std::vector<std::string> RegisteredProviders();

// A restriction value without its identifier quotes: "a""b" gives a"b, `x` gives x, [y] gives y;
// an unquoted value is returned as it is.
std::string UnquoteIdentifier(std::string_view name);

// The option value of name in name=value lines (ASCII case ignored); empty when absent.
std::string OptionValue(const TStrings& options, std::string_view name);

// Binds a statement's text and parameters for a driver: markers replaced by the driver's style,
// each marker paired with its parameter. Throws EDatabaseError naming a marker without a
// parameter.
TBoundSql BindSql(std::string_view sql, const TParams& params, TPlaceholderStyle style);

}  // namespace pellorin::uni

#endif  // PELLORIN_UNI_DRIVER_H_
