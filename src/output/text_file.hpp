// A text result file written line by line. Opening replaces any file of the
// same name; a failed open or write stops the run (the project file is
// closed first) with a message naming the path and the system's reason, and
// a file cut short by a failed write is removed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace fluvia {

class TextFile {
 public:
  explicit TextFile(const std::string& path);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Writes the text followed by a line end.
  void line(std::string_view text);
  // Flushes and closes; a failure stops the run.
  void close();

 private:
  [[noreturn]] void fail(const char* what);
  std::string path_;
  std::FILE* f_ = nullptr;
};

// Free-format text: a leading blank, then the items separated by blanks.
template <class... A>
std::string free_form(const A&... a);

}  // namespace fluvia

#include "common/console.hpp"

namespace fluvia {
template <class... A>
std::string free_form(const A&... a) {
  std::string s;
  ((s += ' ', s += fmt_value(a)), ...);
  return s;
}
}  // namespace fluvia
