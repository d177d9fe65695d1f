// Storage of the field arrays in optimised builds.
//
// A step streams through a hundred or more arrays of the size of the grid.
// Each obtained from the system on its own, they lie on 4 KiB pages, and
// the step's sweeps miss the address-translation cache at almost every page.
// Arrays from 16 KiB on are therefore carved, one after another, from one
// range of address space on a 2 MiB boundary, made usable in steps of
// 64 MiB or more that the system is asked to back with 2 MiB pages where it
// offers them (elsewhere they are ordinary pages). Nothing about an array's
// values or their order changes, only where they lie.
//
// A released array's storage goes back to the range (joined with free
// neighbours) and serves the next arrays that fit; it is not handed back to
// the system. Arrays are obtained and released outside the steps, so the
// one lock is never contended in a step.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace fluvia::field_memory {

constexpr std::size_t kPoolBytes = 16 * 1024;  // requests from this size on come from the blocks
constexpr std::size_t kAlign = 64;             // every array starts on a cache line

// Storage of at least bytes (> 0), aligned to kAlign; std::bad_alloc when the
// system has none.
void* take(std::size_t bytes);
// Returns storage from take with the same byte count.
void give(void* p, std::size_t bytes) noexcept;

struct Usage {
  std::size_t blocks = 0;    // steps of address space made usable
  std::size_t reserved = 0;  // their bytes
  std::size_t in_use = 0;    // bytes handed out (rounded to kAlign)
};
Usage usage();

// Allocator of the arrays' storage: large requests from the blocks, small
// ones from the heap.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  constexpr Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kPoolBytes) return static_cast<T*>(take(bytes));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kPoolBytes) {
      give(p, bytes);
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace fluvia::field_memory
