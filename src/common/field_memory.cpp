#include "common/field_memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace fluvia::field_memory {

namespace {

constexpr std::size_t kPage = std::size_t(2) << 20;    // a large page
constexpr std::size_t kBlock = std::size_t(64) << 20;  // address space obtained at a time

std::size_t round_up(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

struct Pool {
  std::mutex mutex;
  std::map<char*, std::size_t> free;  // free extents by address, none adjacent to another
  Usage usage;
};

Pool& pool() {
  static Pool* const p = new Pool;  // never destroyed: arrays may be released at exit
  return *p;
}

// A free extent [p, p + n) into the map, joined with the extents that end
// where it starts and start where it ends.
void add_free(Pool& pl, char* p, std::size_t n) {
  auto next = pl.free.lower_bound(p);
  if (next != pl.free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == p) {
      p = prev->first;
      n += prev->second;
      pl.free.erase(prev);
    }
  }
  if (next != pl.free.end() && p + n == next->first) {
    n += next->second;
    pl.free.erase(next);
  }
  pl.free.emplace(p, n);
}

// A new block of at least n bytes on a large-page boundary, as a free extent.
void add_block(Pool& pl, std::size_t n) {
  const std::size_t size = std::max(kBlock, round_up(n, kPage));
  void* const p = std::aligned_alloc(kPage, size);
  if (p == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  // Before any page of it is touched, so that the first touch takes a large
  // page; without them on offer the block stays on ordinary pages.
  (void)madvise(p, size, MADV_HUGEPAGE);
#endif
  pl.usage.blocks += 1;
  pl.usage.reserved += size;
  add_free(pl, static_cast<char*>(p), size);
}

}  // namespace

void* take(std::size_t bytes) {
  const std::size_t n = round_up(std::max<std::size_t>(bytes, 1), kAlign);
  if (n < bytes) throw std::bad_alloc();
  Pool& pl = pool();
  const std::lock_guard<std::mutex> lock(pl.mutex);
  // The first extent that fits, by address: arrays obtained one after
  // another lie one after another.
  auto fits = [&] {
    return std::find_if(pl.free.begin(), pl.free.end(), [n](const auto& e) { return e.second >= n; });
  };
  auto it = fits();
  if (it == pl.free.end()) {
    add_block(pl, n);
    it = fits();
  }
  char* const p = it->first;
  const std::size_t rest = it->second - n;
  pl.free.erase(it);
  if (rest > 0) pl.free.emplace(p + n, rest);
  pl.usage.in_use += n;
  return p;
}

void give(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  const std::size_t n = round_up(std::max<std::size_t>(bytes, 1), kAlign);
  Pool& pl = pool();
  const std::lock_guard<std::mutex> lock(pl.mutex);
  add_free(pl, static_cast<char*>(p), n);
  pl.usage.in_use -= n;
}

Usage usage() {
  Pool& pl = pool();
  const std::lock_guard<std::mutex> lock(pl.mutex);
  return pl.usage;
}

}  // namespace fluvia::field_memory
