#include "common/field_memory.hpp"

#include <algorithm>
#include <cstdint>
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
constexpr std::size_t kBlock = std::size_t(64) << 20;  // address space made usable at a time

std::size_t round_up(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

struct Reserve {
  char* base = nullptr;   // start of the reserved range (nullptr: none)
  std::size_t size = 0;   // its bytes
  std::size_t used = 0;   // bytes at its front made usable
  bool tried = false;     // the reservation was attempted
};

struct Pool {
  std::mutex mutex;
  Reserve reserve;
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

// Asks the system to back [p, p + n) with large pages. Done before any page
// of it is touched, so that the first touch takes a large page; without them
// on offer the range stays on ordinary pages.
void advise_large_pages(void* p, std::size_t n) {
#if defined(MADV_HUGEPAGE)
  (void)madvise(p, n, MADV_HUGEPAGE);
#else
  (void)p, (void)n;
#endif
}

// A range of address space reserved once, on a large-page boundary, whose
// front is made usable as the arrays need it: the arrays all lie in one
// range, and only its last large page is used in part. The reservation
// itself takes no memory. Where it cannot be made (a limit on address
// space), blocks of their own serve instead.
#if defined(MAP_NORESERVE) && defined(MAP_ANONYMOUS)
constexpr std::size_t kReserve = sizeof(void*) >= 8 ? std::size_t(1) << 40 : std::size_t(0);

bool grow_reserve(Pool& pl, std::size_t n) {
  Reserve& r = pl.reserve;
  if (!r.tried) {
    r.tried = true;
    if (kReserve > 0) {
      void* const p = mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p != MAP_FAILED) {
        char* const a = reinterpret_cast<char*>(round_up(reinterpret_cast<std::uintptr_t>(p), kPage));
        r.base = a;
        r.size = kReserve - std::size_t(a - static_cast<char*>(p));
      }
    }
  }
  const std::size_t grow = std::max(kBlock, round_up(n, kPage));
  if (r.base == nullptr || grow > r.size - r.used) return false;
  char* const p = r.base + r.used;
  if (mprotect(p, grow, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  advise_large_pages(p, grow);
  r.used += grow;
  pl.usage.blocks += 1;
  pl.usage.reserved += grow;
  add_free(pl, p, grow);  // joined with the free end of the range before
  return true;
}
#else
bool grow_reserve(Pool&, std::size_t) { return false; }
#endif

// At least n more bytes of free extents: the reserved range grown, or a
// block of its own on a large-page boundary.
void add_block(Pool& pl, std::size_t n) {
  if (grow_reserve(pl, n)) return;
  const std::size_t size = std::max(kBlock, round_up(n, kPage));
  void* const p = std::aligned_alloc(kPage, size);
  if (p == nullptr) throw std::bad_alloc();
  advise_large_pages(p, size);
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
