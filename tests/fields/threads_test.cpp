// Who runs a loop: a body shared as its Share value says visits every index
// exactly once, whether it runs serial, opens its own region or runs in the
// caller's team, and a plain form called inside a running region stays on
// the calling thread.
#include "fields/threads.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using fluvia::Share;

constexpr int kShareLoop = 97;

// The loop of a body that serves both forms: plain loop for serial, an
// orphaned worksharing loop for team. visits[i] counts index i; threads
// counts the threads that ran the body.
void share_loop(Share s, std::vector<std::atomic<int>>& visits, std::atomic<int>& threads) {
  fluvia::in_team(s, [&](Share t) {
    threads.fetch_add(1);
    if (t == Share::serial) {
      for (int i = 0; i < kShareLoop; ++i) visits[i].fetch_add(1);
    } else {
#pragma omp for schedule(guided)
      for (int i = 0; i < kShareLoop; ++i) visits[i].fetch_add(1);
    }
  });
}

TEST(Share, EveryIndexOnceAndNoRegionInsideARegion) {
  const int team = 3;
  struct Case {
    const char* name;
    bool inside;   // called by every thread of a running region of `team`
    bool threads;  // the loop is worth the threads
    Share expect;  // the share plain_share picks (outside) or the body's (inside)
  };
  const Case cases[] = {
      {"serial code, small loop", false, false, Share::serial},
      {"serial code, big loop", false, true, Share::region},
      {"team of a running region", true, true, Share::team},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::atomic<int>> visits(kShareLoop);
    std::atomic<int> threads{0};
    if (!c.inside) {
      const Share s = fluvia::plain_share(c.threads);
      EXPECT_EQ(s, c.expect);
      const int before = omp_get_max_threads();
      omp_set_num_threads(team);
      share_loop(s, visits, threads);
      omp_set_num_threads(before);
      EXPECT_EQ(threads.load(), s == Share::region ? team : 1);
    } else {
      Share seen_inside = Share::region;
#pragma omp parallel num_threads(team)
      {
        // One thread of the region asking for a plain form's share: it
        // must not open a region of its own.
#pragma omp single
        seen_inside = fluvia::plain_share(true);
        share_loop(c.expect, visits, threads);
      }
      EXPECT_EQ(seen_inside, Share::serial);
      EXPECT_EQ(threads.load(), team);
    }
    for (int i = 0; i < kShareLoop; ++i) EXPECT_EQ(visits[i].load(), 1) << "index " << i;
  }
}

// In a team the other threads wait at the end for the one that runs the
// body (the ghost fills that fall back to one thread rely on it): a slow
// body is done before any thread goes on.
TEST(Share, OneThreadRunsTheBodyOncePerCall) {
  for (const Share s : {Share::serial, Share::team}) {
    std::atomic<int> runs{0}, early{0};
    const auto body = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      runs.fetch_add(1);
    };
    if (s == Share::team) {
#pragma omp parallel num_threads(3)
      {
        fluvia::on_one_thread(s, body);
        if (runs.load() == 0) early.fetch_add(1);
      }
    } else {
      fluvia::on_one_thread(s, body);
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(early.load(), 0) << "a thread went on before the body was done";
  }
}

// Blocks of rows of unequal cost, by the start and by the middle of each
// row: contiguous, in order, every row in one block, and no thread's share
// above its equal share by more than the dearest row, whatever the costs and
// the size of the team; the blocks by the start are those of a walk along
// the rows that gives each row to the share in which its cost starts.
TEST(CostBlocks, CoverTheRowsOnceAndShareTheCost) {
  struct Case {
    const char* name;
    std::vector<int> cost;
  };
  std::vector<int> levels(231, 10);
  for (int r = 0; r < 21; ++r) levels[r] = levels[230 - r] = 25;  // bed and top levels
  std::vector<int> damped(210, 7);
  for (int r = 105; r < 210; ++r) damped[r] = 7 + 11 * (r - 100) / 10;  // rising towards the surface
  std::vector<int> one_heavy(40, 1);
  one_heavy[17] = 500;
  const Case cases[] = {{"uniform", std::vector<int>(50, 3)},
                        {"bed_and_top", levels},
                        {"under_the_surface", damped},
                        {"one_row_dearer_than_a_share", one_heavy},
                        {"no_cost_yet", std::vector<int>(37, 0)},
                        {"fewer_rows_than_threads", {4, 1, 9}},
                        {"no_rows", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = int(c.cost.size());
    long total = 0;
    int dearest = 0;
    for (const int x : c.cost) total += x, dearest = std::max(dearest, x);
    std::vector<std::int64_t> acc(1, 0);
    for (const int x : c.cost) acc.push_back(acc.back() + x);
    for (const int nth : {1, 2, 3, 5, 7, 8, 16}) {
      SCOPED_TRACE(std::to_string(nth) + " threads");
      // The owner of each row by the start of its cost, walked row by row.
      std::vector<int> owner(std::size_t(n), 0);
      if (total > 0)
        for (int r = 0; r < n; ++r) owner[std::size_t(r)] = int(std::min<long>(acc[std::size_t(r)] * nth / total, nth - 1));
      const auto before = [&acc](int r) { return acc[std::size_t(r)]; };
      for (const bool middle : {false, true}) {
        SCOPED_TRACE(middle ? "by the middle" : "by the start");
        int next = 0;
        for (int th = 0; th < nth; ++th) {
          int first = -1, end = -1;
          if (middle)
            fluvia::cost_block_by_middle(n, th, nth, before, first, end);
          else
            fluvia::cost_block_of_sums(acc.data(), n, th, nth, first, end);
          ASSERT_EQ(first, next) << "thread " << th;
          ASSERT_LE(first, end) << "thread " << th;
          next = end;
          long share = 0;
          for (int r = first; r < end; ++r) {
            share += c.cost[std::size_t(r)];
            if (!middle && total > 0) {
              EXPECT_EQ(owner[std::size_t(r)], th) << "row " << r;
            }
          }
          if (total > 0) EXPECT_LE(share * nth, total + long(dearest) * nth) << "thread " << th;
          else EXPECT_LE(end - first, (n + nth - 1) / nth) << "thread " << th;
        }
        EXPECT_EQ(next, n);
      }
    }
  }
}

}  // namespace
