#ifndef PELLORIN_STORE_STREAM_H_
#define PELLORIN_STORE_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {

// A seekable byte stream: the source and target of every binary format of the program.
class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  virtual int64_t Position() const = 0;
  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t Size() const = 0;

  // Read exactly count bytes or throw EStreamError("Stream read error").
  void ReadBuffer(void* buffer, size_t count);
  // Write exactly count bytes or throw EStreamError("Stream write error").
  void WriteBuffer(const void* buffer, size_t count);
  int64_t Remaining() const { return Size() - Position(); }
};

// A stream over a growable byte buffer.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override;
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }
  void Clear() { data_.clear(), position_ = 0; }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// A stream over a file. Opening fails with EFileError naming the file.
class TFileStream : public TStream {
 public:
  enum class Mode { kOpenRead, kCreate };
  TFileStream(const std::string& path, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Position() const override;
  void SetPosition(int64_t position) override;
  int64_t Size() const override;
  // Writes buffered bytes to the file; throws EFileError when that fails.
  void Flush();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
};

}  // namespace pellorin

#endif  // PELLORIN_STORE_STREAM_H_
