// Fatal stop with one free-format line: the items of the line, then the
// project file is closed and the process ends with status 1.
#pragma once

#include "common/console.hpp"

namespace fluvia {

template <class... A>
[[noreturn]] void stop_line(const A&... items) {
  print_line(items...);
  stop_with_status(1);
}

}  // namespace fluvia
