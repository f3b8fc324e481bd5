/*
 * Writes and reads tagged values: one tag byte, then a payload whose integers and lengths are
 * little-endian. Both classes put a buffer between themselves and the stream, so the stream's own
 * position runs behind the writer and ahead of the reader until FlushBuffer or Sync evens it out.
 * The writer picks a compact form for each value, and the reader accepts several forms for the
 * same kind. Lists have no count; they run until a null tag.
 */
#include "store/tagged_value.h"

#include <cstring>

#include "platform/exception.h"
#include "platform/text.h"

namespace pellorin {
namespace {

[[noreturn]] void InvalidValue() { throw EStreamError("Invalid property value"); }
[[noreturn]] void ReadError() { throw EStreamError("Stream read error"); }

bool IsAscii(std::string_view text) {
  for (char c : text) {
    // char may be signed, so without the cast bytes from 0x80 up could compare as negative and
    // pass for ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

TValueWriter::TValueWriter(TStream& stream, size_t bufferSize)
    : stream_(stream), buffer_(bufferSize == 0 ? 1 : bufferSize) {}

TValueWriter::~TValueWriter() {
  try {
    // An exception must not leave the destructor, as that would end the program.
    FlushBuffer();
  } catch (const std::exception&) {
    // Reported only to callers that flush explicitly.
  }
}

void TValueWriter::FlushBuffer() {
  if (used_ == 0) return;
  const size_t n = used_;
  // The buffer is marked empty before the write, so after a failure the destructor does not send
  // the same bytes again.
  used_ = 0;
  stream_.WriteBuffer(buffer_.data(), n);
}

void TValueWriter::Put(uint8_t byte) {
  if (used_ == buffer_.size()) FlushBuffer();
  buffer_[used_++] = byte;
}

void TValueWriter::PutUint32(uint32_t value) {
  for (int i = 0; i < 4; ++i) Put(static_cast<uint8_t>(value >> (8 * i)));
}

void TValueWriter::Write(const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (count >= buffer_.size()) {
    // A block at least as large as the buffer goes straight to the stream, but bytes put earlier
    // must go out first to keep the order.
    FlushBuffer();
    stream_.WriteBuffer(p, count);
    return;
  }
  while (count > 0) {
    if (used_ == buffer_.size()) FlushBuffer();
    const size_t n = std::min(count, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, p, n);
    used_ += n, p += n, count -= n;
  }
}

void TValueWriter::WriteInteger(int32_t value) {
  // The narrowest form that holds the value is used: -1 takes one payload byte, FF, while 1981
  // (0x07BD) takes two, BD 07.
  if (value >= -128 && value <= 127) {
    Put(kTagInt8);
    Put(static_cast<uint8_t>(value));
  } else if (value >= -32768 && value <= 32767) {
    Put(kTagInt16);
    Put(static_cast<uint8_t>(value));
    Put(static_cast<uint8_t>(value >> 8));
  } else {
    Put(kTagInt32);
    PutUint32(static_cast<uint32_t>(value));
  }
}

void TValueWriter::WriteString(std::string_view text) {
  if (text.empty()) {
    Put(kTagWString);
    PutUint32(0);
    return;
  }
  if (IsAscii(text)) {
    if (text.size() <= 255) {
      Put(kTagString);
      Put(static_cast<uint8_t>(text.size()));
    } else {
      Put(kTagLString);
      PutUint32(static_cast<uint32_t>(text.size()));
    }
    Write(text.data(), text.size());
    return;
  }
  const std::u16string units = Utf8ToUtf16(text);
  const std::string utf8 = Utf16ToUtf8(units);  // the text as it will read back
  // The shorter encoding wins, and a tie goes to UTF-16. "é" is 2 bytes either way and becomes a
  // wide string; "aé" is 3 bytes against 4 and stays UTF-8.
  if (utf8.size() < 2 * units.size()) {
    Put(kTagUtf8String);
    PutUint32(static_cast<uint32_t>(utf8.size()));
    Write(utf8.data(), utf8.size());
  } else {
    Put(kTagWString);
    // The length counts 16-bit units, not bytes.
    PutUint32(static_cast<uint32_t>(units.size()));
    for (char16_t u : units) {
      Put(static_cast<uint8_t>(u));
      Put(static_cast<uint8_t>(u >> 8));
    }
  }
}

void TValueWriter::WriteBoolean(bool value) { Put(value ? kTagTrue : kTagFalse); }
void TValueWriter::WriteListBegin() { Put(kTagList); }
void TValueWriter::WriteListEnd() { Put(kTagNull); }

TValueReader::TValueReader(TStream& stream, size_t bufferSize)
    : stream_(stream), buffer_(bufferSize == 0 ? 1 : bufferSize) {}

TValueReader::~TValueReader() { Sync(); }

void TValueReader::Sync() {
  // Moves the stream back over bytes that were buffered but not consumed. With 11 bytes buffered
  // and 7 consumed it steps back 4, so the next user of the stream starts at position 7.
  if (end_ > pos_) stream_.SetPosition(stream_.Position() - static_cast<int64_t>(end_ - pos_));
  pos_ = end_ = 0;
}

// Call this only when the buffer is used up, since it overwrites the contents. Reading nothing at
// all is an error, but a partly filled buffer is fine.
void TValueReader::Fill() {
  pos_ = 0;
  end_ = stream_.Read(buffer_.data(), buffer_.size());
  if (end_ == 0) ReadError();
}

uint8_t TValueReader::Get() {
  if (pos_ == end_) Fill();
  return buffer_[pos_++];
}

uint32_t TValueReader::GetUint32() {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{Get()} << (8 * i);
  return value;
}

int64_t TValueReader::Remaining() const {
  // Counts unread buffered bytes too, because the stream has already moved past them.
  return static_cast<int64_t>(end_ - pos_) + stream_.Remaining();
}

void TValueReader::RequireRemaining(uint64_t count) const {
  const int64_t remaining = Remaining();
  if (remaining < 0 || count > static_cast<uint64_t>(remaining)) ReadError();
}

void TValueReader::Read(void* bytes, size_t count) {
  auto* p = static_cast<uint8_t*>(bytes);
  while (count > 0) {
    if (pos_ == end_) {
      // With the buffer empty, a large rest is read directly into the target, without a copy
      // through the buffer.
      if (count >= buffer_.size()) {
        stream_.ReadBuffer(p, count);
        return;
      }
      Fill();
    }
    const size_t n = std::min(count, end_ - pos_);
    std::memcpy(p, buffer_.data() + pos_, n);
    pos_ += n, p += n, count -= n;
  }
}

uint8_t TValueReader::NextValue() {
  if (pos_ == end_) Fill();
  // Only peeks: pos_ stays, so the next Get returns the same byte.
  return buffer_[pos_];
}

int32_t TValueReader::ReadInteger() {
  switch (Get()) {
    case kTagInt8:
      return static_cast<int8_t>(Get());
    case kTagInt16: {
      // The low byte is read in its own statement because the operands of | may be evaluated in
      // either order.
      const uint8_t low = Get();
      return static_cast<int16_t>(low | (Get() << 8));
    }
    case kTagInt32:
      return static_cast<int32_t>(GetUint32());
    default:
      InvalidValue();
  }
}

std::string TValueReader::ReadString() {
  const uint8_t tag = Get();
  uint32_t length;
  switch (tag) {
    case kTagString:
      length = Get();
      break;
    case kTagLString:
    case kTagUtf8String:
      length = GetUint32();
      break;
    case kTagWString: {
      length = GetUint32();
      // Checked before allocating, so a damaged length cannot request gigabytes. The product is
      // 64-bit, as a length of 0x80000000 doubled in 32 bits would wrap to 0.
      RequireRemaining(uint64_t{length} * 2);
      std::u16string units(length, u'\0');
      for (char16_t& u : units) {
        const uint8_t low = Get();
        u = static_cast<char16_t>(low | (Get() << 8));
      }
      return Utf16ToUtf8(units);
    }
    default:
      InvalidValue();
  }
  RequireRemaining(length);
  std::string bytes(length, '\0');
  Read(bytes.data(), length);
  if (tag == kTagUtf8String) return SanitizeUtf8(bytes);
  // The tag does not name an encoding, so bytes beyond ASCII are taken as code page 1252.
  return IsAscii(bytes) ? bytes : Cp1252ToUtf8(bytes);
}

bool TValueReader::ReadBoolean() { return Get() == kTagTrue; }

void TValueReader::ReadListBegin() {
  if (Get() != kTagList) InvalidValue();
}

void TValueReader::ReadListEnd() {
  if (Get() != kTagNull) InvalidValue();
}

// Leaves the end tag in place for ReadListEnd to consume.
bool TValueReader::EndOfList() { return NextValue() == kTagNull; }

}  // namespace pellorin
