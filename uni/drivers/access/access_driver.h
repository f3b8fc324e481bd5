#ifndef PELLORIN_UNI_DRIVERS_ACCESS_ACCESS_DRIVER_H_
#define PELLORIN_UNI_DRIVERS_ACCESS_ACCESS_DRIVER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// mdbtools.h includes <glib.h> inside its extern "C" block, which g++ refuses for glib's C++
// templates; including <glib.h> first makes that inner include a no-op.
#include <glib.h>
#include <mdbtools.h>

#include "uni/driver.h"
#include "uni/error.h"

// The "Access" driver: reads Jet 3 (Access 97), Jet 4 (2000-2003) and ACE (2007 and later)
// files with mdbtools' libmdb, and runs free queries with libmdbsql. Files are opened read-only;
// every statement that would change the file fails with "Access files are read-only for now".
//
// Rows are read by our own loop over the table's data pages: the row layout, the long-value
// (memo and OLE) chains and the text encodings are decoded here, so that every value is exact
// (libmdb's own conversions go through text and lose values). Index definitions are read from
// the table definition here as well, because libmdb links logical to physical indexes wrongly.
//
// Columns no data-set type holds as they are: Replication IDs read as their "{...}" text
// (ftWideString, 38); attachment, multi-valued and version-history columns (their values live
// in hidden tables) as ftWideMemo columns that read NULL; ACE 2010 calculated columns with
// their result type, reading NULL (their stored form is not decoded; the destination can
// compute them again); Date/Time Extended as its 42 characters of stored text; any unknown type
// as its stored bytes (ftBlob). No column makes a row fail.
//
// Statements: a SELECT of a table's columns, *, or COUNT(*), without a condition or with a
// constant one, is read here (TSelect); a SELECT with a condition goes to libmdbsql, except what
// libmdbsql would answer wrongly, which is refused (free_query.cpp lists it).
//
// Errors: EDatabaseError with provider "Access" and native code kLibraryError (-1) for every
// failure, because Jet reports no error numbers through mdbtools; no SQLSTATE.
// Threads: a connection owns one libmdb handle and is used by one thread at a time; separate
// connections work on separate threads. libmdbsql's parser keeps global state, so parsing a free
// query, and opening a file, take a process-wide lock (LibraryMutex).
namespace pellorin::uni::access {

inline constexpr const char* kProvider = "Access";

// An error of this driver: kLibraryError, no SQLSTATE.
EDatabaseError AccessError(std::string message, std::string sql = {});
// The error of every statement or call that would change the file.
EDatabaseError ReadOnlyError(std::string sql = {});

// Serializes the libmdb and libmdbsql calls that are not thread-safe (libmdbsql's parser, the
// first reading of libmdb's options) and the redirection of stdout and stderr below.
std::mutex& LibraryMutex();

// While alive, what the process writes to stdout and stderr (file descriptors 1 and 2) goes to
// temporary files instead: libmdb prints its reasons to stderr and, reading damaged files, even
// stray text to stdout. The stderr part can become the text of an error; the stdout part is
// dropped. The caller holds LibraryMutex; other threads' output in that time is captured too.
class TOutputCapture {
 public:
  TOutputCapture();
  ~TOutputCapture();
  TOutputCapture(const TOutputCapture&) = delete;
  TOutputCapture& operator=(const TOutputCapture&) = delete;
  // Restores stdout and stderr and returns what went to stderr, trimmed (empty when nothing).
  std::string Finish();

 private:
  struct TRedirect {
    int fd = -1;
    int saved = -1;
    FILE* file = nullptr;
  };
  TRedirect out_, err_;
};

// --- Value decoding (values.cpp). Pure functions over stored bytes. ---

// Jet 4 / ACE text: UTF-16LE, or the "compressed" form that starts with FF FE, in which runs of
// one-byte characters (U+0001..U+00FF) and runs of UTF-16LE units alternate, each 0x00 byte
// switching between them. Surrogate pairs become one UTF-8 character; unpaired surrogates and an
// odd trailing byte become U+FFFD. Replaces out.
void DecodeJet4Text(const uint8_t* data, size_t size, std::string& out);
// Appends UTF-16LE units (size / 2 of them) to out as UTF-8.
void AppendUtf16Le(const uint8_t* data, size_t size, std::string& out);

// Jet 3 text in the file's code page. Windows-1252 is decoded directly, other code pages through
// iconv; bytes iconv cannot convert become U+FFFD.
class TCodePage {
 public:
  explicit TCodePage(int codePage);
  ~TCodePage();
  TCodePage(const TCodePage&) = delete;
  TCodePage& operator=(const TCodePage&) = delete;
  void Decode(const uint8_t* data, size_t size, std::string& out);

 private:
  int codePage_;
  void* iconv_ = nullptr;  // iconv_t, opened on first use for code pages other than 1252
};

// An exact decimal from its digits (most significant first, leading zeros allowed), the number
// of those digits after the decimal point and the sign; the same canonical form StringToBcd
// gives. Precondition: scale <= TBcd::kMaxScale and at most 64 significant digits.
TBcd BcdFromDigits(std::string_view digits, int scale, bool negative);
// Currency: a signed 64-bit count of ten-thousandths.
TBcd CurrencyToBcd(int64_t tenThousandths);
// Decimal: 17 stored bytes (sign byte, 0x80 for negative, then the 96-bit integer as four
// little-endian 32-bit words, most significant word first; the first word is always 0) and the
// column's scale. False when the scale does not fit a TBcd.
bool DecimalToBcd(const uint8_t* data, int scale, TBcd& value);
// A Replication ID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (the first three groups are
// stored little-endian).
std::string GuidToText(const uint8_t* data);

// --- The file and its table definitions (file.cpp). ---

// Column type codes beyond mdbtools.h.
inline constexpr int kTypeBigInt = 0x13;       // Large Number (ACE 16)
inline constexpr int kTypeDateTimeExt = 0x14;  // Date/Time Extended (ACE 16), 42 bytes of text

struct TAccessColumn {
  std::string Name;
  int Type = 0;         // libmdb's col_type
  int Number = 0;       // the column's number in the row (null-mask bit), deleted ones counted
  int VarIndex = 0;     // its slot in the row's variable-length offset table
  int FixedOffset = 0;  // its offset in the row's fixed-length area
  int StoredSize = 0;   // bytes (text: bytes, twice the characters on Jet 4)
  bool Fixed = false;
  bool AutoNumber = false;
  bool Calculated = false;  // ACE 2010 calculated column: its stored form is not decoded
  int Precision = 0;        // Decimal only
  int Scale = 0;            // Decimal only
  bool Required = false;    // NOT NULL: the "Required" property, or Yes/No
  TFieldDef Def;            // what a data set reports for it
  std::string TypeName;     // the Microsoft Access ODBC driver's type name ("VARCHAR")
};

struct TAccessIndex {
  std::string Name;
  bool Primary = false;
  bool Unique = false;
  struct Key {
    int Column;  // position in TAccessTable::Columns
    bool Descending;
  };
  std::vector<Key> Keys;
};

struct TAccessTable {
  std::string Name;
  uint32_t DefinitionPage = 0;
  std::vector<TAccessColumn> Columns;  // in the order libmdb and Access list them
  std::vector<TAccessIndex> Indexes;   // foreign-key (relationship) indexes left out
  std::vector<uint32_t> DataPages;     // from the usage map, in page order
  int VarColumns = 0;                  // variable-length columns of the definition
  // The position of a column (ASCII case ignored), -1 when none.
  int FindColumn(std::string_view name) const;
};

// An open Access file: one libmdb handle, its catalog read once, table definitions read when
// first needed and kept. Shared (std::shared_ptr) by the connection and the cursors reading it,
// so that a cursor stays valid after its connection disconnects. Used by one thread at a time.
class TAccessFile {
 public:
  // Checks that path is a readable Access file (header signature, format version, whole pages)
  // before libmdb sees it, then opens it read-only. Throws EDatabaseError naming the file.
  explicit TAccessFile(const std::string& path);
  ~TAccessFile();
  TAccessFile(const TAccessFile&) = delete;
  TAccessFile& operator=(const TAccessFile&) = delete;

  const std::string& Path() const { return path_; }
  bool Jet3() const { return jet3_; }
  int PageSize() const { return pageSize_; }
  uint32_t PageCount() const { return pageCount_; }
  MdbHandle* Handle() const { return mdb_; }

  // User tables, in catalog order: no MSys* tables, no hidden or linked tables.
  const std::vector<std::string>& TableNames() const { return tables_; }
  // A user table by name (ASCII case ignored, like Access); nullptr when there is none.
  // Throws EDatabaseError when its definition is damaged.
  const TAccessTable* FindTable(std::string_view name);
  // Like FindTable, but throws EDatabaseError "Table '<name>' not found in <file>".
  const TAccessTable& Table(std::string_view name, const std::string& sql);

  // Reads a page of the file through a libmdb handle into its alternate page buffer and returns
  // it; the pointer stays valid until the next read through the same handle. Throws
  // EDatabaseError for a page outside the file or a failed read.
  static const uint8_t* ReadPage(MdbHandle* mdb, uint32_t pageCount, uint32_t page);
  // The same through this file's own handle; valid until the next ReadPage of this file.
  const uint8_t* ReadPage(uint32_t page);
  // Reads a page into buffer (PageSize() bytes).
  void ReadPageInto(uint32_t page, uint8_t* buffer);

  // Text of a Text or Memo value as stored.
  void DecodeText(const uint8_t* data, size_t size, std::string& out);

 private:
  std::unique_ptr<TAccessTable> LoadTable(MdbCatalogEntry* entry);

  std::string path_;
  bool jet3_ = false;
  int pageSize_ = 4096;
  uint32_t pageCount_ = 0;
  MdbHandle* mdb_ = nullptr;
  // Pages are read with pread on this descriptor when the file's pages are stored plainly (no
  // RC4 page encoding, which libmdb undoes); -1 otherwise.
  int fd_ = -1;
  std::vector<uint8_t> page_;
  std::vector<std::string> tables_;
  std::map<std::string, MdbCatalogEntry*> entries_;  // upper-cased name -> catalog entry
  std::map<std::string, std::unique_ptr<TAccessTable>> loaded_;
  std::unique_ptr<TCodePage> codePage_;
};

// Finds row `row` of a data page: its start, its size and its flags (0x8000: not a row of its
// own, deleted or the target of an overflow pointer; 0x4000: an overflow pointer, or with
// 0x8000 deleted). False when the slot does not exist or lies outside the page.
bool FindRow(const uint8_t* page, int pageSize, bool jet3, int row, int& start, int& size,
             int& flags);
// The number of row slots of a data page.
int RowCount(const uint8_t* page, bool jet3);

// --- Rows (rows.cpp). ---

// Decodes rows of one table into values of the selected columns.
class TRowDecoder {
 public:
  // columns: positions in table.Columns. mdb: the handle through which long values are read
  // (libmdbsql's own one on the same file), or nullptr for the file's own.
  TRowDecoder(TAccessFile& file, const TAccessTable& table, std::vector<int> columns,
              MdbHandle* mdb);
  // Decodes the row stored at data[0, size), which must not lie in a buffer that reading long
  // values reuses (a ReadPage result). Throws EDatabaseError for a damaged row.
  void Decode(const uint8_t* data, size_t size, std::vector<TValue>& row);
  const std::vector<int>& Columns() const { return columns_; }

 private:
  void ReadLongValue(const TAccessColumn& column, const uint8_t* data, size_t size, TValue& value);

  TAccessFile& file_;
  const TAccessTable& table_;
  std::vector<int> columns_;
  MdbHandle* mdb_;
  std::vector<unsigned> varOffsets_;
  std::string scratch_;
};

// The live rows of a table in page order, overflowed rows read where they are pointed to from.
class TTableScan {
 public:
  TTableScan(TAccessFile& file, const TAccessTable& table);
  // The next row's bytes, valid until the next call; false after the last row. Throws
  // EDatabaseError for a damaged page.
  bool Next(const uint8_t*& data, size_t& size);

 private:
  TAccessFile& file_;
  const TAccessTable& table_;
  size_t pageIndex_ = 0;
  int slot_ = 0;
  int slots_ = 0;
  std::vector<uint8_t> page_;
  std::vector<uint8_t> overflow_;
};

// Counts the live rows of a table.
int64_t CountRows(TAccessFile& file, const TAccessTable& table);

// A cursor over a whole table: the selected columns of every row, at most maxRows of them
// (-1: no limit). Keeps the file open.
std::unique_ptr<IDriverCursor> NewTableCursor(std::shared_ptr<TAccessFile> file,
                                              const TAccessTable& table, std::vector<int> columns,
                                              int64_t maxRows);

// --- Statements (statement.cpp). ---

// An operand of a comparison.
struct TOperand {
  enum Kind { kColumn, kNumber, kString } kind = kNumber;
  std::string text;  // the column name, the number as written (with its sign), the string's text
};

// A WHERE condition as parsed.
struct TCondition {
  enum Kind { kAnd, kOr, kNot, kCompare, kLike, kIsNull, kTrue, kFalse } kind = kTrue;
  std::string op;        // kCompare: "=", "<>", "<", ">", "<=", ">="; kLike: "LIKE" or "ILIKE"
  bool negated = false;  // kIsNull: IS NOT NULL
  TOperand left, right;  // kCompare, kLike (right is the pattern), kIsNull (left)
  std::vector<TCondition> children;  // kAnd, kOr: two or more; kNot: one
};

// A SELECT of the forms this driver understands:
//   SELECT [TOP n] {* | COUNT(*) | column, ...} FROM table [WHERE condition] [LIMIT n]
struct TSelect {
  bool star = false;
  bool count = false;
  std::vector<std::string> columns;
  std::string table;
  std::optional<TCondition> where;  // after folding constant comparisons
  int64_t top = -1;                 // TOP n and LIMIT n, the smaller of the two; -1: none
};

// Parses a statement. Keywords compare without regard to case; identifiers are bare, [name],
// "name" or `name`. Throws EDatabaseError: ReadOnlyError for statements that would change the
// file, "not supported on Access files" for queries beyond the forms above, a syntax error for
// anything else.
TSelect ParseSelect(std::string_view sql);

// Folds comparisons of two integer constants to kTrue/kFalse and simplifies AND, OR and NOT
// around them.
TCondition FoldConstants(TCondition condition);

// Runs a SELECT with a WHERE condition through libmdbsql, which chooses the rows; their values
// are decoded by TRowDecoder from the pages libmdbsql read. Conditions libmdbsql would answer
// wrongly are refused with EDatabaseError (see free_query.cpp).
std::unique_ptr<IDriverCursor> OpenFreeQuery(std::shared_ptr<TAccessFile> file,
                                             const TAccessTable& table, const TSelect& select,
                                             std::vector<int> columns, const std::string& sql);

// --- Metadata (metadata.cpp). ---

// "COLUMNS", "Indexes" and "IndexColumns" with a TABLE_NAME restriction (quotes stripped,
// ASCII case ignored). Unknown kinds throw EDatabaseError.
std::unique_ptr<IDriverCursor> Metadata(TAccessFile& file, std::string_view kind,
                                        const TStrings& restrictions);
// A name as written in a restriction or statement: "[x]", "\"x\"" and "`x`" unquoted with
// doubled closing quotes undoubled; anything else as it stands.
std::string UnquoteName(std::string_view name);

}  // namespace pellorin::uni::access

#endif  // PELLORIN_UNI_DRIVERS_ACCESS_ACCESS_DRIVER_H_
