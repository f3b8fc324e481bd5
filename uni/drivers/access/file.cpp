/*
 * Opens an Access file, checks its header, size and system catalog, and turns table definitions
 * into lists of columns, indexes and data pages. The definition pages are parsed here byte by
 * byte, while libmdb supplies the catalog, the "Required" property and the usage map under
 * LibraryMutex with its output captured. FindTable loads a table on first use and keeps it for
 * later lookups. Single pages pass through one shared buffer, so a pointer from ReadPage is good
 * only until the next call.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"
#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {
namespace {

using enum TFieldType;

// Integers are little-endian and may be unaligned, hence the assembly from bytes: 34 12 reads as
// 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // The top byte is widened to unsigned before the shift, since a value of 0x80 or more would not
  // fit a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

constexpr uint32_t kCatalogPage = 2;  // the definition of MSysObjects

[[noreturn]] void BeyondEnd(uint32_t page, uint32_t pageCount) {
  throw AccessError("The Access file is damaged or truncated: page " + std::to_string(page) +
                    " lies beyond its end (" + std::to_string(pageCount) + " pages)");
}

// Where the parts of a table definition lie (Jet 3 / Jet 4 and later).
struct TDefinitionLayout {
  // These offsets, and realIndexStart below, count from the start of the joined definition. The
  // remaining members are sizes, or offsets within one column, index block or logical index entry.
  int varColumns, columns, indexes, realIndexes, usageMap;
  int realIndexStart, realIndexSize;
  int columnSize, columnNumber, columnVarIndex, columnFlags, columnExtFlags, columnFixedOffset,
      columnLength;
  int columnPrecision, columnScale;
  int nameLengthSize;
  int indexColumnsSkip, indexBlockSize, indexFlags;
  int logicalSize, logicalPhysical, logicalType;
};

// -1 marks a field that Jet 3 column entries lack; LoadTable must test for Jet 3 before using
// these offsets.
constexpr TDefinitionLayout kJet3 = {23, 25, 27, 31, 35, 43, 8,  18, 1,  3, 13, -1,
                                     14, 16, -1, -1, 1,  0,  39, 38, 20, 4, 19};
constexpr TDefinitionLayout kJet4 = {43, 45, 47, 51, 55, 63, 12, 25, 5,  7, 15, 16,
                                     21, 23, 11, 12, 2,  4,  52, 46, 28, 8, 23};

// A table definition with its continuation pages joined: the first page whole, then each
// following page from offset 8, so that offsets run on as libmdb counts them.
class TDefinition {
 public:
  TDefinition(TAccessFile& file, uint32_t page, const std::string& table) : table_(table) {
    size_t pages = 0;
    while (page != 0) {
      // The limit ends a chain of next-page numbers that loops back on itself.
      if (++pages > 4096) Damaged();
      const uint8_t* p = file.ReadPage(page);
      if (p[0] != 0x02) Damaged();
      if (bytes_.empty()) {
        bytes_.assign(p, p + file.PageSize());
      } else {
        // With 4096-byte pages, offset 8 of the second page lands at 4096 and offset 8 of the
        // third at 8184.
        bytes_.insert(bytes_.end(), p + 8, p + file.PageSize());
      }
      // The next page number is taken last but still before the following ReadPage, which
      // overwrites the buffer p points into.
      page = U32(p + 4);
    }
  }

  // Every read of the definition is bounds-checked here, so wrong counts or lengths in the file
  // end in an error. The pointer stays good because bytes_ does not grow after construction.
  const uint8_t* At(size_t offset, size_t size) const {
    if (offset + size > bytes_.size()) Damaged();
    return bytes_.data() + offset;
  }
  uint8_t Byte(size_t offset) const { return *At(offset, 1); }
  uint16_t Word(size_t offset) const { return U16(At(offset, 2)); }
  uint32_t Long(size_t offset) const { return U32(At(offset, 4)); }

  [[noreturn]] void Damaged() const {
    throw AccessError("The definition of table \"" + table_ + "\" is damaged");
  }

 private:
  // Only a reference is kept, so the name passed in must outlive this object.
  const std::string& table_;
  std::vector<uint8_t> bytes_;
};

// The field type, size and ODBC type name of a column.
void Describe(TAccessColumn& c, bool jet3) {
  TFieldDef& d = c.Def;
  d.Name = c.Name;
  d.Required = c.Required;
  switch (c.Type) {
    case MDB_BOOL:
      d.DataType = ftBoolean, c.TypeName = "BIT";
      break;
    case MDB_BYTE:
      d.DataType = ftByte, c.TypeName = "BYTE";
      break;
    case MDB_INT:
      d.DataType = ftSmallint, c.TypeName = "SMALLINT";
      break;
    case MDB_LONGINT:
      d.DataType = c.AutoNumber ? ftAutoInc : ftInteger;
      c.TypeName = c.AutoNumber ? "COUNTER" : "INTEGER";
      break;
    case MDB_MONEY:
      d.DataType = ftCurrency, d.Precision = 19, d.Scale = 4, c.TypeName = "CURRENCY";
      break;
    case MDB_FLOAT:
      d.DataType = ftFloat, c.TypeName = "REAL";
      break;
    case MDB_DOUBLE:
      d.DataType = ftFloat, c.TypeName = "DOUBLE";
      break;
    case MDB_DATETIME:
      d.DataType = ftDateTime, c.TypeName = "DATETIME";
      break;
    case MDB_BINARY:
      d.DataType = ftVarBytes, d.Size = c.StoredSize, c.TypeName = "VARBINARY";
      break;
    case MDB_TEXT:
      // StoredSize counts bytes, and Jet 4 text is declared at two bytes per character: 510 bytes
      // give a size of 255.
      d.DataType = ftWideString, d.Size = jet3 ? c.StoredSize : c.StoredSize / 2,
      c.TypeName = "VARCHAR";
      break;
    case MDB_OLE:
      d.DataType = ftBlob, c.TypeName = "LONGBINARY";
      break;
    case MDB_MEMO:
      d.DataType = ftWideMemo, c.TypeName = "LONGCHAR";
      break;
    case MDB_REPID:
      // A GUID in text form has 36 characters, plus two for its braces.
      d.DataType = ftWideString, d.Size = 38, c.TypeName = "GUID";
      break;
    case MDB_NUMERIC:
      d.DataType = ftFMTBcd, d.Precision = c.Precision, d.Scale = c.Scale, c.TypeName = "DECIMAL";
      break;
    case MDB_COMPLEX:
      // Attachments and multi-valued fields live in hidden tables; they are carried as a memo
      // column that reads NULL, so that the table's other columns migrate.
      d.DataType = ftWideMemo, c.TypeName = "LONGCHAR";
      break;
    case kTypeBigInt:
      d.DataType = ftLargeint, c.TypeName = "BIGINT";
      break;
    case kTypeDateTimeExt:
      // Kept in its stored text form ("yyyy...:ticks:..."), which no other type here can hold.
      d.DataType = ftWideString, d.Size = 42, c.TypeName = "VARCHAR";
      break;
    default:
      // A type this driver does not know: its stored bytes, so that nothing is lost.
      d.DataType = ftBlob, c.TypeName = "LONGBINARY";
      break;
  }
}

}  // namespace

// Returns the position of the first match in Columns, which is not the column's Number, or -1 when
// there is none.
int TAccessTable::FindColumn(std::string_view name) const {
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (SameText(Columns[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

int RowCount(const uint8_t* page, bool jet3) { return U16(page + (jet3 ? 8 : 12)); }

// Rows fill a page from its end downwards, so a row ends where the previous one starts and row 0
// ends at the page end. On a 4096-byte page with offsets 4000 and 3840, row 0 has 96 bytes and row
// 1 has 160. On false the outputs may be unset or hold rejected values.
bool FindRow(const uint8_t* page, int pageSize, bool jet3, int row, int& start, int& size,
             int& flags) {
  const int rco = jet3 ? 8 : 12;
  const int count = U16(page + rco);
  // The whole offset table must fit in the page before an entry of it is read.
  if (row < 0 || row >= count || rco + 2 + 2 * count > pageSize) return false;
  const int offset = U16(page + rco + 2 + 2 * row);
  const int next = row == 0 ? pageSize : U16(page + rco + 2 * row) & 0x1FFF;
  // The low 13 bits are the offset; the top two bits go back to the caller as flags.
  start = offset & 0x1FFF;
  flags = offset & 0xC000;
  // A row may not overlap the offset table or the row before it. Equal start and end pass, giving
  // size 0.
  if (start < rco + 2 + 2 * count || start > next || next > pageSize) return false;
  size = next - start;
  return true;
}

TAccessFile::TAccessFile(const std::string& path) : path_(path) {
  if (path.empty()) throw AccessError("No Access file given: the connection's Database is empty");
  // This descriptor serves only the checks up to the signature and size, and is closed before
  // libmdb opens the path itself.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw AccessError("Cannot open the Access file " + Quoted(path) + ": " + std::strerror(errno));
  }
  struct stat st {};
  uint8_t header[0x20] = {};
  const bool isFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const ssize_t got = isFile ? pread(fd, header, sizeof header, 0) : -1;
  // Saved because close may change errno before the message is built.
  const int readErrno = errno;
  close(fd);
  if (!isFile) throw AccessError("The Access file " + Quoted(path) + " is not a regular file");
  if (got < 0) {
    throw AccessError("Cannot read the Access file " + Quoted(path) + ": " +
                      std::strerror(readErrno));
  }
  static constexpr uint8_t kMagic[4] = {0x00, 0x01, 0x00, 0x00};
  // A short read fails here, so the version byte below is known to come from the file. The 16
  // compared bytes include the zero that ends each 15-character name.
  const bool signature = got == static_cast<ssize_t>(sizeof header) &&
                         std::memcmp(header, kMagic, 4) == 0 &&
                         (std::memcmp(header + 4, "Standard Jet DB", 16) == 0 ||
                          std::memcmp(header + 4, "Standard ACE DB", 16) == 0);
  if (!signature) throw AccessError("The file " + Quoted(path) + " is not an Access database");
  const uint32_t version = header[0x14];  // the bytes after it vary (fixedNumericTestV2010.accdb)
  if (version > MDB_VER_ACCDB_2019) {
    throw AccessError("The Access file " + Quoted(path) +
                      " has a format this driver does not know (version " +
                      std::to_string(version) + ")");
  }
  jet3_ = version == MDB_VER_JET3;
  pageSize_ = jet3_ ? 2048 : 4096;
  const auto size = static_cast<uint64_t>(st.st_size);
  // Three pages is the minimum because the catalog definition is on page 2; for 4096-byte pages
  // that means 12288 bytes.
  if (size % static_cast<uint64_t>(pageSize_) != 0 || size < 3 * static_cast<uint64_t>(pageSize_)) {
    throw AccessError("The Access file " + Quoted(path) + " is damaged or truncated (" +
                      std::to_string(size) + " bytes, not a whole number of " +
                      std::to_string(pageSize_) + "-byte pages)");
  }
  pageCount_ = static_cast<uint32_t>(size / static_cast<uint64_t>(pageSize_));

  // The lock comes before the capture and, being destroyed after it, is released only once the
  // output streams are restored.
  std::lock_guard lock(LibraryMutex());
  TOutputCapture capture;
  mdb_ = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (mdb_ == nullptr) {
    const std::string why = capture.Finish();
    throw AccessError("libmdb cannot open the Access file " + Quoted(path) +
                      (why.empty() ? "" : ": " + why));
  }
  try {
    codePage_ = std::make_unique<TCodePage>(mdb_->f->code_page);
    page_.resize(static_cast<size_t>(pageSize_));
    // Direct reads are used only when the file has no key. Otherwise fd_ stays negative and pages
    // are read through libmdb, which decodes them; a failed open falls back the same way.
    if (mdb_->f->db_key == 0) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // When a usage map names a page libmdb cannot read, it stops reading there and the catalog
    // comes back incomplete without an error; the system catalog's map is checked first.
    const uint8_t* catalog = ReadPage(kCatalogPage);
    if (catalog[0] != 0x02)
      throw AccessError("The Access file " + Quoted(path) + " has no system catalog");
    // The upper 24 bits are a page number and the low byte a row on it: 0x00000501 means page 5,
    // row 1. The value is copied out before the next ReadPage replaces the catalog page.
    const uint32_t mapRow = U32(catalog + (jet3_ ? kJet3.usageMap : kJet4.usageMap));
    const uint8_t* mapPage = ReadPage(mapRow >> 8);
    int start, rowSize, flags;
    if (!FindRow(mapPage, pageSize_, jet3_, static_cast<int>(mapRow & 0xFF), start, rowSize,
                 flags) ||
        rowSize < 1) {
      throw AccessError("The system catalog of the Access file " + Quoted(path) + " is damaged");
    }
    // A map of type 1 lists page numbers, and each must lie inside the file. A zero entry passes.
    if (mapPage[start] == 1) {
      for (int k = 1; k + 4 <= rowSize; k += 4) {
        if (U32(mapPage + start + k) >= pageCount_) {
          throw AccessError("The Access file " + Quoted(path) + " is damaged or truncated");
        }
      }
    }
    if (mdb_read_catalog(mdb_, MDB_TABLE) == nullptr) {
      const std::string why = capture.Finish();
      throw AccessError("libmdb cannot read the catalog of the Access file " + Quoted(path) +
                        (why.empty() ? "" : ": " + why));
    }
    for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
      auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
      const std::string name = entry->object_name;
      // MSysCompactError and its kind pass libmdb's flag test although they are system tables.
      if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry) ||
          SameText(name.substr(0, 4), "MSys")) {
        continue;
      }
      if (name.empty())
        throw AccessError("The catalog of the Access file " + Quoted(path) + " is damaged");
      // Only the first of several names that are equal in upper case is kept, so tables_ and
      // entries_ stay in step. The entry pointers belong to the mdb_ handle.
      if (entries_.emplace(AsciiUpperCase(name), entry).second) tables_.push_back(name);
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the descriptor and the libmdb
    // handle are released here.
    capture.Finish();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    mdb_close(mdb_);
    mdb_ = nullptr;
    throw;
  }
}

TAccessFile::~TAccessFile() {
  if (fd_ >= 0) close(fd_);
  if (mdb_ != nullptr) mdb_close(mdb_);
}

const uint8_t* TAccessFile::ReadPage(uint32_t page) {
  ReadPageInto(page, page_.data());
  return page_.data();
}

// Fills the caller's own buffer, which must hold pageSize_ bytes and is not disturbed by later
// page reads.
void TAccessFile::ReadPageInto(uint32_t page, uint8_t* buffer) {
  if (fd_ < 0) {
    std::memcpy(buffer, ReadPage(mdb_, pageCount_, page), static_cast<size_t>(pageSize_));
    return;
  }
  if (page >= pageCount_) BeyondEnd(page, pageCount_);
  // The cast widens page before multiplying; in 32 bits, page 1048576 of 4096 bytes would wrap to
  // offset 0.
  const auto offset = static_cast<off_t>(page) * pageSize_;
  if (pread(fd_, buffer, static_cast<size_t>(pageSize_), offset) != pageSize_) {
    throw AccessError("Cannot read page " + std::to_string(page) + " of the Access file " +
                      Quoted(path_) + ": " + std::strerror(errno));
  }
}

// Works on any libmdb handle. The page lands in the handle's alternate buffer, so the main buffer
// used by a running row scan is left alone; the next call overwrites the result.
const uint8_t* TAccessFile::ReadPage(MdbHandle* mdb, uint32_t pageCount, uint32_t page) {
  if (page >= pageCount) BeyondEnd(page, pageCount);
  if (mdb_read_alt_pg(mdb, page) != mdb->fmt->pg_size) {
    throw AccessError("Cannot read page " + std::to_string(page) + " of the Access file");
  }
  return mdb->alt_pg_buf;
}

void TAccessFile::DecodeText(const uint8_t* data, size_t size, std::string& out) {
  if (jet3_) {
    codePage_->Decode(data, size, out);
  } else {
    DecodeJet4Text(data, size, out);
  }
}

const TAccessTable* TAccessFile::FindTable(std::string_view name) {
  const std::string key = AsciiUpperCase(name);
  if (auto it = loaded_.find(key); it != loaded_.end()) return it->second.get();
  const auto entry = entries_.find(key);
  if (entry == entries_.end()) return nullptr;
  // The right side of the assignment is evaluated first, so if LoadTable throws no empty entry is
  // left in loaded_ and a later call tries again.
  return (loaded_[key] = LoadTable(entry->second)).get();
}

const TAccessTable& TAccessFile::Table(std::string_view name, const std::string& sql) {
  const TAccessTable* table = FindTable(name);
  if (table == nullptr) {
    throw AccessError(
        "Table \"" + std::string(name) + "\" not found in the Access file " + Quoted(path_), sql);
  }
  return *table;
}

// Walks the definition with pos through real index entries, columns, column names, physical index
// blocks, logical index entries and index names. Each part begins where the last one ends, so the
// steps cannot be reordered or skipped.
std::unique_ptr<TAccessTable> TAccessFile::LoadTable(MdbCatalogEntry* entry) {
  auto table = std::make_unique<TAccessTable>();
  table->Name = entry->object_name;
  table->DefinitionPage = static_cast<uint32_t>(entry->table_pg);
  const TDefinitionLayout& L = jet3_ ? kJet3 : kJet4;
  const TDefinition def(*this, table->DefinitionPage, table->Name);

  // libmdb gives the columns' properties ("Required") and the usage map.
  std::vector<std::string> required;
  std::vector<uint8_t> usageMap;
  {
    std::lock_guard lock(LibraryMutex());
    TOutputCapture capture;
    MdbTableDef* t = mdb_read_table(entry);
    if (t == nullptr || mdb_read_columns(t) == nullptr) {
      mdb_free_tabledef(t);
      const std::string why = capture.Finish();
      throw AccessError("libmdb cannot read the definition of table \"" + table->Name + "\"" +
                        (why.empty() ? "" : ": " + why));
    }
    for (unsigned i = 0; i < t->num_cols; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
      const char* value = mdb_col_get_prop(col, "Required");
      if (value != nullptr && SameText(value, "yes")) required.emplace_back(col->name);
    }
    // Copied because the map belongs to the table definition freed on the next line.
    usageMap.assign(t->usage_map, t->usage_map + t->map_sz);
    mdb_free_tabledef(t);
  }

  const int columnCount = def.Word(static_cast<size_t>(L.columns));
  const uint32_t indexCount = def.Long(static_cast<size_t>(L.indexes));
  const uint32_t realIndexCount = def.Long(static_cast<size_t>(L.realIndexes));
  table->VarColumns = def.Word(static_cast<size_t>(L.varColumns));
  // Caps the counts before they are multiplied into offsets and drive the loops below.
  if (indexCount > 1000 || realIndexCount > 1000) def.Damaged();
  size_t pos =
      static_cast<size_t>(L.realIndexStart) + realIndexCount * static_cast<size_t>(L.realIndexSize);
  for (int i = 0; i < columnCount; ++i, pos += static_cast<size_t>(L.columnSize)) {
    // Checks the whole entry at once, so the reads through d need no checks of their own.
    const uint8_t* d = def.At(pos, static_cast<size_t>(L.columnSize));
    TAccessColumn c;
    c.Type = d[0];
    c.Number = U16(d + L.columnNumber);
    c.VarIndex = U16(d + L.columnVarIndex);
    c.Fixed = (d[L.columnFlags] & 0x01) != 0;
    c.AutoNumber = c.Type == MDB_LONGINT && (d[L.columnFlags] & 0x04) != 0;
    // The Jet 3 test comes first because that layout has no offset for these flags.
    c.Calculated =
        !jet3_ && mdb_->f->jet_version >= MDB_VER_ACCDB_2010 && (d[L.columnExtFlags] & 0xC0) != 0;
    c.FixedOffset = U16(d + L.columnFixedOffset);
    c.StoredSize = c.Type == MDB_BOOL ? 0 : U16(d + L.columnLength);
    if (c.Type == MDB_NUMERIC && !jet3_) {
      c.Precision = d[L.columnPrecision];
      c.Scale = d[L.columnScale];
    }
    table->Columns.push_back(std::move(c));
  }
  // Names are stored in the order of the column entries, so they must be read before the columns
  // are sorted.
  for (TAccessColumn& c : table->Columns) {
    // The length is in bytes, and is itself one byte in Jet 3 and two in Jet 4.
    const size_t length = L.nameLengthSize == 1 ? def.Byte(pos) : def.Word(pos);
    pos += static_cast<size_t>(L.nameLengthSize);
    DecodeText(def.At(pos, length), length, c.Name);
    pos += length;
  }

  // Physical indexes: the key columns and flags; logical indexes: name, type and which
  // physical index holds their keys.
  const size_t physicalStart = pos;
  pos += realIndexCount * static_cast<size_t>(L.indexBlockSize);
  const size_t logicalStart = pos;
  pos += indexCount * static_cast<size_t>(L.logicalSize);
  struct TLogical {
    std::string name;
    uint32_t physical;
    int type;
  };
  std::vector<TLogical> logical;
  // The fixed-size entries are found by index, while pos runs through the names of varying length
  // stored after them.
  for (uint32_t i = 0; i < indexCount; ++i) {
    const size_t e = logicalStart + i * static_cast<size_t>(L.logicalSize);
    TLogical index{{},
                   def.Long(e + static_cast<size_t>(L.logicalPhysical)),
                   def.Byte(e + static_cast<size_t>(L.logicalType))};
    const size_t length = L.nameLengthSize == 1 ? def.Byte(pos) : def.Word(pos);
    pos += static_cast<size_t>(L.nameLengthSize);
    DecodeText(def.At(pos, length), length, index.name);
    pos += length;
    logical.push_back(std::move(index));
  }

  // libmdb lists the columns by their number; so does this driver.
  std::stable_sort(
      table->Columns.begin(), table->Columns.end(),
      [](const TAccessColumn& a, const TAccessColumn& b) { return a.Number < b.Number; });
  // Runs after the sort, as does the index loop below, whose keys hold positions in the sorted
  // list. Yes/No columns count as required because they cannot hold NULL.
  for (TAccessColumn& c : table->Columns) {
    c.Required =
        c.Type == MDB_BOOL || std::find(required.begin(), required.end(), c.Name) != required.end();
    Describe(c, jet3_);
  }
  for (const TLogical& l : logical) {
    if (l.type == 2)
      continue;  // relationship indexes: mdb-schema and Access list them as foreign keys
    if (l.physical >= realIndexCount) def.Damaged();
    // Several logical indexes may name the same physical block; the uniqueness flag and the keys
    // come from that block.
    const size_t block = physicalStart + l.physical * static_cast<size_t>(L.indexBlockSize);
    TAccessIndex index;
    index.Name = l.name;
    index.Primary = l.type == 1;
    index.Unique = (def.Byte(block + static_cast<size_t>(L.indexFlags)) & 0x01) != 0;
    // A block has ten key slots of three bytes, a column number followed by a flag byte, and
    // 0xFFFF marks an unused slot. In Jet 4 the third slot starts at block + 4 + 6.
    for (int k = 0; k < 10; ++k) {
      const size_t key =
          block + static_cast<size_t>(L.indexColumnsSkip) + 3 * static_cast<size_t>(k);
      const uint16_t number = def.Word(key);
      if (number == 0xFFFF) continue;
      const auto column = std::find_if(table->Columns.begin(), table->Columns.end(),
                                       [&](const TAccessColumn& c) { return c.Number == number; });
      if (column == table->Columns.end()) def.Damaged();
      // The column is stored as its position in Columns, not its number; the second value is true
      // when the low flag bit is clear.
      index.Keys.push_back(
          {static_cast<int>(column - table->Columns.begin()), (def.Byte(key + 2) & 0x01) == 0});
    }
    table->Indexes.push_back(std::move(index));
  }

  // The usage map: type 0 is a bitmap of pages from a start page; type 1 lists bitmap pages
  // that each cover (page size - 4) * 8 pages.
  if (usageMap.empty()) def.Damaged();
  if (usageMap[0] == 0 && usageMap.size() >= 5) {
    const uint32_t first = U32(usageMap.data() + 1);
    // The bitmap follows the type byte and the four-byte start page. With start page 100, a first
    // bitmap byte of 0x05 gives pages 100 and 102.
    for (size_t bit = 0; bit < (usageMap.size() - 5) * 8; ++bit) {
      if (usageMap[5 + bit / 8] & (1u << (bit % 8)))
        table->DataPages.push_back(first + static_cast<uint32_t>(bit));
    }
  } else if (usageMap[0] == 1) {
    const uint32_t bits = static_cast<uint32_t>(pageSize_ - 4) * 8;
    for (size_t k = 0; 1 + 4 * k + 4 <= usageMap.size(); ++k) {
      const uint32_t mapPage = U32(usageMap.data() + 1 + 4 * k);
      // A zero entry has no bitmap page but still uses up its k, so later entries keep their
      // ranges.
      if (mapPage == 0) continue;
      const uint8_t* bitmap = ReadPage(mapPage) + 4;
      for (uint32_t bit = 0; bit < bits; ++bit) {
        // With 4096-byte pages each bitmap covers 32736 pages, so bit 3 of entry 1 is page 32739.
        // These numbers are not checked against the file's page count here.
        if (bitmap[bit / 8] & (1u << (bit % 8)))
          table->DataPages.push_back(static_cast<uint32_t>(k) * bits + bit);
      }
    }
  } else {
    def.Damaged();
  }
  return table;
}

}  // namespace pellorin::uni::access
