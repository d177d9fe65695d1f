// Threads of the grid loops. The loops over the cells and faces of a time
// step run on the OpenMP threads (OMP_NUM_THREADS, else every core). Each
// loop gives each thread one contiguous block of its rows (schedule(static),
// or the blocks below), so that a thread meets the rows it formed in the
// loops before in its own cache. Where rows cost unequal work (the bed and
// top levels, rows beside closed cells, rows under the free surface, rows
// above it that only store zeros) the blocks hold equal cost rather than
// equal numbers of rows (cost_block below): every instruction the busiest
// thread spends beyond the others is waited for by all of them at the next
// barrier. For the same reason the main loops of a step share their rows
// by the speed each thread showed in the steps before (the team's shares,
// below) rather than equally. In the pressure step some loops leave out the barrier
// between two loops over the same rows: those loop over the rows of one
// TeamRows (below), which gives each thread the rows it wrote itself.
// Which thread forms a row never matters: every row is computed exactly as
// on one thread and no real sum is split between threads, so the results do
// not depend on the number of threads or on how the rows fell. On a small grid the start of the
// threads costs more than the loop itself: those loops stay on the calling
// thread.
//
// A loop's array views are copied into each thread (firstprivate): a view
// shared between the threads is read through memory at every access, since
// the compiler cannot tell that the stores of the loop leave it alone.
//
// Who runs a routine. A routine that the time step uses both from serial
// code and from inside a parallel region comes in two forms:
//   X()       called from serial code (no region is running); it opens a
//             region of its own when the grid is big enough
//             (grid_threads()), and otherwise runs on the calling thread.
//   X_team()  called by every thread of a region that is already open, with
//             the same arguments; it shares its loops among the team with
//             orphaned worksharing constructs (omp for, single, barrier) and
//             opens no region. Unless its comment says otherwise it ends in
//             a barrier. Called from serial code it runs on the calling
//             thread (the constructs then bind to a team of one).
// Most plain forms are just the region around the team form:
//   void X() {
//   #pragma omp parallel if (grid_threads())
//     X_team();
//   }
// (with the if clause false the region has one thread, so the team form's
// constructs stay legal even when X is reached from one thread of a region).
// A plain form whose work never pays for the start of the threads (a
// plan-view field, a few inlet columns) calls its team form on the calling
// thread.
// Where one body serves both forms with plain loops on the calling thread,
// a Share value (below) picks how its loops are shared.
#pragma once

#include <omp.h>

#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "fields/conditions.hpp"
#include "fields/wide_loops.hpp"

namespace fluvia {

inline bool grid_threads() { return std::int64_t(nx) * ny * nz >= 2000; }

// A ghost fill copies a few rows and columns per level, about a nanosecond
// per value: it goes to the threads only when it copies enough values to
// outweigh their start (a few microseconds when they spin, tens when they
// sleep). A fill of one level (a plan-view field) never does.
constexpr std::int64_t kGhostThreadValues = 8192;
inline bool ghost_threads(std::int64_t values) { return values >= kGhostThreadValues && grid_threads(); }

// How the loops of a body that serves both forms are shared:
//   serial  on the calling thread alone, plain loops: no OpenMP construct,
//           so it may run anywhere, also on one thread of a region;
//   region  in a region the body opens for them (in_team below), where
//           they are shared as by team;
//   team    among the threads of the caller's region, every thread running
//           the body (orphaned worksharing, as an X_team form).
enum class Share { serial, region, team };

// The share of a plain form's loops: a region of its own when they are
// worth the start of the threads and no region is running; otherwise the
// calling thread (a region opened from inside one would have one thread).
inline Share plain_share(bool threads) { return threads && !omp_in_parallel() ? Share::region : Share::serial; }

// The same for a body whose size is known only inside: a plain form hands
// its body region, and the body narrows it once it knows whether its loops
// are worth the threads; serial and team stay as they are.
inline Share share_if(Share s, bool threads) { return s == Share::region ? plain_share(threads) : s; }

// body(Share) run as s says: for region, every thread of a region opened
// here runs body(Share::team); serial and team run body(s) as called. The
// body thus meets serial or team only.
template <class F>
void in_team(Share s, const F& body) {
  if (s == Share::region) {
#pragma omp parallel
    body(Share::team);
  } else {
    body(s);
  }
}

// body() on one thread: one thread of the team (omp single, which ends in
// the team's barrier) for team, the calling thread otherwise.
template <class F>
void on_one_thread(Share s, const F& body) {
  if (s == Share::team) {
#pragma omp single
    body();
  } else {
    body();
  }
}

// The block of thread th of nth that a static schedule gives of rows
// 0..n-1: the first n % nth blocks one row longer.
inline void static_block(int n, int th, int nth, int& first, int& end) {
  const int q = n / nth, m = n % nth;
  first = th < m ? th * (q + 1) : th * q + m;
  end = first + (th < m ? q + 1 : q);
}

// ---------------------------------------------------------------------------
// Shares of a team by the speed of its threads
//
// The cores of a run need not be equally fast: a virtual core may share its
// physical core or its memory path with other work, and the operating
// system moves threads between cores. Blocks of equal cost then leave the
// faster threads waiting at every barrier for the slowest one. So each
// thread times its work in the loops that share their rows in blocks
// (ShareClock), and before each step (team_shares_update, serial code) the
// shares of the next step follow the speeds measured: a thread that took
// longer than the mean for its share gets a smaller one. The shares are
// whole numbers, the edges of the threads' parts of a scale of kShareUnit
// per thread, the same for every thread and fixed for the step, so that
// every thread finds the same blocks. A team of another size (or any team
// before the first step) takes equal shares. Which thread forms a row never
// changes its value: the shares change how long threads wait, not a result.
constexpr int kShareThreads = 256;
constexpr std::int64_t kShareUnit = std::int64_t(1) << 16;
struct TeamShares {
  int nth = 0;                                // the team's size; 0: none
  std::int64_t edge[kShareThreads + 1] = {};  // the scale before thread t; edge[nth] = nth kShareUnit
  double weight[kShareThreads] = {};          // each thread's share, mean 1
};
inline TeamShares g_team_shares;

// The edges of the team's shares for a team of nth threads, null where
// none apply (equal shares).
inline const std::int64_t* share_edges(int nth) {
  return nth > 1 && g_team_shares.nth == nth ? g_team_shares.edge : nullptr;
}

// The block of thread th of nth of the rows 0..n-1 by the team's shares:
// the rows before n edge[t] / edge[nth] (rounded) go to the threads before
// t. Where no shares apply, the split of a static schedule. Contiguous, in
// row order, every row once.
inline void share_block(int n, int th, int nth, int& first, int& end) {
  const std::int64_t* const e = share_edges(nth);
  if (e == nullptr) {
    static_block(n, th, nth, first, end);
    return;
  }
  const std::int64_t scale = e[nth];
  const auto bound = [&](int t) { return int((std::int64_t(n) * e[t] + scale / 2) / scale); };
  first = bound(th);
  end = bound(th + 1);
}

// The calling thread's block of the rows 0..n-1 by its team's shares (all
// of them outside a region).
inline void team_share(int n, int& first, int& end) {
  share_block(n, omp_get_thread_num(), omp_get_num_threads(), first, end);
}

// Busy time of each thread in the timed loops since the last update, in
// ticks of a clock of fixed rate (one cache line per thread).
struct alignas(64) ShareBusy {
  std::uint64_t ticks = 0;
};
inline ShareBusy g_share_busy[kShareThreads];

inline std::uint64_t share_ticks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// The calling thread's time from here to the end of the scope (less what
// lies between stop() and start()), added to its busy time where the
// team's shares apply to its team; nothing otherwise. Waits for other
// threads belong outside (stop before them, start after).
class ShareClock {
 public:
  ShareClock() {
    if (share_edges(omp_get_num_threads()) != nullptr) {
      slot_ = &g_share_busy[omp_get_thread_num()];
      start_ = share_ticks();
    }
  }
  ~ShareClock() { stop(); }
  ShareClock(const ShareClock&) = delete;
  ShareClock& operator=(const ShareClock&) = delete;
  void stop() {
    if (slot_ != nullptr && start_ != 0) slot_->ticks += share_ticks() - start_;
    start_ = 0;
  }
  void start() {
    if (slot_ != nullptr) start_ = share_ticks();
  }

 private:
  ShareBusy* slot_ = nullptr;
  std::uint64_t start_ = 0;
};

// Before a step, in serial code: the shares of a team of nth threads (the
// team of the step's regions) from the busy times since the last call.
// Defined in threads.cpp.
void team_shares_update(int nth);

// The first of the rows 0..n-1 for which before(r) is false (n where it
// holds for all), by bisection: before holds on a first run of the rows and
// on none after it.
template <class Before>
int first_row_not(int n, const Before& before) {
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (before(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The first of the rows 0..n-1 whose owner is thread t or a later one (n
// for t = nth, or where no row belongs to t or later), where row r belongs
// to the thread in whose share of a whole (whole > 0) the position pos(r)
// of the row lies, 0 <= pos(r) <= whole: the equal share, owner
// floor(pos(r) nth / whole) (at most nth - 1; pos(r) nth must fit in 64
// bits), or, where the team's shares apply, the thread t with e[t] / e[nth]
// <= pos(r) / whole < e[t + 1] / e[nth] (those products exact in 128-bit
// integers). pos does not decrease along the rows, nor do the owners, so
// the bound is found by bisection.
template <class Pos>
int share_bound(int n, int t, int nth, std::int64_t whole, const Pos& pos) {
  if (t >= nth) return n;
  if (const std::int64_t* const e = share_edges(nth)) {
    __extension__ using Wide = __int128;
    const Wide goal = Wide(whole) * e[t];
    return first_row_not(n, [&](int r) { return Wide(pos(r)) * e[nth] < goal; });
  }
  return first_row_not(n, [&](int r) {
    const std::int64_t owner = pos(r) * nth / whole;
    return (owner < nth - 1 ? owner : nth - 1) < t;
  });
}

// Blocks of equal cost: the rows first..end-1 of rows 0..n-1 that thread th
// of nth forms, row r costing acc[r + 1] - acc[r] >= 0 (whole numbers, any
// unit; acc[r] the cost of the rows before r, r = 0..n, acc[n] the total,
// running sums formed once). The blocks are contiguous and in row order; row
// r goes to the thread in whose equal share of the total cost the row's cost
// starts, floor(acc[r] nth / total) (at most nth - 1), so a thread's cost
// exceeds its share by less than the dearest row. The bounds are found by
// bisection. Every thread finds the same owner for every row from the same
// costs, so the blocks cover the rows once. With no cost at all the rows are
// split as a static schedule splits them. Where the team's shares apply
// (above), the shares of the total are theirs rather than equal. Which
// thread forms a row never changes its value.
inline void cost_block_of_sums(const std::int64_t* acc, int n, int th, int nth, int& first, int& end) {
  const std::int64_t total = acc[n];
  if (total <= 0) {
    static_block(n, th, nth, first, end);
    return;
  }
  const auto start = [acc](int r) { return acc[r]; };
  first = share_bound(n, th, nth, total, start);
  end = share_bound(n, th + 1, nth, total, start);
}

// Blocks of equal cost by the middles of the rows: row r goes to the thread
// in whose equal share of the total cost the middle of the row lies,
// floor((before(r) + before(r + 1)) nth / (2 total)) (at most nth - 1), so
// that a block exceeds its share by at most half a row at either end, where
// those of cost_block_of_sums may take up to a whole row more. before(r),
// r = 0..n, is the cost of the rows before r (before(n) the total), read at
// about 2 log2(n) rows: from running sums formed once, or in closed form.
// Contiguous, in row order, every row once; with no cost at all the split of
// a static schedule. Where the team's shares apply, the shares of the total
// are theirs rather than equal.
template <class Before>
void cost_block_by_middle(int n, int th, int nth, const Before& before, int& first, int& end) {
  const std::int64_t total = before(n);
  if (total <= 0) {
    static_block(n, th, nth, first, end);
    return;
  }
  // The middle of row r, doubled to stay whole, on the doubled total.
  const auto middle = [&before](int r) { return before(r) + before(r + 1); };
  first = share_bound(n, th, nth, 2 * total, middle);
  end = share_bound(n, th + 1, nth, 2 * total, middle);
}

// Two whole counts of each thread of a running region, added up over the
// team: thread th (of nth) writes its pair into its own two slots, and after
// the barrier every thread adds all the slots, so that every thread takes the
// same branch on the totals. Whole counts give the same sum in any order.
// The slots are rewritten only after a later barrier.
inline void team_count_pair(int* slots, int th, int nth, int& a, int& b) {
  slots[2 * th] = a;
  slots[2 * th + 1] = b;
#pragma omp barrier
  a = 0;
  b = 0;
  for (int m = 0; m < nth; ++m) a += slots[2 * m], b += slots[2 * m + 1];
}

}  // namespace fluvia

// ---------------------------------------------------------------------------
// Rows a thread owns
//
// Some loop nests of a team read what an earlier nest of the same team wrote
// with no barrier in between: each thread reads only the rows it wrote
// itself. That holds only while both nests give each thread the same rows,
// so such nests do not each share out their rows by a worksharing loop
// (whose agreement would rest on equal bounds written twice) but loop over
// the rows of one TeamRows, formed before the region from the bounds of the
// step and handed to every nest that relies on it.
//
// A TeamRows holds the rows j0..j1 of the planes k0..k1, numbered plane by
// plane, j increasing, and gives each thread of a team one block of them
// by the team's shares (share_block: of nth threads, without shares the
// first n % nth blocks one row longer, the split of a static schedule).
// Outside a parallel region the calling thread owns every row. Which
// thread forms a row never changes its value; the split decides only which
// thread may read a row without a barrier.
//
//   rows.each(f)   f(j, k) for every row of the calling thread, in order,
//                  timed for the team's shares (ShareClock)
//   rows.mine(first, end), rows.k_of(r), rows.j_of(r)
//                  the same block and rows for a loop written out (whose
//                  body then stays in the caller's function), timed by it
//
// The hand-over between two such nests is stated where it happens: the nest
// that writes calls handover.gave(rows, "its name") before its rows, the
// nest that reads handover.took(rows, "its name"). In builds with
// FLUVIA_BOUNDS_CHECK every thread records there the rows it wrote and the
// nest that wrote them, and a nest that reads by other rows (another TeamRows,
// other bounds, another team) stops the run with a message that names both
// nests. Release builds keep no record.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <omp.h>

namespace fluvia {

class TeamRows {
 public:
  TeamRows() = default;
  TeamRows(int k0, int k1, int j0, int j1) : k0_(k0), k1_(k1), j0_(j0), j1_(j1) {}

  int rows() const { return (k1_ < k0_ || j1_ < j0_) ? 0 : (k1_ - k0_ + 1) * (j1_ - j0_ + 1); }
  // The block of thread th of nth: rows first..end-1 of the numbering.
  void block(int th, int nth, int& first, int& end) const { share_block(rows(), th, nth, first, end); }
  // The calling thread's block (all rows outside a region).
  void mine(int& first, int& end) const { block(omp_get_thread_num(), omp_get_num_threads(), first, end); }
  // Row r of the numbering (r < rows()): its plane k and its row j.
  int k_of(int r) const { return k0_ + r / (j1_ - j0_ + 1); }
  int j_of(int r) const { return j0_ + r % (j1_ - j0_ + 1); }
  template <class F>
  void each(F&& f) const {
    const ShareClock clock;
    int first = 0, end = 0;
    mine(first, end);
    if (first >= end) return;
    int k = k_of(first), j = j_of(first);
    for (int r = first; r < end; ++r) {
      f(j, k);
      if (++j > j1_) j = j0_, ++k;
    }
  }

  bool operator==(const TeamRows&) const = default;
  int k0() const { return k0_; }
  int k1() const { return k1_; }
  int j0() const { return j0_; }
  int j1() const { return j1_; }

 private:
  int k0_ = 0, k1_ = -1, j0_ = 0, j1_ = -1;
};

// What one nest hands to the next by the rows of a TeamRows (see above).
// With FLUVIA_BOUNDS_CHECK the record holds one slot per thread, sized by
// size_for (serial code, with the other per-thread work space); a team
// larger than that stops the run.
class RowsHandover {
 public:
  explicit RowsHandover(const char* what) : what_(what) {}
#ifdef FLUVIA_BOUNDS_CHECK
  void size_for(int threads) {
    if (int(marks_.size()) < threads) marks_.resize(std::size_t(threads));
  }
  void gave(const TeamRows& rows, const char* nest) {
    Mark& m = slot();
    m.rows = rows;
    m.nth = omp_get_num_threads();
    m.nest = nest;
  }
  void took(const TeamRows& rows, const char* nest) {
    const Mark& m = slot();
    const int nth = omp_get_num_threads();
    if (m.nest != nullptr && m.rows == rows && m.nth == nth) return;
    if (m.nest == nullptr)
      std::fprintf(stderr, "%s: %s reads rows that no nest of the team has written\n", what_, nest);
    else
      std::fprintf(stderr,
                   "%s: %s reads without a barrier the rows that %s wrote, but the two nests split different "
                   "rows (k %d..%d, j %d..%d on %d threads against k %d..%d, j %d..%d on %d threads): "
                   "both must loop over one TeamRows\n",
                   what_, nest, m.nest, rows.k0(), rows.k1(), rows.j0(), rows.j1(), nth, m.rows.k0(), m.rows.k1(),
                   m.rows.j0(), m.rows.j1(), m.nth);
    std::abort();
  }

 private:
  struct Mark {
    TeamRows rows;
    int nth = 0;
    const char* nest = nullptr;
  };
  Mark& slot() {
    const int th = omp_get_thread_num();
    if (th >= int(marks_.size())) {
      std::fprintf(stderr, "%s: thread %d has no slot (sized for %d threads)\n", what_, th, int(marks_.size()));
      std::abort();
    }
    return marks_[std::size_t(th)];
  }
  std::vector<Mark> marks_;
#else
  void size_for(int) {}
  void gave(const TeamRows&, const char*) {}
  void took(const TeamRows&, const char*) {}
#endif
 private:
  [[maybe_unused]] const char* what_;
};

}  // namespace fluvia
