/*
 * Reads a table's rows from its data pages and turns their bytes into values. TTableScan goes
 * through the pages and yields the bytes of one live row at a time; TRowDecoder cuts such a row
 * into columns and fetches long values from other pages; the cursor joins the two and applies the
 * row limit. The bytes a scan yields lie in its own buffers, so they must be decoded before the
 * next call to Next. Sizes or offsets that do not fit the row or page end in an exception.
 */
#include <cstring>

#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {
namespace {

// Both readers put the number together from single bytes, lowest first, so alignment does not
// matter: bytes 34 12 (hex) give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // The top byte is made unsigned before the shift, because a value of 0x80 or more would not fit
  // a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
template <typename T>
T Load(const uint8_t* p) {
  // Copying avoids a misaligned read, as a column's data may start at any byte of the row. The
  // bytes are taken in the host's own order.
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

constexpr int kRowNotOwn = 0x8000;   // deleted, or the stored copy of an overflowed row
constexpr int kRowPointer = 0x4000;  // the row lives elsewhere; its 4 bytes say where
constexpr size_t kLongValueHeader = 12;

[[noreturn]] void DamagedRow(const TAccessTable& table) {
  throw AccessError("A row of table \"" + table.Name + "\" is damaged");
}

// A negative maxRows means no limit, and 0 returns no rows.
class TTableCursor : public IDriverCursor {
 public:
  TTableCursor(std::shared_ptr<TAccessFile> file, const TAccessTable& table,
               std::vector<int> columns, int64_t maxRows)
      : file_(std::move(file)),
        scan_(*file_, table),
        decoder_(*file_, table, std::move(columns), nullptr),
        maxRows_(maxRows) {
    // Fields follow the decoder's column list, so field k describes row[k] in Fetch.
    for (int c : decoder_.Columns()) fields_.push_back(table.Columns[static_cast<size_t>(c)].Def);
  }

  const std::vector<TFieldDef>& Fields() const override { return fields_; }

  bool Fetch(std::vector<TValue>& row) override {
    // Tested before the scan moves, so no further page is read once the limit is reached.
    if (maxRows_ >= 0 && fetched_ >= maxRows_) return false;
    const uint8_t* data;
    size_t size;
    if (!scan_.Next(data, size)) return false;
    decoder_.Decode(data, size, row);
    ++fetched_;
    return true;
  }

 private:
  // Must stay ahead of scan_ and decoder_: members are set up in declaration order, and both are
  // built from *file_. The shared pointer also keeps the file open while the cursor lives.
  std::shared_ptr<TAccessFile> file_;
  TTableScan scan_;
  TRowDecoder decoder_;
  std::vector<TFieldDef> fields_;
  int64_t maxRows_;
  int64_t fetched_ = 0;
};

}  // namespace

TRowDecoder::TRowDecoder(TAccessFile& file, const TAccessTable& table, std::vector<int> columns,
                         MdbHandle* mdb)
    : file_(file), table_(table), columns_(std::move(columns)), mdb_(mdb) {}

// A row starts with its column count, then come the fixed-size values, the variable-size values,
// their offsets and count, and last the null mask. The count sizes the mask, and the mask's size
// locates the offsets, so they are worked out in that order.
void TRowDecoder::Decode(const uint8_t* data, size_t size, std::vector<TValue>& row) {
  const bool jet3 = file_.Jet3();
  const size_t countSize = jet3 ? 1 : 2;
  if (size < countSize + 1) DamagedRow(table_);
  const unsigned rowColumns = jet3 ? data[0] : U16(data);
  // Rounds up to whole bytes: 10 columns need (10 + 7) / 8 = 2.
  const size_t maskSize = (rowColumns + 7) / 8;
  if (maskSize + countSize >= size) DamagedRow(table_);
  const uint8_t* nullMask = data + size - maskSize;

  // The variable-length columns' offsets, from the end of the row backwards, one more than
  // there are columns (the last one ends the data).
  unsigned rowVarColumns = 0;
  if (table_.VarColumns > 0) {
    const size_t last = size - 1;
    if (!jet3) {
      if (maskSize + 2 > size) DamagedRow(table_);
      rowVarColumns = U16(data + size - maskSize - 2);
      // Keeps the furthest offset read inside the row. With 40 bytes and a 1-byte mask, the count
      // is at 37, offset 0 at 35 and offset 1 at 33.
      if (maskSize + 2 + 2 * (static_cast<size_t>(rowVarColumns) + 1) > size) DamagedRow(table_);
      varOffsets_.resize(rowVarColumns + 1);
      for (unsigned i = 0; i <= rowVarColumns; ++i)
        varOffsets_[i] = U16(data + size - maskSize - 4 - 2 * i);
    } else {
      rowVarColumns = data[last - maskSize];
      // Jet 3 offsets are single bytes; a jump table before the count says at which column
      // each further 256 bytes begin. Its last entry may be a filler that keeps its place but
      // counts for nothing.
      size_t jumps = last / 256;
      if (maskSize + jumps + 1 + rowVarColumns + 1 > last) DamagedRow(table_);
      // Place of offset 0, with later offsets below it. In a 600-byte row with a 1-byte mask, the
      // count is at 598, two jump entries are at 597 and 596, and this is 595.
      const size_t columnPointer = last - maskSize - jumps - 1;
      // Detects the filler. In a 520-byte row with a 1-byte mask and 10 variable columns,
      // columnPointer is 515, and 505 / 256 = 1 is less than 2, so one jump counts. The pointer
      // itself is not moved.
      if ((columnPointer - rowVarColumns) / 256 < jumps) --jumps;
      varOffsets_.resize(rowVarColumns + 1);
      size_t used = 0;
      for (unsigned i = 0; i <= rowVarColumns; ++i) {
        while (used < jumps && i == data[last - maskSize - used - 1]) ++used;
        // A stored byte of 20 after one jump means offset 20 + 256 = 276.
        varOffsets_[i] = data[columnPointer - i] + static_cast<unsigned>(used * 256);
      }
    }
  }

  // Values left from the previous row stay in place here, so each path through the loop must set
  // its value or stale data would show.
  row.resize(columns_.size());
  for (size_t k = 0; k < columns_.size(); ++k) {
    const TAccessColumn& c = table_.Columns[static_cast<size_t>(columns_[k])];
    TValue& value = row[k];
    const unsigned number = static_cast<unsigned>(c.Number);
    // A column added after the row was written has no bit in its null mask: NULL (false).
    const bool present = number < rowColumns && (nullMask[number / 8] & (1u << (number % 8))) != 0;
    // A boolean has no stored bytes: its mask bit is the value, so it reads as true or false and
    // not as NULL.
    if (c.Type == MDB_BOOL) {
      value.SetBoolean(present);
      continue;
    }
    if (!present || c.Calculated || c.Type == MDB_COMPLEX) {
      value.SetNull();
      continue;
    }
    const uint8_t* p;
    size_t n;
    if (c.Fixed) {
      // FixedOffset counts from the end of the column count, so offset 4 is byte 6 when the count
      // takes 2 bytes.
      const size_t start = countSize + static_cast<size_t>(c.FixedOffset);
      n = static_cast<size_t>(c.StoredSize);
      if (start + n > size - maskSize) DamagedRow(table_);
      p = data + start;
    } else {
      // The row keeps its own number of variable columns, which may be lower than the table's.
      if (static_cast<unsigned>(c.VarIndex) >= rowVarColumns) {
        value.SetNull();
        continue;
      }
      const unsigned start = varOffsets_[static_cast<size_t>(c.VarIndex)];
      // The extra last offset makes this index valid for the last column too. Equal offsets mean
      // an empty value, not NULL.
      const unsigned end = varOffsets_[static_cast<size_t>(c.VarIndex) + 1];
      if (start > end || end > size - maskSize) DamagedRow(table_);
      p = data + start;
      n = end - start;
    }
    // The loads below read a set number of bytes whatever n says, so n is tested first.
    const auto need = [&](size_t bytes) {
      if (n < bytes) DamagedRow(table_);
    };
    switch (c.Type) {
      case MDB_BYTE:
        need(1), value.SetInteger(p[0]);
        break;
      case MDB_INT:
        need(2), value.SetInteger(Load<int16_t>(p));
        break;
      case MDB_LONGINT:
        need(4), value.SetInteger(Load<int32_t>(p));
        break;
      case MDB_MONEY:
        need(8), value.SetBcd(CurrencyToBcd(Load<int64_t>(p)));
        break;
      case MDB_FLOAT:
        need(4), value.SetFloat(static_cast<double>(Load<float>(p)));
        break;
      case MDB_DOUBLE:
        need(8), value.SetFloat(Load<double>(p));
        break;
      case MDB_DATETIME:
        need(8), value.SetDateTime(Load<double>(p));
        break;
      case kTypeBigInt:
        need(8), value.SetLargeInt(Load<int64_t>(p));
        break;
      case MDB_NUMERIC: {
        need(17);
        TBcd bcd;
        if (!DecimalToBcd(p, c.Scale, bcd)) DamagedRow(table_);
        value.SetBcd(bcd);
        break;
      }
      case MDB_REPID:
        need(16), value.SetString(GuidToText(p));
        break;
      case MDB_TEXT:
        file_.DecodeText(p, n, value.MutableText(TValueKind::kString));
        break;
      case MDB_MEMO:
      case MDB_OLE:
        ReadLongValue(c, p, n, value);
        break;
      case kTypeDateTimeExt: {
        std::string& text = value.MutableText(TValueKind::kString);
        text.assign(reinterpret_cast<const char*>(p), n);
        while (!text.empty() && text.back() == '\0') text.pop_back();
        break;
      }
      default:
        value.SetBytes(std::string_view(reinterpret_cast<const char*>(p), n));
        break;
    }
  }
}

// The low 30 bits of the header are the length and the top two tell where the data is. 0x80000005
// means 5 bytes right after the 12-byte header; 0x400003E8 means 1000 bytes in a single row
// elsewhere; with neither bit set the data is a chain.
void TRowDecoder::ReadLongValue(const TAccessColumn& column, const uint8_t* data, size_t size,
                                TValue& value) {
  if (size < kLongValueHeader) DamagedRow(table_);
  const uint32_t header = U32(data);
  const size_t length = header & 0x3FFFFFFF;
  std::string& bytes = scratch_;
  bytes.clear();
  if (header & 0x80000000) {
    // Stored in the row itself.
    if (length > size - kLongValueHeader) DamagedRow(table_);
    bytes.assign(reinterpret_cast<const char*>(data + kLongValueHeader), length);
  } else {
    // One long-value row (0x40), or a chain of them, each starting with the next one's place.
    const bool single = (header & 0x40000000) != 0;
    uint32_t place = U32(data + 4);
    const int pageSize = file_.PageSize();
    // The second condition makes a single row of length 0 still be looked up once, while an empty
    // chain reads nothing.
    for (size_t hops = 0; bytes.size() < length || (single && hops == 0); ++hops) {
      // The hop limit ends a chain that loops through fragments without data, which would
      // otherwise add no bytes and run on.
      if (place == 0 || hops > file_.PageCount()) DamagedRow(table_);
      // The low byte of a place is the row and the rest is the page: 0x00012A03 is row 3 of page
      // 0x12A. If a handle was given, the page is read through it.
      const uint8_t* page = mdb_ ? TAccessFile::ReadPage(mdb_, file_.PageCount(), place >> 8)
                                 : file_.ReadPage(place >> 8);
      int start, rowSize, flags;
      if (!FindRow(page, pageSize, file_.Jet3(), static_cast<int>(place & 0xFF), start, rowSize,
                   flags)) {
        DamagedRow(table_);
      }
      const uint8_t* row = page + start;
      size_t n = static_cast<size_t>(rowSize);
      if (!single) {
        if (n < 4) DamagedRow(table_);
        place = U32(row);
        row += 4, n -= 4;
      }
      // Takes no more than is still wanted, so extra bytes in the last row are left out.
      bytes.append(reinterpret_cast<const char*>(row), std::min(n, length - bytes.size()));
      if (single) break;
    }
    if (bytes.size() < length) DamagedRow(table_);
  }
  if (column.Type == MDB_MEMO) {
    file_.DecodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                     value.MutableText(TValueKind::kString));
  } else {
    value.SetBytes(bytes);
  }
}

TTableScan::TTableScan(TAccessFile& file, const TAccessTable& table) : file_(file), table_(table) {}

// Each pass either loads the next page or takes one slot; the position is kept in members between
// calls. The returned pointer leads into page_ or overflow_, which the next call may overwrite.
bool TTableScan::Next(const uint8_t*& data, size_t& size) {
  const int pageSize = file_.PageSize();
  const bool jet3 = file_.Jet3();
  for (;;) {
    if (slot_ >= slots_) {
      if (pageIndex_ >= table_.DataPages.size()) return false;
      page_.resize(static_cast<size_t>(pageSize));
      file_.ReadPageInto(table_.DataPages[pageIndex_++], page_.data());
      // The usage map may name pages that have since gone to other objects; libmdb skips them
      // the same way.
      if (page_[0] != 0x01 || U32(page_.data() + 4) != table_.DefinitionPage) {
        // With no slots the test at the top holds again, so the next pass moves on to another
        // page.
        slots_ = 0;
        continue;
      }
      slots_ = RowCount(page_.data(), jet3);
      slot_ = 0;
      continue;
    }
    int start, rowSize, flags;
    // Advanced before the checks, so each continue below goes on to a new slot.
    const int slot = slot_++;
    if (!FindRow(page_.data(), pageSize, jet3, slot, start, rowSize, flags)) {
      // The flags are looked at even when the lookup fails: a deleted slot may have no usable
      // place, and that is not damage.
      if (flags & kRowNotOwn) continue;
      DamagedRow(table_);
    }
    // Also skips the moved copy of an overflowed row. That copy is reached through its pointer, so
    // returning it here would give the row twice.
    if (flags & kRowNotOwn) continue;
    if (rowSize == 0) continue;
    if (!(flags & kRowPointer)) {
      data = page_.data() + start;
      size = static_cast<size_t>(rowSize);
      return true;
    }
    // An overflow pointer: the row number, then the 3-byte page number.
    const uint8_t* pointer = page_.data() + start;
    for (int hops = 0;; ++hops) {
      // The hop limit stops pointers that lead back to each other, and the size test covers the 4
      // bytes read next.
      if (rowSize < 4 || hops > 8) DamagedRow(table_);
      const uint32_t target = U32(pointer);
      const uint8_t* page = file_.ReadPage(target >> 8);
      if (page[0] != 0x01 || U32(page + 4) != table_.DefinitionPage ||
          !FindRow(page, pageSize, jet3, static_cast<int>(target & 0xFF), start, rowSize, flags)) {
        DamagedRow(table_);
      }
      // The target was read out before this, so it does no harm that the pointer may lie in the
      // buffer being replaced.
      overflow_.assign(page + start, page + start + rowSize);
      if (!(flags & kRowPointer)) break;
      // Moved again: a pointer to a pointer; a deleted target means the page is inconsistent.
      if (flags & kRowNotOwn) DamagedRow(table_);
      pointer = overflow_.data();
    }
    data = overflow_.data();
    size = overflow_.size();
    return true;
  }
}

// Uses the same scan as the cursor, so it counts the rows an unlimited cursor would visit, without
// decoding them.
int64_t CountRows(TAccessFile& file, const TAccessTable& table) {
  TTableScan scan(file, table);
  const uint8_t* data;
  size_t size;
  int64_t rows = 0;
  while (scan.Next(data, size)) ++rows;
  return rows;
}

std::unique_ptr<IDriverCursor> NewTableCursor(std::shared_ptr<TAccessFile> file,
                                              const TAccessTable& table, std::vector<int> columns,
                                              int64_t maxRows) {
  return std::make_unique<TTableCursor>(std::move(file), table, std::move(columns), maxRows);
}

}  // namespace pellorin::uni::access
