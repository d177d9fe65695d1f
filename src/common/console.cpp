#include "common/console.hpp"

#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace fluvia {

namespace {
CloseHook g_close_hook = nullptr;
std::atomic<std::int64_t> g_pauses{0};
std::recursive_mutex g_report_mutex;

template <class F>
std::string real_text(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Shortest representation that reads back to the same value; std::to_chars
  // ignores the locale.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
}  // namespace

std::string fmt_value(double v) { return real_text(v); }
std::string fmt_value(float v) { return real_text(v); }
std::string fmt_int(long long v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void write_line_text(std::string_view text) {
  // One line in one piece, also when threads of a parallel loop report.
  flockfile(stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

ReportLock::ReportLock() { g_report_mutex.lock(); }
ReportLock::~ReportLock() { g_report_mutex.unlock(); }

void pause_enter() {
  ++g_pauses;
  // With FLUVIA_PAUSE_MARK set, every pause also leaves one line on standard
  // error, so that a batch run fed from /dev/null shows how often it would
  // have waited for the operator.
  static const bool mark = std::getenv("FLUVIA_PAUSE_MARK") != nullptr;
  if (mark) {
    std::fputs("fluvia: pause (waiting for Enter)\n", stderr);
    std::fflush(stderr);
  }
  for (;;) {
    const int c = std::fgetc(stdin);
    if (c == EOF || c == '\n') return;
  }
}

std::int64_t pause_count() { return g_pauses.load(); }

void set_close_hook(CloseHook hook) { g_close_hook = hook; }

void run_close_hook() {
  CloseHook h = g_close_hook;
  g_close_hook = nullptr;
  if (h) h();
}

void stop_with_status(int status) {
  // A stop may come from a thread of a parallel loop, and more than one
  // thread may stop at once: the first one closes and ends the process,
  // any other waits for that end. A second stop on the stopping thread (from
  // the close hook) goes on.
  static std::atomic<bool> stopping{false};
  static thread_local bool this_thread_stops = false;
  if (stopping.exchange(true) && !this_thread_stops)
    for (;;) pause();
  this_thread_stops = true;
  run_close_hook();
  std::fflush(stdout);
  // Inside a parallel loop the other threads still run over the fields:
  // the static destructors of exit would free them under those threads.
  // Every stream is flushed and the process ends at once.
  if (omp_in_parallel()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  std::exit(status);
}

void user_stop(std::string_view message) {
  print_line(message);
  stop_with_status(2);
}

}  // namespace fluvia
