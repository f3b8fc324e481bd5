/*
 * Provides exact-count reads and writes on top of the virtual Read and Write, and the two streams
 * behind them, one over a byte vector and one over a C file. Both keep a single position that
 * reads and writes share and advance.
 */
#include "store/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exception.h"

namespace pellorin {

void TStream::ReadBuffer(void* buffer, size_t count) {
  // Read is called once, and a short count is an error; the bytes it did deliver stay consumed.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  const int64_t available = Size() - position_;
  // The position may lie past the end, so the difference can be negative and must be tested before
  // the cast.
  if (available <= 0) return 0;
  const size_t n = std::min(count, static_cast<size_t>(available));
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  const size_t end = static_cast<size_t>(position_) + count;
  // Writing past the end fills the gap with zeros: one byte at position 5 of a 2-byte buffer gives
  // size 6, with bytes 2 to 4 zero.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = static_cast<int64_t>(end);
  return count;
}

void TMemoryStream::SetPosition(int64_t position) { position_ = position < 0 ? 0 : position; }

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
  // "w+b" empties an existing file and also allows reading back.
  file_ = std::fopen(path.c_str(), mode == Mode::kOpenRead ? "rb" : "w+b");
  if (file_ == nullptr) {
    throw EFileError((mode == Mode::kOpenRead ? "Cannot open file \"" : "Cannot create file \"") +
                     path + "\". " + std::strerror(errno));
  }
}

TFileStream::~TFileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

size_t TFileStream::Read(void* buffer, size_t count) { return std::fread(buffer, 1, count, file_); }

size_t TFileStream::Write(const void* buffer, size_t count) {
  return std::fwrite(buffer, 1, count, file_);
}

int64_t TFileStream::Position() const { return ftello(file_); }

void TFileStream::SetPosition(int64_t position) { fseeko(file_, position, SEEK_SET); }

int64_t TFileStream::Size() const {
  const off_t here = ftello(file_);
  // The size is found by seeking to the end, so the old position has to be restored afterwards.
  fseeko(file_, 0, SEEK_END);
  const off_t size = ftello(file_);
  fseeko(file_, here, SEEK_SET);
  return size;
}

void TFileStream::Flush() {
  if (std::fflush(file_) != 0) throw EFileError("Cannot write file \"" + path_ + "\"");
}

}  // namespace pellorin
