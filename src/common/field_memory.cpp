#include "common/field_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace fluvia::field_memory {

namespace {

constexpr std::size_t kPage = std::size_t(2) << 20;    // a large page
constexpr std::size_t kBlock = std::size_t(64) << 20;  // address space made usable at a time

std::size_t round_up(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

struct Reserve {
  char* base = nullptr;  // start of the reserved range (nullptr: none)
  std::size_t size = 0;  // its bytes
  std::size_t used = 0;  // bytes at its front made usable
  bool tried = false;    // the reservation was attempted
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
// where it starts and start where it ends. Joining allocates nothing (the
// extent before grows in place, the one after moves its node to the new
// start); only an extent with no free neighbour takes a node of its own,
// and std::bad_alloc then leaves the map as it was.
void add_free(Pool& pl, char* p, std::size_t n) {
  auto next = pl.free.lower_bound(p);
  const bool joins_next = next != pl.free.end() && p + n == next->first;
  if (next != pl.free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == p) {
      prev->second += n;
      if (joins_next) {
        prev->second += next->second;
        pl.free.erase(next);
      }
      return;
    }
  }
  if (joins_next) {
    auto node = pl.free.extract(next);
    node.key() = p;
    node.mapped() += n;
    pl.free.insert(std::move(node));
    return;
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
// takes no memory; it spans the machine's memory (at most 1 TiB). Where it
// cannot be made (a limit on address space) or is used up, blocks of their
// own serve instead.
#if defined(MAP_NORESERVE) && defined(MAP_ANONYMOUS) && defined(_SC_PHYS_PAGES)
std::size_t reserve_bytes() {
  if (sizeof(void*) < 8) return 0;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const std::uint64_t most = std::uint64_t(1) << 40;
  const std::uint64_t phys = pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : most;
  return round_up(std::size_t(std::min(phys, most)), kPage);
}

bool grow_reserve(Pool& pl, std::size_t n) {
  Reserve& r = pl.reserve;
  if (!r.tried) {
    r.tried = true;
    const std::size_t size = reserve_bytes();
    if (size > 0) {
      // A large page more than the range, for its start on a boundary.
      void* const p = mmap(nullptr, size + kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p != MAP_FAILED) {
        r.base = reinterpret_cast<char*>(round_up(reinterpret_cast<std::uintptr_t>(p), kPage));
        r.size = size;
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
  // Beyond any memory; the roundings below cannot wrap under it.
  if (bytes > std::size_t(-1) / 4) throw std::bad_alloc();
  const std::size_t n = round_up(std::max<std::size_t>(bytes, 1), kAlign);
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
    if (it == pl.free.end()) throw std::bad_alloc();
  }
  // The piece from the extent's front; the rest keeps the extent's node.
  char* const p = it->first;
  const std::size_t rest = it->second - n;
  if (rest == 0) {
    pl.free.erase(it);
  } else {
    auto node = pl.free.extract(it);
    node.key() = p + n;
    node.mapped() = rest;
    pl.free.insert(std::move(node));
  }
  pl.usage.in_use += n;
  return p;
}

void give(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  const std::size_t n = round_up(std::max<std::size_t>(bytes, 1), kAlign);
  Pool& pl = pool();
  const std::lock_guard<std::mutex> lock(pl.mutex);
  pl.usage.in_use -= n;
  try {
    add_free(pl, static_cast<char*>(p), n);
  } catch (const std::bad_alloc&) {
    // No memory for the extent's record: the storage stays out of use.
  }
}

Usage usage() {
  Pool& pl = pool();
  const std::lock_guard<std::mutex> lock(pl.mutex);
  return pl.usage;
}

}  // namespace fluvia::field_memory
