// Console lines, pauses and stops.
//
// Every message goes to standard output as one free-format line: a leading
// blank, then the values separated by blanks. Reals are written in the
// shortest form that reads back to the same double, independent of the
// locale. A pause reads one line of standard input and returns at once at
// end of input, so a batch run never hangs. A fatal stop prints its message,
// closes the project file through the close hook, and exits with status 1;
// a stop requested by the user exits with status 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace fluvia {

// Text of one value as a free-format line writes it.
std::string fmt_value(double v);
std::string fmt_value(float v);
std::string fmt_int(long long v);
inline std::string fmt_value(int v) { return fmt_int(v); }
inline std::string fmt_value(long v) { return fmt_int(v); }
inline std::string fmt_value(long long v) { return fmt_int(v); }
inline std::string fmt_value(unsigned v) { return fmt_int(v); }
inline std::string fmt_value(std::string_view s) { return std::string(s); }
inline std::string fmt_value(const char* s) { return std::string(s); }
inline std::string fmt_value(const std::string& s) { return s; }
inline std::string fmt_value(bool b) { return b ? "T" : "F"; }

// Writes the finished line (the leading blank included) and flushes.
void write_line_text(std::string_view text);

// Free-format line: " v1 v2 v3".
template <class... A>
void print_line(const A&... a) {
  std::string s;
  ((s += ' ', s += fmt_value(a)), ...);
  if constexpr (sizeof...(A) == 0) s = " ";
  write_line_text(s);
}

// Holds the console for the lines of one report (a cell's values over
// several lines) while it lives, so that reports from the threads of a
// parallel loop do not interleave. A thread may take it again.
class ReportLock {
 public:
  ReportLock();
  ~ReportLock();
  ReportLock(const ReportLock&) = delete;
  ReportLock& operator=(const ReportLock&) = delete;
};

// Waits for the operator to press Enter: reads one line of standard input;
// returns at once at end of input or on a read error.
void pause_enter();

// Number of pauses so far (for tests of paths that must pause a given number
// of times).
std::int64_t pause_count();

// Called by the stops before the process ends. The project-file layer sets it
// to close the project file when one is open; nullptr clears it.
using CloseHook = void (*)();
void set_close_hook(CloseHook hook);

// Runs the close hook once (later calls do nothing until it is set again).
void run_close_hook();

// Fatal stop: prints each text as a line, closes the project file, exit(1).
template <class... A>
[[noreturn]] void fatal_stop(const A&... lines);
[[noreturn]] void stop_with_status(int status);

template <class... A>
[[noreturn]] void fatal_stop(const A&... lines) {
  (print_line(lines), ...);
  stop_with_status(1);
}

// Stop requested by the user: prints the message, closes, exit(2).
[[noreturn]] void user_stop(std::string_view message);

}  // namespace fluvia
