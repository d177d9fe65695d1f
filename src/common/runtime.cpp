#include "common/runtime.hpp"

#include <chrono>
#include <random>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace fluvia {

void set_flush_to_zero() {
#if defined(__x86_64__) || defined(__i386__)
  // Bit 15: flush to zero; bit 6: denormals are zero.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

namespace {
constexpr std::uint64_t kDefaultSeed = 5489u;
std::mt19937_64& engine() {
  static std::mt19937_64 e(kDefaultSeed);
  return e;
}
}  // namespace

void random_init_default() { engine().seed(kDefaultSeed); }

void random_seed_clock() {
  const auto t = std::chrono::system_clock::now().time_since_epoch().count();
  engine().seed(static_cast<std::uint64_t>(t));
}

void random_set_seed(std::uint64_t seed) { engine().seed(seed); }

double random_uniform() {
  // The top 53 bits scaled by 2^-53: every value is a multiple of 2^-53 in
  // [0, 1 - 2^-53], so 1.0 can never come out.
  return double(engine()() >> 11) * 0x1.0p-53;
}

std::string trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0' || s[n - 1] == '\t')) --n;
  return std::string(s.substr(0, n));
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string f = trim_right(folder);
  std::size_t b = 0;
  while (b < f.size() && f[b] == ' ') ++b;
  f.erase(0, b);
  if (f.empty()) return std::string(name);
  if (f.back() != '/') f += '/';
  return f + std::string(name);
}

}  // namespace fluvia
