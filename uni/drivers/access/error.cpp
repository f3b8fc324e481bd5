/*
 * Builds the driver's exceptions, holds one process-wide mutex, and diverts stdout and stderr to
 * temporary files while a TOutputCapture is active. The two descriptors belong to the whole
 * process, so the mutex is taken before a capture starts.
 */
#include <cstdio>

#include <unistd.h>

#include "platform/text.h"
#include "uni/drivers/access/access_driver.h"

namespace pellorin::uni::access {

EDatabaseError AccessError(std::string message, std::string sql) {
  return EDatabaseError(kProvider, kLibraryError, "", std::move(message), std::move(sql));
}

EDatabaseError ReadOnlyError(std::string sql) {
  return AccessError("Access files are read-only for now", std::move(sql));
}

std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

void Redirect(int fd, int& saved, FILE*& file) {
  file = std::tmpfile();
  // On failure file stays null, which tells Restore to do nothing; output then simply goes
  // uncaptured.
  if (file == nullptr) return;
  saved = dup(fd);
  if (saved < 0 || dup2(fileno(file), fd) < 0) {
    if (saved >= 0) close(saved);
    saved = -1;
    std::fclose(file);
    file = nullptr;
  }
}

std::string Restore(int fd, int& saved, FILE*& file) {
  if (file == nullptr) return {};
  dup2(saved, fd);
  close(saved);
  saved = -1;
  std::string text;
  std::rewind(file);
  char buffer[4096];
  // Keeps at most 64 KiB, which is sixteen full buffers.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 64 * 1024;) {
    text.append(buffer, n);
  }
  std::fclose(file);
  file = nullptr;
  return text;
}

}  // namespace

TOutputCapture::TOutputCapture() {
  std::fflush(stdout);
  std::fflush(stderr);
  out_.fd = STDOUT_FILENO;
  err_.fd = STDERR_FILENO;
  Redirect(out_.fd, out_.saved, out_.file);
  Redirect(err_.fd, err_.saved, err_.file);
}

TOutputCapture::~TOutputCapture() { Finish(); }

std::string TOutputCapture::Finish() {
  // Flushing before the descriptors are switched back sends buffered text to the temporary files,
  // not to the real streams.
  std::fflush(stdout);
  std::fflush(stderr);
  // The stdout text is dropped. A second call finds both files null, so the destructor may follow
  // an explicit Finish.
  Restore(out_.fd, out_.saved, out_.file);
  return std::string(Trim(Restore(err_.fd, err_.saved, err_.file)));
}

}  // namespace pellorin::uni::access
