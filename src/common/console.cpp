#include "common/console.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fluvia {

namespace {
CloseHook g_close_hook = nullptr;
std::int64_t g_pauses = 0;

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
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void pause_enter() {
  ++g_pauses;
  for (;;) {
    const int c = std::fgetc(stdin);
    if (c == EOF || c == '\n') return;
  }
}

std::int64_t pause_count() { return g_pauses; }

void set_close_hook(CloseHook hook) { g_close_hook = hook; }

void run_close_hook() {
  CloseHook h = g_close_hook;
  g_close_hook = nullptr;
  if (h) h();
}

void stop_with_status(int status) {
  run_close_hook();
  std::fflush(stdout);
  std::exit(status);
}

void user_stop(std::string_view message) {
  print_line(message);
  stop_with_status(2);
}

}  // namespace fluvia
