#ifndef PELLORIN_STORE_TAGGED_VALUE_H_
#define PELLORIN_STORE_TAGGED_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/stream.h"

// The tagged value encoding that every binary format of the program is built from: one tag byte
// per value, little-endian numbers, and raw blocks without a tag. docs/formats.md describes it.
namespace pellorin {

enum TValueTag : uint8_t {
  kTagNull = 0x00,  // end of list
  kTagList = 0x01,  // begin of list
  kTagInt8 = 0x02,
  kTagInt16 = 0x03,
  kTagInt32 = 0x04,
  kTagString = 0x06,  // short ASCII string, 1-byte length
  kTagFalse = 0x08,
  kTagTrue = 0x09,
  kTagLString = 0x0C,  // long ASCII string, 4-byte length
  kTagWString = 0x12,  // UTF-16LE, 4-byte count of code units
  kTagUtf8String = 0x14,
};

constexpr size_t kValueBufferSize = 8192;

// Writes values through a buffer into a stream. The stream must outlive the writer. Bytes reach
// the stream when the buffer fills, on FlushBuffer, and on destruction (where a write failure
// cannot be reported: call FlushBuffer to see it).
class TValueWriter {
 public:
  explicit TValueWriter(TStream& stream, size_t bufferSize = kValueBufferSize);
  ~TValueWriter();
  TValueWriter(const TValueWriter&) = delete;
  TValueWriter& operator=(const TValueWriter&) = delete;

  // In the smallest of the 8-, 16- and 32-bit forms that holds the value.
  void WriteInteger(int32_t value);
  // By the string rule: empty as a wide string of count 0; all characters below U+0080 as a
  // short or long ASCII string; otherwise UTF-8 when shorter than twice the UTF-16 code units,
  // else UTF-16. The text is UTF-8.
  void WriteString(std::string_view text);
  void WriteBoolean(bool value);
  void WriteListBegin();
  void WriteListEnd();
  // A raw block: the bytes alone, no tag.
  void Write(const void* bytes, size_t count);
  // Throws EStreamError("Stream write error") when the stream takes fewer bytes.
  void FlushBuffer();

 private:
  void Put(uint8_t byte);
  void PutUint32(uint32_t value);

  TStream& stream_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
};

// Reads values through a buffer from a stream, from the stream's current position. The stream
// must outlive the reader. Errors: a tag other than the expected ones throws
// EStreamError("Invalid property value"); running out of bytes, or a length or count larger
// than the bytes that remain, throws EStreamError("Stream read error") before anything is
// allocated. On destruction (and on Sync) the stream is set back to just after the last byte
// consumed, so data after the last value is not skipped.
class TValueReader {
 public:
  explicit TValueReader(TStream& stream, size_t bufferSize = kValueBufferSize);
  ~TValueReader();
  TValueReader(const TValueReader&) = delete;
  TValueReader& operator=(const TValueReader&) = delete;

  int32_t ReadInteger();  // 8-, 16- or 32-bit form, sign-extended
  std::string ReadString();  // any of the four string forms, as UTF-8
  bool ReadBoolean();  // consumes one byte; true exactly when it is 0x09
  void ReadListBegin();
  void ReadListEnd();
  bool EndOfList();  // whether the next byte is 0x00, without consuming it
  uint8_t NextValue();  // the next tag, without consuming it
  void Read(void* bytes, size_t count);  // a raw block
  // Bytes left in the buffer and the stream.
  int64_t Remaining() const;
  // Throws EStreamError("Stream read error") when fewer than count bytes remain.
  void RequireRemaining(uint64_t count) const;
  // Sets the stream's position to the reader's and empties the buffer.
  void Sync();

 private:
  uint8_t Get();
  uint32_t GetUint32();
  void Fill();

  TStream& stream_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

}  // namespace pellorin

#endif  // PELLORIN_STORE_TAGGED_VALUE_H_
