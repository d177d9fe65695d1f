// The momentum rows shared among the threads of a team: each thread takes a
// contiguous block of rows of about equal cost, and the right-hand sides do
// not depend on how the rows fell.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "flow/momentum.hpp"
#include "flow/momentum_terms.hpp"
#include "momentum_fixture.hpp"

namespace fluvia {
namespace {

using mtest::Channel;
using mtest::make_channel;
using mtest::set_field;

TEST(MomentumThreads, BlocksSplitTheRowsInOrderByCost) {
  struct Case {
    int j0, jv, nj, nl;
  };
  // Closed ends (the first column has no v-rows), periodic rows, one layer,
  // fewer rows than threads.
  const Case cases[] = {{1, 2, 20, 10}, {1, 1, 20, 10}, {0, 0, 7, 4}, {1, 2, 9, 1}, {1, 2, 2, 2}};
  for (const Case& c : cases) {
    // The rows of the three equations, u, v, w of each (j, k) in turn.
    const int rows = 3 * (c.nj - c.j0 + 1) * c.nl;
    std::vector<int> cost;
    int dearest = 0;
    for (int j = c.j0; j <= c.nj; ++j)
      for (int k = 1; k <= c.nl; ++k)
        for (int e = 0; e < 3; ++e) {
          cost.push_back(momentum_row_cost(e, j, k, c.jv));
          dearest = std::max(dearest, cost.back());
        }
    int total = 0;
    for (int w : cost) total += w;
    std::vector<std::int64_t> acc(1, 0);
    for (int w : cost) acc.push_back(acc.back() + w);
    const auto before = [&acc](int r) { return acc[std::size_t(r)]; };
    for (int nth = 1; nth <= 9; ++nth) {
      int next = 0;
      for (int th = 0; th < nth; ++th) {
        int first = -1, end = -1;
        momentum_block(c.j0, c.jv, c.nj, c.nl, th, nth, first, end);
        // The running cost in closed form gives the blocks of the running
        // sums of the row costs.
        int sum_first = -1, sum_end = -1;
        fluvia::cost_block_by_middle(rows, th, nth, before, sum_first, sum_end);
        EXPECT_EQ(first, sum_first) << "nj " << c.nj << " nl " << c.nl << ", thread " << th << " of " << nth;
        EXPECT_EQ(end, sum_end) << "nj " << c.nj << " nl " << c.nl << ", thread " << th << " of " << nth;
        EXPECT_EQ(first, next) << "nj " << c.nj << " nl " << c.nl << ", thread " << th << " of " << nth;
        ASSERT_LE(first, end);
        int w = 0;
        for (int p = first; p < end; ++p) w += cost[std::size_t(p)];
        // No block exceeds its share by more than the dearest row's cost.
        EXPECT_LE(w * nth, total + dearest * nth) << "nj " << c.nj << ", thread " << th << " of " << nth;
        next = end;
      }
      EXPECT_EQ(next, rows) << "nj " << c.nj << " nl " << c.nl << ", " << nth << " threads";
    }
  }
}

// A channel big enough for a team (40 x 12 nodes, 6 layers) with flow in
// every direction, stresses, a block on the bed and a structure cell; the
// right-hand sides and wall coefficients of every face on 1, 2, 3, 5 and 7
// threads, first order and limited, rough and Manning beds.
TEST(MomentumThreads, SameOnAnyNumberOfThreads) {
  struct Case {
    int scheme, ufri;
  };
  const int team = omp_get_max_threads();
  for (const Case& cs : {Case{1, 3}, Case{1, 2}, Case{2, 3}}) {
    std::vector<std::vector<double>> first;
    for (int nth : {1, 2, 3, 5, 7}) {
      make_channel(Channel{40, 12, 6, 2.0, 1.5, 0.4});
      i_SCHEME = cs.scheme;
      i_UFRI = cs.ufri;
      RMAN.fill(0.04);
      const auto wave = [](double a, int i, int j, int k) { return a * (1.0 + 0.3 * std::sin(0.7 * i + 1.3 * j + 0.9 * k)); };
      set_field(U_up, [&](int i, int j, int k) { return wave(0.3, i, j, k); });
      set_field(V_vp, [&](int i, int j, int k) { return wave(0.05, j, i, k) - 0.05; });
      set_field(W_wp, [&](int i, int j, int k) { return wave(0.02, k, j, i) - 0.02; });
      set_field(Uflx_up, [&](int i, int j, int k) { return wave(0.36, i, j, k); });
      set_field(Vflx_vp, [&](int i, int j, int k) { return wave(0.08, j, i, k) - 0.08; });
      set_field(Wflx_wp, [&](int i, int j, int k) { return wave(0.1, k, j, i) - 0.1; });
      set_field(RSGY, [&](int i, int j, int k) { return wave(1e-4, i, k, j); });
      set_field(RSGT, [&](int i, int j, int k) { return wave(2e-4, j, k, i); });
      LCB(10, 5, 1) = LCB(11, 5, 1) = 1;
      LCB_art(20, 6, 0) = 1;
      omp_set_num_threads(nth);
      MOMENTUM();
      omp_set_num_threads(team);
      std::vector<std::vector<double>> got;
      for (const Array3<double>* a : {&funew, &fvnew, &fwnew, &wsh_up, &wsh_vp, &wsh_wp})
        got.emplace_back(a->data(), a->data() + a->size());
      if (nth == 1) {
        first = got;
        continue;
      }
      for (std::size_t n = 0; n < got.size(); ++n)
        EXPECT_EQ(std::memcmp(got[n].data(), first[n].data(), got[n].size() * sizeof(double)), 0) << "scheme " << cs.scheme << ", law " << cs.ufri << ", field " << n << ", "
                                        << nth << " threads";
    }
  }
}

}  // namespace
}  // namespace fluvia
