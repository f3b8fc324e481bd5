#include <unistd.h>

#include <cstdio>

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

TStderrCapture::TStderrCapture() {
  std::fflush(stderr);
  file_ = std::tmpfile();
  if (file_ == nullptr) return;
  saved_ = dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(fileno(file_), STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
    std::fclose(file_);
    file_ = nullptr;
  }
}

TStderrCapture::~TStderrCapture() { Finish(); }

std::string TStderrCapture::Finish() {
  if (file_ == nullptr) return {};
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  std::string text;
  std::rewind(file_);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0 && text.size() < 64 * 1024) text.append(buffer, n);
  std::fclose(file_);
  file_ = nullptr;
  return std::string(Trim(text));
}

}  // namespace pellorin::uni::access
