/*
 * Writes a result file line by line through C stdio; a failed open, write or close ends in one
 * routine that stops the run.
 */
#include "output/text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/console.hpp"

namespace fluvia {

TextFile::TextFile(const std::string& path) : path_(path) {
  f_ = std::fopen(path.c_str(), "w");
  if (!f_) fail("cannot open");
}

TextFile::~TextFile() {
  if (f_) std::fclose(f_);
}

void TextFile::line(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), f_) != text.size() || std::fputc('\n', f_) == EOF)
    fail("cannot write");
}

void TextFile::close() {
  if (!f_) return;
  std::FILE* f = f_;
  // Cleared before closing, so that fail() cannot close the same stream twice.
  f_ = nullptr;
  if (std::fclose(f) != 0) fail("cannot write");
}

void TextFile::fail(const char* what) {
  // Taken first, since the calls below may change errno.
  const std::string reason = std::strerror(errno);
  // A file cut short by a failed write is of no use to anyone: it goes.
  if (f_) std::fclose(f_);
  // After a failed close f_ is already null, so the text marks that case; a failed open removes
  // nothing.
  if (f_ || std::string_view(what) == "cannot write") std::remove(path_.c_str());
  f_ = nullptr;
  fatal_stop(std::string(what) + " result file " + path_ + " : " + reason);
}

}  // namespace fluvia
