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

// The team's shares by the speed of its threads. The fixture keeps the
// shares and busy times of the process as they were.
class TeamSharesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fluvia::g_team_shares;
    for (int t = 0; t < fluvia::kShareThreads; ++t) busy_[t] = fluvia::g_share_busy[t].ticks;
  }
  void TearDown() override {
    fluvia::g_team_shares = saved_;
    for (int t = 0; t < fluvia::kShareThreads; ++t) fluvia::g_share_busy[t].ticks = busy_[t];
  }
  // Shares of weights w (any scale) for a team of w.size() threads.
  static void set_weights(const std::vector<double>& w) {
    const int nth = int(w.size());
    fluvia::team_shares_update(nth);  // a new team: equal shares
    double sum = 0.0;
    for (const double x : w) sum += x;
    // Steps of busy times in inverse proportion to the wanted weights until
    // the shares stop moving.
    for (int step = 0; step < 200; ++step) {
      for (int t = 0; t < nth; ++t)
        fluvia::g_share_busy[t].ticks =
            std::uint64_t(1e9 * fluvia::g_team_shares.weight[t] / (w[std::size_t(t)] * nth / sum));
      fluvia::team_shares_update(nth);
    }
  }

 private:
  fluvia::TeamShares saved_;
  std::uint64_t busy_[fluvia::kShareThreads];
};

// A thread twice as slow as the rest: its share settles at half theirs
// (the busy times of all threads then equal), within the clamps of a share
// and step by step no faster than a quarter; a step in which a thread had
// no timed work leaves the shares; a team of one, or of another size, has
// none.
TEST_F(TeamSharesTest, SharesFollowTheSpeedsWithinTheirBounds) {
  struct Case {
    const char* name;
    std::vector<double> speed;  // work per tick of each thread
  };
  const Case cases[] = {{"even", {1, 1, 1, 1}},
                        {"one_slow", {0.5, 1, 1, 1, 1, 1, 1, 1}},
                        {"two_fast", {1, 2, 1, 2, 1}},
                        {"one_stalled", {0.01, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int nth = int(c.speed.size());
    fluvia::team_shares_update(nth);
    for (int t = 0; t < nth; ++t) EXPECT_EQ(fluvia::g_team_shares.edge[t], t * fluvia::kShareUnit);
    double last[fluvia::kShareThreads];
    for (int step = 0; step < 100; ++step) {
      // Each thread's busy time: its share of the work at its speed.
      for (int t = 0; t < nth; ++t) {
        last[t] = fluvia::g_team_shares.weight[t];
        fluvia::g_share_busy[t].ticks = std::uint64_t(1e6 * last[t] / c.speed[std::size_t(t)]);
      }
      fluvia::team_shares_update(nth);
      for (int t = 0; t < nth; ++t) {
        const double w = fluvia::g_team_shares.weight[t];
        EXPECT_GE(w, 0.15);
        EXPECT_LE(w, 4.0);
        EXPECT_LE(w / last[t], 1.25 * 1.3) << "step " << step;  // the renormalisation may add a little
        EXPECT_GE(w / last[t], 0.8 / 1.3) << "step " << step;
      }
    }
    double sum = 0.0, speeds = 0.0;
    for (int t = 0; t < nth; ++t) sum += fluvia::g_team_shares.weight[t], speeds += c.speed[std::size_t(t)];
    EXPECT_NEAR(sum, nth, 1e-9);
    // The shares of the threads not held at the least share stand as their
    // speeds (as the speeds alone where none is held).
    double free_speed = 0.0, free_share = 0.0;
    for (int t = 0; t < nth; ++t)
      if (c.speed[std::size_t(t)] * nth / speeds >= 0.25)
        free_speed += c.speed[std::size_t(t)], free_share += fluvia::g_team_shares.weight[t];
    for (int t = 0; t < nth; ++t) {
      const double want = c.speed[std::size_t(t)] * nth / speeds, w = fluvia::g_team_shares.weight[t];
      if (want >= 0.25) {
        const double as_speed = c.speed[std::size_t(t)] * free_share / free_speed;
        EXPECT_NEAR(w, as_speed, 0.02 * as_speed) << "thread " << t;
      } else {
        // Held near the least share (the others' shares rise meanwhile).
        EXPECT_GE(w, 0.15) << "thread " << t;
        EXPECT_LE(w, 0.25) << "thread " << t;
      }
    }
    // The edges: contiguous, ending at the whole scale.
    for (int t = 0; t < nth; ++t) EXPECT_LE(fluvia::g_team_shares.edge[t], fluvia::g_team_shares.edge[t + 1]);
    EXPECT_EQ(fluvia::g_team_shares.edge[nth], nth * fluvia::kShareUnit);
    // A step with a thread that timed nothing moves no share.
    std::vector<std::int64_t> edges(fluvia::g_team_shares.edge, fluvia::g_team_shares.edge + nth + 1);
    for (int t = 0; t < nth; ++t) fluvia::g_share_busy[t].ticks = t == 0 ? 0 : 1000 * (t + 1);
    fluvia::team_shares_update(nth);
    EXPECT_EQ(std::vector<std::int64_t>(fluvia::g_team_shares.edge, fluvia::g_team_shares.edge + nth + 1), edges);
    EXPECT_NE(fluvia::share_edges(nth), nullptr);
    EXPECT_EQ(fluvia::share_edges(nth + 1), nullptr);
  }
  fluvia::team_shares_update(1);
  EXPECT_EQ(fluvia::share_edges(1), nullptr);
  EXPECT_EQ(fluvia::g_team_shares.nth, 0);
}

// Blocks by the team's shares, of plain rows and of rows of unequal cost
// (by the start and by the middle of each row): contiguous, in order, every
// row once, and each thread's part of the rows (of the cost) within a row
// (the dearest row) of its share. A team of another size splits as without
// shares.
TEST_F(TeamSharesTest, BlocksFollowTheShares) {
  const std::vector<std::vector<double>> weights = {{3, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 0.3}, {0.5, 2, 0.7}};
  std::vector<int> levels(231, 10);
  for (int r = 0; r < 21; ++r) levels[r] = levels[230 - r] = 25;
  std::vector<int> one_heavy(40, 1);
  one_heavy[17] = 500;
  const std::vector<std::vector<int>> costs = {std::vector<int>(50, 3), levels, one_heavy, {4, 1, 9}, {},
                                               std::vector<int>(37, 0)};
  for (const auto& w : weights) {
    set_weights(w);
    const int nth = int(w.size());
    SCOPED_TRACE(std::to_string(nth) + " threads");
    for (const auto& cost : costs) {
      const int n = int(cost.size());
      SCOPED_TRACE(std::to_string(n) + " rows");
      std::vector<std::int64_t> acc(1, 0);
      int dearest = 0;
      for (const int x : cost) acc.push_back(acc.back() + x), dearest = std::max(dearest, x);
      const std::int64_t total = acc.back();
      const auto before = [&acc](int r) { return acc[std::size_t(r)]; };
      for (const int form : {0, 1, 2}) {
        SCOPED_TRACE(form == 0 ? "plain rows" : form == 1 ? "cost by the start" : "cost by the middle");
        int next = 0;
        for (int th = 0; th < nth; ++th) {
          int first = -1, end = -1;
          if (form == 0)
            fluvia::share_block(n, th, nth, first, end);
          else if (form == 1)
            fluvia::cost_block_of_sums(acc.data(), n, th, nth, first, end);
          else
            fluvia::cost_block_by_middle(n, th, nth, before, first, end);
          ASSERT_EQ(first, next) << "thread " << th;
          ASSERT_LE(first, end) << "thread " << th;
          next = end;
          const double share = double(fluvia::g_team_shares.edge[th + 1] - fluvia::g_team_shares.edge[th]) /
                               double(fluvia::g_team_shares.edge[nth]);
          if (form == 0) {
            EXPECT_NEAR(end - first, share * n, 1.0) << "thread " << th;
          } else if (total > 0) {
            long part = 0;
            for (int r = first; r < end; ++r) part += cost[std::size_t(r)];
            EXPECT_NEAR(double(part), share * double(total), double(dearest)) << "thread " << th;
          }
        }
        EXPECT_EQ(next, n);
      }
      // A team of another size: the split without shares.
      int first = -1, end = -1, sf = -1, se = -1;
      fluvia::share_block(n, 1, nth + 1, first, end);
      fluvia::static_block(n, 1, nth + 1, sf, se);
      EXPECT_EQ(first, sf);
      EXPECT_EQ(end, se);
    }
  }
}

// The clock of a thread adds its time only where the team's shares apply
// to its team, and not the time after a stop (a second stop, as at the end
// of the scope, adds nothing).
TEST_F(TeamSharesTest, ClockTimesTheTeamOfTheShares) {
  const int nth = 3;
  fluvia::team_shares_update(nth);
  for (int t = 0; t < fluvia::kShareThreads; ++t) fluvia::g_share_busy[t].ticks = 0;
  {
    const fluvia::ShareClock outside;  // no region: a team of one
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(fluvia::g_share_busy[0].ticks, 0u);
  std::atomic<int> timed{0}, moved_in_pause{0}, teams_of_shares{0};
#pragma omp parallel num_threads(nth)
  {
    const std::uint64_t& slot = fluvia::g_share_busy[omp_get_thread_num()].ticks;
    const bool applies = omp_get_num_threads() == nth;
    teams_of_shares += applies ? 1 : 0;
    fluvia::ShareClock clock;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    clock.stop();
    const std::uint64_t at_stop = slot;
    if (at_stop > 0) ++timed;
    // A wait after a stop: a second stop (as at the end of the scope) does
    // not count it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    clock.stop();
    if (slot != at_stop) ++moved_in_pause;
  }
  EXPECT_EQ(timed.load(), teams_of_shares.load());
  EXPECT_EQ(moved_in_pause.load(), 0);
}

}  // namespace
