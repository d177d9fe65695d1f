#include "common/field_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/array.hpp"

using namespace fluvia;
namespace fm = fluvia::field_memory;

namespace {

std::uintptr_t at(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Pieces of storage from the blocks, each filled with its own byte.
struct Pieces {
  std::vector<std::pair<unsigned char*, std::size_t>> v;
  unsigned char* take(std::size_t n) {
    auto* p = static_cast<unsigned char*>(fm::take(n));
    std::memset(p, int(v.size() % 251) + 1, n);
    v.emplace_back(p, n);
    return p;
  }
  // Every piece still holds its own byte, and no two overlap.
  void check() const {
    for (std::size_t a = 0; a < v.size(); ++a) {
      const auto [p, n] = v[a];
      if (p == nullptr) continue;
      EXPECT_EQ(at(p) % fm::kAlign, 0u) << a;
      EXPECT_TRUE(std::all_of(p, p + n, [&](unsigned char c) { return c == (a % 251) + 1; })) << "piece " << a;
      for (std::size_t b = a + 1; b < v.size(); ++b) {
        const auto [q, m] = v[b];
        if (q == nullptr) continue;
        EXPECT_TRUE(at(p) + n <= at(q) || at(q) + m <= at(p)) << a << " overlaps " << b;
      }
    }
  }
  void give(std::size_t a) {
    fm::give(v[a].first, v[a].second);
    v[a].first = nullptr;
  }
};

}  // namespace

// Pieces of many sizes (a block's end included) taken and given back in
// turn: none overlaps another or loses its bytes, and all of them handed
// back leaves the count in use where it was.
TEST(FieldMemory, PiecesStayApartThroughTakesAndGives) {
  const std::size_t before = fm::usage().in_use;
  Pieces s;
  const std::size_t sizes[] = {16384, 20000, 1, 65, 300000, 2u << 20, (2u << 20) + 1, 70u << 20, 4096, 123457};
  for (std::size_t n : sizes) s.take(n);
  s.check();
  // Give back every other piece and take pieces that fit into the holes
  // and between them.
  for (std::size_t a = 0; a < s.v.size(); a += 2) s.give(a);
  for (std::size_t n :
       {std::size_t(8000), std::size_t(16384), std::size_t(250000), std::size_t(3) << 20, std::size_t(64)})
    s.take(n);
  s.check();
  for (std::size_t a = 0; a < s.v.size(); ++a)
    if (s.v[a].first != nullptr) s.give(a);
  EXPECT_EQ(fm::usage().in_use, before);
}

// Storage given back is joined with its free neighbours: three pieces side
// by side, given back in each order below (the last one joining the extent
// after it only, both, or the one before only), hold a piece of their joint
// size at the first's address (first fit by address: every free extent
// before it is smaller than one piece).
TEST(FieldMemory, NeighboursGivenBackServeOneLargerPiece) {
  constexpr std::size_t n = 100000, line = 100032;  // n rounded up to whole cache lines
  const int orders[][3] = {{2, 1, 0}, {0, 2, 1}, {0, 1, 2}};
  for (const auto& order : orders) {
    // Pieces taken until three lie side by side (holes left by others first).
    std::vector<void*> held;
    std::vector<void*> run;
    for (int tries = 0; tries < 1000 && run.size() < 3; ++tries) {
      void* p = fm::take(n);
      if (!run.empty() && at(p) != at(run.back()) + line) {
        held.insert(held.end(), run.begin(), run.end());
        run.clear();
      }
      run.push_back(p);
    }
    ASSERT_EQ(run.size(), 3u);
    for (int q : order) fm::give(run[q], n);
    void* d = fm::take(3 * line);
    EXPECT_EQ(d, run[0]) << "order " << order[0] << order[1] << order[2];
    fm::give(d, 3 * line);
    for (void* p : held) fm::give(p, n);
  }
}

// A piece larger than any step of the range, and pieces beyond any memory
// (the largest of them would round to nothing).
TEST(FieldMemory, LargePieceIsWholeAndAbsurdOneIsRefused) {
  constexpr std::size_t big = std::size_t(300) << 20;
  auto* p = static_cast<unsigned char*>(fm::take(big));
  p[0] = 1;  // its ends only: the pages between are never touched
  p[big - 1] = 2;
  EXPECT_EQ(p[0] + p[big - 1], 3);
  fm::give(p, big);
  for (std::size_t absurd : {std::size_t(-1), std::size_t(-1) - 100, std::size_t(-1) / 2})
    EXPECT_THROW(fm::take(absurd), std::bad_alloc) << absurd;
}

// The arrays' storage: large and small arrays zero-filled and independent,
// again after a reallocation of another size.
TEST(FieldMemory, ArraysOnBothPathsAreZeroFilledAndApart) {
  Array3<double> big("big", box3(-2, 60, -2, 30, 0, 12));
  Array2<double> small("small", box2(0, 3, 0, 3));
  Array3<std::int32_t> flags("flags", box3(-1, 40, -1, 20, 0, 8));
  big.fill(1.5);
  flags.fill(7);
  small.fill(-1.0);
  big.allocate("big", box3(-2, 80, -2, 30, 0, 12));
  EXPECT_TRUE(std::all_of(big.data(), big.data() + big.size(), [](double v) { return v == 0.0; }));
  EXPECT_TRUE(std::all_of(flags.data(), flags.data() + flags.size(), [](std::int32_t v) { return v == 7; }));
  EXPECT_TRUE(std::all_of(small.data(), small.data() + small.size(), [](double v) { return v == -1.0; }));
  EXPECT_EQ(at(big.data()) % 64, 0u);
}
