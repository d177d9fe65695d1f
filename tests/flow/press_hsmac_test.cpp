// Pressure step: divergence of every fluid cell after the correction, still
// water on a sloped bed, the coupled form, pass limits, obstacle faces and
// the diagnostics of the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "common/console.hpp"
#include "common/console_fixture.hpp"
#include "common/restore.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/obstacle_flux.hpp"
#include "flow/press.hpp"
#include "flow/press_work.hpp"
#include "flow/surf_update.hpp"
#include "grid/metric.hpp"
#include "inflow/dam_gate.hpp"
#include "press_fixture.hpp"

namespace fluvia {
namespace {

using ptest::channel;
using ptest::divergence;
using ptest::rect;

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// A plan grid bent in both directions over a bed with a slope and bumps;
// right, left: the bank conditions its ghost rows are formed for.
void bent_channel(int nx_, int ny_, int nl_, int right = 0, int left = 0) {
  channel(
      nx_, ny_, nl_,
      [](int i, int j) {
        return std::pair<double, double>{(i - 1) * 1.0 + 0.15 * std::sin(0.7 * j), (j - 1) * 0.8 + 0.1 * std::sin(0.5 * i)};
      },
      [](double x, double y) { return 1.0 - 0.01 * x + 0.05 * std::sin(x) * std::cos(y); },
      [](double x, double y) { return 1.6 - 0.002 * x + 0.01 * std::cos(0.5 * y); }, false, right, left);
}

void random_fluxes(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-0.2, 0.2);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i) {
        Uflx_up(i, j, k) = 0.5 + u(gen);
        Vflx_vp(i, j, k) = j == 1 ? 0.0 : u(gen);  // banks are walls
        Wflx_wp(i, j, k) = k == 1 ? 0.0 : u(gen);
        funew(i, j, k) = u(gen);
        fvnew(i, j, k) = u(gen);
        fwnew(i, j, k) = u(gen);
        wsh_up(i, j, k) = 0.5 + u(gen);
        wsh_vp(i, j, k) = 0.5 + u(gen);
      }
}

// An obstacle block of two layers at the bottom of two columns.
void obstacle_block() {
  for (int k = 1; k <= 2; ++k) {
    LCB(5, 2, k) = 1;
    LCB(6, 2, k) = 1;
  }
  ptest::sync_flcb();
  METRIC();
}

// A comb of closed cells on the bed, every other column of one row: the
// faces beside it change their form from one face to the next along the
// rows (more forms in a row than the passes describe run by run).
void obstacle_comb() {
  for (int i = 2; i < ni; i += 2) LCB(i, 3, 1) = 1;
  ptest::sync_flcb();
  METRIC();
}

enum class Solid { none, block, comb };

struct DivCase {
  const char* name;
  int wall_press;
  int rep;
  Solid obstacle;
};

class PressDivergence : public ::testing::TestWithParam<DivCase> {};

TEST_P(PressDivergence, EveryFluidCellBelowTheTopIsDivergenceFreeWithinTolerance) {
  const DivCase c = GetParam();
  bent_channel(c.obstacle == Solid::comb ? 36 : 12, 6, 4);
  i_WALL_PRESS = c.wall_press;
  i_REP = c.rep;
  if (c.obstacle == Solid::block) obstacle_block();
  if (c.obstacle == Solid::comb) obstacle_comb();
  random_fluxes(7);
  press_dyn(2);
  ASSERT_LT(press_last_passes(), NN_press_max) << "the passes did not converge";
  double worst = 0.0, worst_top = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      for (int k = 1; k < nl; ++k)
        if (LCB(i, j, k) == 0) worst = std::max(worst, std::abs(divergence(i, j, k)));
      if (LCB(i, j, nl) == 0) worst_top = std::max(worst_top, std::abs(divergence(i, j, nl)));
    }
  EXPECT_LT(worst, 10.0 * ER_PRESS);
  // The top cell closes by the flux through the surface.
  EXPECT_LT(worst_top, 1e-12);
  // A closed cell's faces carry the grid-swept flux, here none.
  if (c.obstacle == Solid::block) {
    EXPECT_EQ(Uflx_up(5, 2, 1), 0.0);
    EXPECT_EQ(Uflx_up(7, 2, 2), 0.0);
    EXPECT_EQ(Wflx_wp(5, 2, 3), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressDivergence,
    ::testing::Values(DivCase{"open_wall0", 0, 0, Solid::none}, DivCase{"open_wall1_obstacle", 1, 0, Solid::block},
                      DivCase{"open_wall2_obstacle", 2, 0, Solid::block},
                      DivCase{"periodic_wall0_obstacle", 0, 1, Solid::block},
                      DivCase{"open_wall0_comb", 0, 0, Solid::comb}, DivCase{"open_wall2_comb", 2, 0, Solid::comb}),
    [](const auto& info) { return std::string(info.param.name); });

// The passes form a row of faces by runs of one form where its faces share
// one, face by face elsewhere: the fluxes and the pressure must be those of
// forming every face alone, bit for bit. Closed cells scattered over the
// middle of a long channel give rows whose faces change form from face to
// face after an open start (more runs than a row's description holds), rows
// beside them with one-sided cross derivatives, faces of the moving grid
// (here with a grid velocity) and closed faces; the walls, the xi cut of an
// open channel (none when periodic) and the coupled form pick other forms.
// Further patterns of closed cells on the same grid follow the first: the
// runs are then described again only for the rows whose masks changed, and
// must still form the faces as face by face, both where nearly every row
// changed (a new scatter) and where a single extra closed cell changed a
// few rows and the others keep the runs of the pattern before. Last, with
// no scatter, the node metric of both cross directions of the u-faces is a
// residue of one sign but on one eta grid line and one zeta level, where
// its sign flips from column to column (as on the middle line of a straight
// channel): the u-faces beside the line or the level share all sign bits
// but one, in the open interior, on the bed (eta alone two-sided) and at
// the banks (zeta alone), and their runs leave that bit to each face. The
// next flips change only that bit, so those runs stand; then the line moves
// (the bit a row left to its faces becomes one they share, another one
// flips), and last the level moves (a bit the runs share flips): the runs
// must be described again.
struct RunCase {
  const char* name;
  int wall_press;
  int rep;
  bool coupled;
};

class PressFaceRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(PressFaceRuns, RunsFormTheFacesAsFaceByFace) {
  const RunCase c = GetParam();
  struct Outcome {
    std::vector<double> u, v, w, p;
    int passes;
    std::uint32_t free_runs;  // bit 8 * form + n: a run of u-faces of that form left sign bit n to its faces
  };
  struct Pattern {
    unsigned seed;  // 0: no scatter
    bool extra_cell;
    int line, level;  // the eta grid line and the zeta level of the residue's flips (0: the metric as formed)
    int flips;        // which columns flip
    const char* what;
  };
  auto run = [&](bool one_by_one, const Pattern& q) {
    bent_channel(40, 7, 5);
    i_WALL_PRESS = c.wall_press;
    i_REP = c.rep;
    i_PRESS_Hincl = c.coupled ? 1 : 0;
    NN_press_max = 40;
    std::mt19937 gen(q.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (q.seed != 0)
      for (int k = 1; k <= nl; ++k)
        for (int j = 2; j <= nj - 1; ++j)
          for (int i = 10; i <= ni - 8; ++i)
            if (u(gen) < 0.3) LCB(i, j, k) = 1;
    if (q.extra_cell) LCB(5, 3, 2) = 1;  // upstream of the scatter: rows j 2..4, k 1..3 change
    ptest::sync_flcb();
    METRIC();
    if (q.line != 0) {
      // The sign of a u-face's edge sums the nodes of one column: it flips
      // with the column alone.
      auto residue = [&](Array3<double>& g, int along, int at) {
        const auto b = g.view();
        for (int k = b.lo(2); k <= b.hi(2); ++k)
          for (int j = b.lo(1); j <= b.hi(1); ++j)
            for (int i = b.lo(0); i <= b.hi(0); ++i)
              g(i, j, k) = ((along == 1 ? j : k) == at && (i + q.flips) % 3 == 0) ? -1e-17 : 1e-17;
      };
      residue(g12_g, 1, q.line);
      residue(g13_g, 2, q.level);
    }
    random_fluxes(3);
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= nx; ++i) {
          Ugvel_up(i, j, k) = 0.1 * u(gen);
          Vgvel_vp(i, j, k) = 0.1 * u(gen);
          Wgvel_wp(i, j, k) = 0.1 * u(gen);
        }
    press_faces_one_by_one(one_by_one);
    if (c.coupled) {
      press(2);
    } else {
      press_dyn(2);
    }
    press_faces_one_by_one(false);
    auto all = [](const auto& a) { return std::vector<double>(a.data(), a.data() + a.size()); };
    std::uint32_t free_runs = 0;
    const auto runs = hsmac::work(c.coupled).face_runs.view();
    for (int h = runs.lo(2); h <= runs.hi(2); ++h)
      for (int k = runs.lo(1); k <= runs.hi(1); ++k)
        for (int r = 0; r < runs(0, k, h); ++r) {
          const std::int32_t code = runs(2 + hsmac::kMaxRuns + r, k, h);
          if (code & hsmac::kSignsFixed)
            free_runs |= 1u << (8 * (code & 7) + ((code >> hsmac::kFreeShift) & 7));
        }
    return Outcome{all(Uflx_up), all(Vflx_vp), all(Wflx_wp), all(DP_c), press_last_passes(), free_runs};
  };
  // Face by face first, then by runs, each over the patterns in turn.
  const Pattern patterns[] = {{5, false, 0, 0, 0, "first pattern"},
                              {6, false, 0, 0, 0, "second pattern"},
                              {6, true, 0, 0, 0, "one cell more"},
                              {0, false, 3, 3, 0, "sign residue on a grid line and a level"},
                              {0, false, 3, 3, 1, "other flips of the residue"},
                              {0, false, 4, 3, 1, "the residue on the next grid line"},
                              {0, false, 4, 4, 1, "the residue on the next level"}};
  std::vector<Outcome> ref, got;
  for (const Pattern& q : patterns) ref.push_back(run(true, q));
  for (const Pattern& q : patterns) got.push_back(run(false, q));
  auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  for (std::size_t n = 0; n < std::size(patterns); ++n) {
    const Outcome &g = got[n], &r = ref[n];
    const char* what = patterns[n].what;
    EXPECT_EQ(g.passes, r.passes) << what;
    EXPECT_TRUE(same_bits(g.u, r.u)) << "u-face fluxes, " << what;
    EXPECT_TRUE(same_bits(g.v, r.v)) << "v-face fluxes, " << what;
    EXPECT_TRUE(same_bits(g.w, r.w)) << "w-face fluxes, " << what;
    EXPECT_TRUE(same_bits(g.p, r.p)) << "pressure, " << what;
  }
  // The first residue follows a scatter, so every row is described anew: its
  // runs leave each of the four sign bits to their faces, and with one-sided
  // cross derivatives zero those of the bed and bank rows too. (Later rows
  // keep runs of forms alone where two bits flipped before.)
  using namespace hsmac;
  std::uint32_t want = 0;
  for (int b = 1; b <= 4; ++b) want |= 1u << (8 * kFormOpen + b);
  if (c.wall_press == 0)
    want |= 1u << (8 * kFormFirst + 1) | 1u << (8 * kFormFirst + 2) | 1u << (8 * kFormSecond + 3) |
            1u << (8 * kFormSecond + 4);
  EXPECT_EQ(got[3].free_runs & want, want) << patterns[3].what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressFaceRuns,
    ::testing::Values(RunCase{"open_wall0", 0, 0, false}, RunCase{"open_wall1", 1, 0, false},
                      RunCase{"open_wall2", 2, 0, false}, RunCase{"periodic_wall0", 0, 1, false},
                      RunCase{"periodic_wall2", 2, 1, false}, RunCase{"coupled_wall0", 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a periodic direction the passes set the ghost faces of u and v
// that they read (the zero of v on a bank grid line) and the ghost cells of
// the pressure from the half rows that hold their sources, in place of a
// fill after every pass. A step must then give the fluxes, the pressure
// (its ghost cells included) and the passes of the fill, bit for bit,
// whichever banks mirror their ghost rows, on one thread and on three and
// seven (where the half rows next to a bank and the ends of a row belong to
// different threads, and the divergence test of a thread reads faces of
// the next threads' half rows, which it waits for: blocks of two and of
// several half rows, ending with either half of a row; in a channel one
// cell long the face a thread waits for is the dam gate's outlet face). The
// periodic case takes the fill either way.
struct GhostCase {
  const char* name;
  int right, left;  // side walls at j = 1, at j = ny
  int rep;
  bool coupled;
  // A channel one cell long whose outlet face is held by a dam gate: the
  // first half of each row is its only cell, the last half its outlet face
  // (rows enough for the step to run on the threads).
  bool gate = false;
};

class PressGhosts : public ::testing::TestWithParam<GhostCase> {};

TEST_P(PressGhosts, RowsOfThePassesGiveTheGhostsOfTheFill) {
  const GhostCase c = GetParam();
  struct Outcome {
    std::vector<double> u, v, w, p;
    int passes;
  };
  auto run = [&](bool by_fill, int threads) {
    // The ghost rows of the flags as the banks give them: beyond a mirrored
    // bank the faces next to it read the mirror image of the pressure.
    if (c.gate)
      bent_channel(2, 100, 10, c.right, c.left);
    else
      bent_channel(26, 8, 10, c.right, c.left);
    i_REP = c.rep;
    j_SBCr = c.right;
    j_SBCl = c.left;
    j_SBC = (c.right == 1 || c.left == 1) ? 1 : 0;
    i_PRESS_Hincl = c.coupled ? 1 : 0;
    NN_press_max = 40;
    obstacle_comb();
    random_fluxes(7);
    omp_set_num_threads(threads);
    press_ghosts_by_fill(by_fill);
    i_DAM = c.gate ? 1 : 0;
    Q_dam = 0.3;
    if (c.gate) dam_gate_prepare();
    if (c.coupled)
      press(2);
    else
      press_dyn(2);
    if (c.gate) test::captured([] { dam_gate(); });
    i_DAM = 0;
    press_ghosts_by_fill(false);
    auto all = [](const auto& a) { return std::vector<double>(a.data(), a.data() + a.size()); };
    return Outcome{all(Uflx_up), all(Vflx_vp), all(Wflx_wp), all(DP_c), press_last_passes()};
  };
  auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  test::Restore keep;
  keep.setting(omp_get_max_threads, omp_set_num_threads);
  for (const int n : {1, 3, 7}) {
    const Outcome ref = run(true, n);
    const Outcome got = run(false, n);
    ASSERT_GT(ref.passes, 2) << "the case must sweep more than once";
    EXPECT_EQ(got.passes, ref.passes) << "threads " << n;
    EXPECT_TRUE(same_bits(got.u, ref.u)) << "u-face fluxes, threads " << n;
    EXPECT_TRUE(same_bits(got.v, ref.v)) << "v-face fluxes, threads " << n;
    EXPECT_TRUE(same_bits(got.w, ref.w)) << "w-face fluxes, threads " << n;
    EXPECT_TRUE(same_bits(got.p, ref.p)) << "pressure, threads " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressGhosts,
    ::testing::Values(GhostCase{"both_banks", 1, 1, 0, false}, GhostCase{"right_bank", 1, 0, 0, false},
                      GhostCase{"left_bank", 0, 1, 0, false}, GhostCase{"no_banks", 0, 0, 0, false},
                      GhostCase{"periodic", 1, 1, 1, false}, GhostCase{"coupled_both_banks", 1, 1, 0, true},
                      GhostCase{"one_cell_long_gate", 1, 1, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Between the two colours of a column sweep a thread waits only for the
// threads that hold the half rows next to its block. A pressure step must
// give the same fluxes, pressure and passes bit for bit on one thread and
// on two, three, five and seven: blocks of several half rows with inner
// ones, and blocks of two and three half rows, all at the edges, whose
// neighbours are the blocks of two threads, ending with either half of a row;
// and on sixteen, more threads than the fourteen half rows: one half row a
// thread, waiting on four threads, and two threads with none.
// A thread that solved its second colour before a neighbour ended its first
// would read that neighbour's faces uncorrected. With and without the
// coupled surface, on a few series of passes.
class PressSweepThreads : public ::testing::TestWithParam<bool> {};

TEST_P(PressSweepThreads, NeighbourWaitsGiveTheStepOfOneThread) {
  const bool coupled = GetParam();
  struct Outcome {
    std::vector<double> u, v, w, p;
    int passes;
  };
  auto run = [&](int threads, unsigned seed) {
    bent_channel(26, 8, 10);
    j_SBCr = 1;
    j_SBCl = 1;
    j_SBC = 1;
    i_PRESS_Hincl = coupled ? 1 : 0;
    NN_press_max = 40;
    obstacle_comb();
    random_fluxes(seed);
    omp_set_num_threads(threads);
    if (coupled)
      press(2);
    else
      press_dyn(2);
    auto all = [](const auto& a) { return std::vector<double>(a.data(), a.data() + a.size()); };
    return Outcome{all(Uflx_up), all(Vflx_vp), all(Wflx_wp), all(DP_c), press_last_passes()};
  };
  auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  test::Restore keep;
  keep.setting(omp_get_max_threads, omp_set_num_threads);
  for (const unsigned seed : {3u, 11u}) {
    const Outcome ref = run(1, seed);
    ASSERT_GT(ref.passes, 2) << "the case must sweep more than once";
    for (const int n : {2, 3, 5, 7, 16}) {
      const Outcome got = run(n, seed);
      EXPECT_EQ(got.passes, ref.passes) << "threads " << n << ", seed " << seed;
      EXPECT_TRUE(same_bits(got.u, ref.u)) << "u-face fluxes, threads " << n << ", seed " << seed;
      EXPECT_TRUE(same_bits(got.v, ref.v)) << "v-face fluxes, threads " << n << ", seed " << seed;
      EXPECT_TRUE(same_bits(got.w, ref.w)) << "w-face fluxes, threads " << n << ", seed " << seed;
      EXPECT_TRUE(same_bits(got.p, ref.p)) << "pressure, threads " << n << ", seed " << seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, PressSweepThreads, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "coupled" : "dynamic"); });

// A column sweep moves the pressure of the open cells of one colour and
// nothing else: a closed cell keeps its pressure whichever colour is swept
// beside it. The half rows here hold ten and nine columns of each colour,
// so the sweep takes its cells four at a time over vectors of eight columns
// with a tail after them; there the cells of the other colour lie between
// the swept ones and must be stored back as they were. Closed cells of
// either colour sit in every other column of three rows: in the bed layer
// of row 3 (second colour, between the first colour's open cells), and
// whole columns in row 4 (first colour, between the second colour's cells)
// and row 5 (second colour, every layer up to the top). Each closed cell
// must end the step with the zero it started with, and the open cells
// below the top still reach zero divergence.
class PressSweepColours : public ::testing::TestWithParam<bool> {};

TEST_P(PressSweepColours, ClosedCellsBetweenTheSweptColumnsKeepTheirPressure) {
  const bool coupled = GetParam();
  bent_channel(40, 8, 6);
  ASSERT_GE((1 + ni) / 2 / 2, 9) << "half rows must hold eight columns of each colour and a tail";
  i_PRESS_Hincl = coupled ? 1 : 0;
  for (int i = 2; i < ni; i += 2) {
    LCB(i, 3, 1) = 1;
    for (int k = 1; k <= nl; ++k) {
      LCB(i, 4, k) = 1;
      LCB(i, 5, k) = 1;
    }
  }
  ptest::sync_flcb();
  METRIC();
  random_fluxes(5);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) DP_c(i, j, k) = 0.0;
  if (coupled)
    press(2);
  else
    press_dyn(2);
  ASSERT_GT(press_last_passes(), 2) << "the case must sweep more than once";
  ASSERT_LT(press_last_passes(), NN_press_max) << "the passes did not converge";
  int moved = 0;
  double worst = 0.0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (LCB(i, j, k) != 0) {
          if (DP_c(i, j, k) != 0.0 && ++moved <= 5)
            ADD_FAILURE() << "closed cell (" << i << ", " << j << ", " << k << ") has pressure " << DP_c(i, j, k);
        } else if (k < nl) {
          worst = std::max(worst, std::abs(divergence(i, j, k)));
        }
      }
  EXPECT_EQ(moved, 0) << "closed cells whose pressure moved";
  EXPECT_LT(worst, 10.0 * ER_PRESS);
}

INSTANTIATE_TEST_SUITE_P(Forms, PressSweepColours, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "coupled" : "dynamic"); });

// In a straight channel whose bed, surface and fluxes vary across it but
// not along it, the columns of one colour in a row are alike: one sweep
// (two passes, the second only forming the fluxes and the top cells) must
// give them the same pressure bit for bit, whether a column went in a
// vector of eight columns (at any lane) or in the tail of its half row.
// Only the two columns at each end, next to the inflow and outflow faces,
// differ. A lane that moved a cell of the other colour, or its w-face,
// would set the columns at that lane apart.
TEST(PressSweepColours, ColumnsAlikeAlongAStraightChannelGetTheSamePressure) {
  channel(
      40, 8, 6, rect(1.0, 0.8), [](double, double y) { return 1.0 + 0.05 * std::sin(y); },
      [](double, double y) { return 1.6 + 0.01 * std::cos(0.5 * y); });
  ASSERT_GE((1 + ni) / 2 / 2, 9) << "half rows must hold eight columns of each colour and a tail";
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> r(-0.2, 0.2);
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      const double u = 0.5 + r(gen), v = j == 1 ? 0.0 : r(gen), w = k == 1 ? 0.0 : r(gen);
      const double fu = r(gen), fv = r(gen), fw = r(gen), su = 0.5 + r(gen), sv = 0.5 + r(gen);
      for (int i = 1; i <= nx; ++i) {
        Uflx_up(i, j, k) = u;
        Vflx_vp(i, j, k) = v;
        Wflx_wp(i, j, k) = w;
        funew(i, j, k) = fu;
        fvnew(i, j, k) = fv;
        fwnew(i, j, k) = fw;
        wsh_up(i, j, k) = su;
        wsh_vp(i, j, k) = sv;
      }
    }
  NN_press_max = 2;
  press_dyn(2);
  ASSERT_EQ(press_last_passes(), 2);
  int apart = 0;
  for (int k = 1; k < nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 5; i <= ni - 2; ++i) {
        const double ref = DP_c(i - 2, j, k), got = DP_c(i, j, k);
        if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(ref) && ++apart <= 5)
          ADD_FAILURE() << "cell (" << i << ", " << j << ", " << k << ") has " << got << ", column " << i - 2
                        << " of its colour " << ref;
      }
  EXPECT_EQ(apart, 0) << "cells whose pressure differs from the column two before";
  EXPECT_NE(DP_c(ni / 2, 2, 1), 0.0) << "the sweep must move the pressure";
}

// A bank column beside a dry (closed) bank column: the bed climbs 0.5 m
// over the bank, the water at the bank column's nodes is a 0.1 mm film and
// 0.13 m deep, so its thin layers slope steeply across it and the one-sided
// cross derivatives of its vertical faces read the column's own pressure. A
// column solve that leaves that share out overshoots where it stiffens the
// column: under the coupled form with two passes a step the pressure swings
// and grows from step to step. Counting it changes the iteration, not its
// end: run to convergence, the passes still reach a divergence-free state.
struct BankCase {
  const char* name;
  int wall_press;
  bool coupled;
  int passes;  // pass cap per step
  int steps;
};

class PressBesideDryBank : public ::testing::TestWithParam<BankCase> {};

TEST_P(PressBesideDryBank, ColumnSolveDoesNotOvershoot) {
  const BankCase c = GetParam();
  auto bed = [](double, double y) { return y >= 1.0 ? 0.0 : 0.5 * (1.0 - y); };
  channel(8, 7, 8, rect(1.0, 1.0 / 3.0), bed, [&](double x, double y) { return std::max(0.3, bed(x, y) + 1e-4); });
  i_WALL_PRESS = c.wall_press;
  i_PRESS_Hincl = c.coupled ? 1 : 0;
  NN_press_max = c.passes;
  // The dry bank: the row of columns whose water is a film.
  for (int k = 1; k <= nl; ++k)
    for (int i = 0; i <= nx; ++i) LCB(i, 1, k) = 1;
  ptest::sync_flcb();
  METRIC();
  random_fluxes(11);
  auto largest_pressure = [] {
    double pmax = 0.0;
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i)
          if (LCB(i, j, k) == 0) pmax = std::max(pmax, std::abs(DP_c(i, j, k)));
    return pmax;
  };
  double half = 0.0;
  for (int step = 1; step <= c.steps; ++step) {
    if (c.coupled) {
      press(step);
    } else {
      press_dyn(step);
    }
    if (step == c.steps / 2) half = largest_pressure();
  }
  const double pmax = largest_pressure();
  ASSERT_TRUE(std::isfinite(pmax));
  if (c.steps == 1) {
    EXPECT_LT(press_last_passes(), NN_press_max) << "the passes did not converge";
    double worst = 0.0;
    for (int k = 1; k < nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i)
          if (LCB(i, j, k) == 0) worst = std::max(worst, std::abs(divergence(i, j, k)));
    EXPECT_LT(worst, 10.0 * ER_PRESS);
  } else {
    // The random start settles to a pressure below 1 m2/s2 and decays; an
    // overshooting solve reaches some hundred and grows.
    EXPECT_LT(pmax, 10.0);
    EXPECT_LE(pmax, half) << "pressure at half the steps " << half;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressBesideDryBank,
    ::testing::Values(BankCase{"wall1_converged", 1, false, 5000, 1}, BankCase{"wall2_converged", 2, false, 5000, 1},
                      BankCase{"wall1_two_passes", 1, false, 2, 120}, BankCase{"wall1_coupled_two_passes", 1, true, 2, 120},
                      BankCase{"wall2_coupled_two_passes", 2, true, 2, 120}),
    [](const auto& info) { return std::string(info.param.name); });

// Predictor of the dynamic-pressure step on one layer (no cell below the top
// layer, so the single pass leaves the provisional fluxes as they are). A
// face flux is the discharge through the face, F = dy h u at a u-face of a
// rectangular grid; over a step it gains
//   dt [1.5 f^n - 0.5 f^(n-1)]   (f^(n-1) = f^n at the first step)
//   - dt 9.81 dy h (z_B - z_A)/dx   (gravity of the surface slope)
//   + dt 9.81 dy h delta           (driving slope of a periodic channel
//                                     under slope control, u-faces only)
// and the sum is divided by 1 + dt c_fric.
struct PredictorCase {
  const char* name;
  std::int64_t kt;
  double fnew, fold, fric;
  double sx, sy;  // surface slopes along x and y (across: its slope up to the crest)
  double drive = 0.0;  // change of the driving slope (periodic along x, under slope control)
  bool across = false;  // periodic across the channel, the surface a ridge across it
};

class PressPredictor : public ::testing::TestWithParam<PredictorCase> {};

TEST_P(PressPredictor, AdamsBashforthGravityAndFriction) {
  const PredictorCase c = GetParam();
  const double dx = 2.0, dy = 0.5, z0 = 1.2;
  const int cells_across = 5;
  // Periodic across the channel, the surface rises at sy to the third node
  // row and falls back to the first over the rest of the width: linear
  // within every cell, with the same level on both periodic sides.
  const double width = cells_across * dy, crest = 2 * dy;
  auto across = [&](double y) {
    if (!c.across) return c.sy * y;
    const double s = y - width * std::floor(y / width);
    return c.sy * (s <= crest ? s : crest * (width - s) / (width - crest));
  };
  auto surface = [&](double x, double y) { return z0 + c.sx * x + across(y); };
  channel(9, cells_across + 1, 1, rect(dx, dy), [](double, double) { return 0.0; }, surface, c.across);
  const double F0 = 0.3, G0 = -0.05;
  Uflx_up.fill(F0);
  Vflx_vp.fill(G0);
  funew.fill(c.fnew);
  fuold.fill(c.fold);
  fvnew.fill(-c.fnew);
  fvold.fill(-c.fold);
  wsh_up.fill(c.fric);
  wsh_vp.fill(c.fric);
  struct Ends {
    ~Ends() {
      i_REP = 0;
      j_REP = 0;
      i_gh_PBC = 0;
      delta_SI = 0.0;
    }
  } ends;
  if (c.drive != 0.0) {
    i_REP = 1;
    i_gh_PBC = 1;
    delta_SI = c.drive;
  }
  press_dyn(c.kt);
  const double tend = (c.kt == 1) ? c.fnew : 1.5 * c.fnew - 0.5 * c.fold;
  for (int j = 2; j <= nj - 1; ++j)
    for (int i = 2; i <= ni; ++i) {
      const double x = (i - 1) * dx, y = (j - 0.5) * dy;  // centre of the u-face
      const double h = surface(x, y);
      const double want =
          (F0 + dt * tend - dt * 9.81 * dy * h * c.sx * dx / dx + dt * 9.81 * dy * h * c.drive) / (1.0 + dt * c.fric);
      ASSERT_NEAR(Uflx_up(i, j, 1), want, 1e-12) << "u-face " << i << " " << j;
    }
  // Periodic across, the first v-face row joins the last row of cells (its
  // lower cells, at y < 0 on the periodic surface) to the first.
  for (int j = c.across ? 1 : 2; j <= nj; ++j)
    for (int i = 2; i <= ni - 1; ++i) {
      const double x = (i - 0.5) * dx;
      const double za = surface(x, (j - 1.5) * dy), zb = surface(x, (j - 0.5) * dy);  // the two cells' levels
      const double h = 0.5 * (za + zb);  // depth at the face, between its cells'
      const double want = (G0 - dt * tend - dt * 9.81 * dx * h * (zb - za) / dy) / (1.0 + dt * c.fric);
      ASSERT_NEAR(Vflx_vp(i, j, 1), want, 1e-12) << "v-face " << i << " " << j;
    }
  // This step's right-hand sides become the previous ones of the next on
  // every face of the arrays, the faces the predictor does not form too.
  for (std::size_t n = 0; n < fuold.size(); ++n) ASSERT_EQ(fuold.data()[n], funew.data()[n]) << "u entry " << n;
  for (std::size_t n = 0; n < fvold.size(); ++n) ASSERT_EQ(fvold.data()[n], fvnew.data()[n]) << "v entry " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressPredictor,
    ::testing::Values(PredictorCase{"level_surface_first_step", 1, 0.4, -0.7, 0.0, 0.0, 0.0},
                      PredictorCase{"level_surface_later_step", 5, 0.4, -0.7, 0.0, 0.0, 0.0},
                      PredictorCase{"slope_along_x", 5, 0.0, 0.0, 0.0, -0.002, 0.0},
                      PredictorCase{"slope_along_y", 5, 0.0, 0.0, 0.0, 0.0, 0.003},
                      PredictorCase{"everything_with_friction", 7, 0.4, -0.7, 2.5, -0.002, 0.003},
                      PredictorCase{"driving_slope", 5, 0.4, -0.7, 2.5, 0.0, 0.003, 0.004},
                      PredictorCase{"periodic_across", 5, 0.4, -0.7, 2.5, -0.002, 0.003, 0.0, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Still water over a sloped, bumpy bed under a level surface: no force
// moves it, in either pressure formulation, over several steps.
TEST(PressStillWater, LevelSurfaceOverSlopedBedStaysAtRest) {
  for (int form = 0; form <= 1; ++form) {
    bent_channel(10, 5, 3);
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i)
        for (int k = 1; k <= nz; ++k) {
          ZP(i, j, k) = ZP(i, j, 1) + (2.0 - ZP(i, j, 1)) * double(k - 1) / nl;
          ZP1(i, j, k) = ZP(i, j, k);
        }
    METRIC();
    WL_hyd = 2.0;
    ptest::centres_from_nodes();
    i_PRESS_Hincl = form;
    for (int step = 1; step <= 4; ++step) {
      if (form == 1) {
        press(step);
      } else {
        press_dyn(step);
        surf_hsmac_gf(step);
      }
    }
    double vmax = 0.0, pmax = 0.0, zdev = 0.0;
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) {
          vmax = std::max({vmax, std::abs(Uflx_up(i, j, k)), std::abs(Vflx_vp(i, j, k)), std::abs(Wflx_wp(i, j, k))});
          pmax = std::max(pmax, std::abs(DP_c(i, j, k)));
        }
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) zdev = std::max(zdev, std::abs(zpc(i, j) - 2.0));
    EXPECT_LT(vmax, 1e-13) << "form " << form;
    EXPECT_LT(pmax, 1e-13) << "form " << form;
    EXPECT_LT(zdev, 1e-13) << "form " << form;
  }
}

// A tilted surface in a closed basin: the coupled iteration settles the
// surface within ER_SURF and leaves the cells below the top divergence-free.
TEST(PressCoupled, TiltedSurfaceSettlesRunsDownhillAndKeepsVolume) {
  channel(10, 4, 3, rect(1.0, 1.0), [](double, double) { return 0.0; },
          [](double x, double) { return 1.0 + 0.001 * x; });
  i_CLOSED = 1;
  i_PRESS_Hincl = 1;
  ER_SURF = 1e-10;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j) {
      LCB(0, j, k) = 1;
      LCB(nx, j, k) = 1;
    }
  ptest::sync_flcb();
  METRIC();
  double v0 = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) v0 += zpc(i, j);
  i_SURF_type = 1;
  for (int step = 1; step <= 5; ++step) {
    press(step);
    EXPECT_LT(press_last_outer_passes(), 1001);
  }
  // The first step starts from rest: its surface solve moves nothing, so
  // one outer pass ends it.

  double v1 = 0.0, worst = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      v1 += zpc(i, j);
      for (int k = 1; k < nl; ++k) worst = std::max(worst, std::abs(divergence(i, j, k)));
    }
  EXPECT_LT(worst, 10.0 * ER_PRESS);
  // Water runs down the tilt: the high end falls, the low end rises.
  EXPECT_LT(zpc(ni, 1), 1.0 + 0.001 * (ni - 0.5));
  EXPECT_GT(zpc(1, 1), 1.0 + 0.001 * 0.5);
  // One-pass surface in a closed basin keeps the volume (unit cell areas).
  EXPECT_NEAR(v1, v0, 1e-9);
}

// A closed basin with a deck across it at i = 5: the top layer of those
// columns is closed over open cells (passages). Two pressure passes a step
// leave some divergence in the open cells of a passage, water they take in
// or give out that they cannot store; it goes to the free surface beside
// the deck (the coupled form within its surface solves, the other at the end
// of the step). The free surfaces and that hand-over together keep the
// basin's water, in either form and with either surface update (the coupled
// form dropped it: the basin gained 7e-4 m3 in two steps here).
TEST(PressPassages, WaterThePassesLeaveInAPassageGoesToTheSurfaceBesideIt) {
  for (const auto& [coupled, surf_type] : {std::pair{false, 1}, std::pair{false, 0}, std::pair{true, 1}, std::pair{true, 0}}) {
    SCOPED_TRACE(std::string(coupled ? "coupled form" : "dynamic pressure, then the surface") +
                 (surf_type == 1 ? ", one-pass surface" : ", iterated surface"));
    channel(10, 4, 3, rect(1.0, 1.0), [](double, double) { return 0.0; },
            [](double x, double) { return 1.0 + 0.001 * x; });
    i_CLOSED = 1;
    i_PRESS_Hincl = coupled ? 1 : 0;
    i_SURF_type = surf_type;
    NN_press_max = 2;
    constexpr int kDeck = 5;
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j) {
        LCB(0, j, k) = 1;
        LCB(nx, j, k) = 1;
      }
    for (int j = 1; j <= nj; ++j) L_ob(kDeck, j, nl) = LCB(kDeck, j, nl) = 1;
    ptest::sync_flcb();
    METRIC();
    random_fluxes(17);
    // The end faces are walls.
    for (int k = 1; k <= nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (const int i : {1, nx}) Uflx_up(i, j, k) = funew(i, j, k) = 0.0;
    passage_levels_reset();
    passage_step_inflow().fill(0.0);
    auto free_water = [] {
      double v = 0.0;
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i)
          if (i != kDeck) v += zpc(i, j);
      return v;
    };
    const double v0 = free_water();
    double left = 0.0;
    for (int step = 1; step <= 2; ++step) {
      if (coupled) {
        press(step);
      } else {
        press_dyn(step, surf_type == 1 ? SurfaceStep::one_pass : SurfaceStep::iterated);
      }
      for (int j = 1; j <= nj; ++j)
        for (int k = 1; k < nl; ++k) left += std::abs(divergence(kDeck, j, k));
      passage_surfaces();
    }
    EXPECT_GT(left, 1e-4);  // the passes left the passages something to hand on
    EXPECT_NEAR(free_water(), v0, 1e-9);
  }
  i_CLOSED = 0;
  i_PRESS_Hincl = 0;
  L_ob.fill(0);
  LCB.fill(0);
  ptest::sync_flcb();
}

// Open channel with an inflow face: the inlet column is divergence-free too,
// so the section behind it carries the inflow.
TEST(PressCoupled, InletColumnPassesTheInflowOn) {
  bent_channel(10, 5, 3);
  random_fluxes(13);
  i_PRESS_Hincl = 1;
  for (int step = 1; step <= 3; ++step) press(step);
  double worst = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k < nl; ++k) worst = std::max(worst, std::abs(divergence(1, j, k)));
  EXPECT_LT(worst, 10.0 * ER_PRESS);
}

TEST(PressPasses, NoPassKeepsTheStepStartFluxesAndZeroPressure) {
  bent_channel(8, 4, 3);
  random_fluxes(3);
  NN_press_max = 0;
  k_disp = 1;
  const double u = Uflx_up(4, 2, 2), v = Vflx_vp(3, 3, 1), w = Wflx_wp(4, 2, 2);
  testing::internal::CaptureStdout();
  press_dyn(5);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" NN_count = 0"), std::string::npos) << out;
  EXPECT_EQ(Uflx_up(4, 2, 2), u);
  EXPECT_EQ(Vflx_vp(3, 3, 1), v);
  EXPECT_EQ(Wflx_wp(4, 2, 2), w);
  for (int k = 0; k <= nl + 2; ++k) EXPECT_EQ(DP_c(3, 2, k), 0.0);
}

// The passes end with the first pass that leaves no fluid cell below the top
// layer with a divergence of 10 ER_PRESS or more. The largest divergence
// after n passes is taken from runs capped at n passes (a capped run keeps
// the fluxes of its last pass); the tolerance then puts the largest
// divergence of pass m at 5 ER_PRESS.
TEST(PressPasses, EndAtTheFirstPassBelowTenTimesTheTolerance) {
  auto run = [](int cap, double er) {
    bent_channel(8, 4, 3);
    random_fluxes(13);
    NN_press_max = cap;
    ER_PRESS = er;
    press_dyn(2);
    double worst = 0.0;
    for (int k = 1; k < nl; ++k)
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i)
          if (LCB(i, j, k) == 0) worst = std::max(worst, std::abs(divergence(i, j, k)));
    return std::pair<double, int>{worst, press_last_passes()};
  };
  std::vector<double> after;  // after[n - 1]: largest |D| after n passes
  for (int n = 1; n <= 8; ++n) {
    const auto [worst, passes] = run(n, 1e-300);
    ASSERT_EQ(passes, n);
    after.push_back(worst);
  }
  for (const int m : {2, 4, 6}) {
    const double er = after[m - 1] / 5.0;
    int first = 1;
    while (!(after[first - 1] < 10.0 * er)) ++first;
    const auto [worst, passes] = run(100, er);
    EXPECT_EQ(passes, first) << "m " << m;
    EXPECT_LT(worst, 10.0 * er) << "m " << m;
    EXPECT_GE(worst, 0.5 * er) << "m " << m;  // no pass beyond the rule's last
  }
}

TEST(PressPasses, InflowFaceKeepsItsBoundaryValue) {
  bent_channel(8, 4, 3);
  random_fluxes(5);
  const double q = Uflx_up(1, 2, 2);
  press_dyn(3);
  EXPECT_EQ(Uflx_up(1, 2, 2), q);
}

// Obstacle-face commit by the flags of the two cells of every face.
TEST(ObstacleFaces, FacesTakeWorkingGridSweptOrNoFlux) {
  channel(6, 4, 3, rect(1.0, 1.0), [](double, double) { return 0.0; }, [](double, double) { return 1.5; });
  LCB(3, 2, 2) = 1;  // a closed cell in mid-column
  LCB(3, 2, 3) = 1;  // and the top cell above it
  LCB(4, 2, 2) = 1;  // its neighbour downstream
  Array3<double> uf("uf", standard_box()), vf("vf", standard_box()), wf("wf", standard_box());
  uf.fill(7.0);
  vf.fill(7.0);
  wf.fill(7.0);
  Wgvel_wp.fill(0.25);
  Uflx_up.fill(-3.0);
  Wflx_wp.fill(-3.0);
  obst_face_flux(uf.view(), vf.view(), wf.view());
  struct Check {
    const char* what;
    double got, want;
  };
  const Check checks[] = {
      {"open u-face", Uflx_up(2, 2, 2), 7.0},
      {"u-face fluid|closed", Uflx_up(3, 2, 2), 0.0},
      {"u-face closed|closed", Uflx_up(4, 2, 2), 0.0},
      {"u-face closed|fluid", Uflx_up(5, 2, 2), 0.0},
      {"inlet face kept", Uflx_up(1, 2, 2), -3.0},
      {"bed face of a fluid column", Wflx_wp(2, 2, 1), 0.25 * rgd_wp(2, 2, 1)},
      {"w-face fluid|closed", Wflx_wp(3, 2, 2), 0.25 * rgd_wp(3, 2, 2)},
      {"w-face closed|closed", Wflx_wp(3, 2, 3), 0.0},
      {"surface face over a closed top", Wflx_wp(3, 2, nz), -3.0},
      {"surface face over a fluid top", Wflx_wp(2, 2, nz), 7.0},
      {"downstream ghost face", Uflx_up(nx + 1, 2, 2), Uflx_up(nx, 2, 2)},
  };
  for (const Check& c : checks) EXPECT_EQ(c.got, c.want) << c.what;
}

// The face rule keeps the working flux and the grid-swept flux bit for bit
// (a negative zero stays negative, a NaN keeps its payload) and a solid face
// takes +0, both in a row of mixed faces and in a row of open faces only.
TEST(ObstacleFaces, FacesKeepSignedZerosAndNaNsBitForBit) {
  channel(6, 4, 3, rect(1.0, 1.0), [](double, double) { return 0.0; }, [](double, double) { return 1.5; });
  LCB(3, 2, 2) = 1;  // row j = 2: faces open, wall, solid, wall, open
  LCB(4, 2, 2) = 1;
  const double nan = std::bit_cast<double>(std::uint64_t(0x7ff8000000000123));
  Array3<double> uf("uf", standard_box()), vf("vf", standard_box()), wf("wf", standard_box());
  uf.fill(nan);
  vf.fill(nan);
  wf.fill(nan);
  uf(2, 2, 2) = -0.0;
  uf(2, 3, 2) = -0.0;  // row j = 3: open faces only
  Uflx_up.fill(-3.0);
  Vflx_vp.fill(-3.0);
  obst_face_flux(uf.view(), vf.view(), wf.view());
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  struct Check {
    const char* what;
    double got, want;
  };
  const Check checks[] = {
      {"open face, -0 working flux", Uflx_up(2, 2, 2), -0.0},
      {"wall face, grid-swept flux", Uflx_up(3, 2, 2), Ugvel_up(3, 2, 2) * rgd_up(3, 2, 2)},
      {"solid face under a NaN working flux", Uflx_up(4, 2, 2), 0.0},
      {"wall face under a NaN working flux", Uflx_up(5, 2, 2), Ugvel_up(5, 2, 2) * rgd_up(5, 2, 2)},
      {"open face of a mixed row, NaN", Uflx_up(6, 2, 2), nan},
      {"row of open faces, -0", Uflx_up(2, 3, 2), -0.0},
      {"row of open faces, NaN", Uflx_up(3, 3, 2), nan},
      {"v wall face under a NaN working flux", Vflx_vp(3, 2, 2), Vgvel_vp(3, 2, 2) * rgd_vp(3, 2, 2)},
  };
  for (const Check& c : checks) EXPECT_EQ(bits(c.got), bits(c.want)) << c.what;
}

TEST(ObstacleFacesDeathTest, ImpossibleFlagSumStops) {
  channel(6, 4, 3, rect(1.0, 1.0), [](double, double) { return 0.0; }, [](double, double) { return 1.5; });
  LCB(3, 2, 2) = 2;
  LCB(2, 2, 2) = 1;
  Array3<double> f("f", standard_box());
  EXPECT_EXIT(obst_face_flux(f.view(), f.view(), f.view()), ::testing::ExitedWithCode(1), "");
}

TEST(PressMessages, UnknownWallOptionReportsAndWaits) {
  bent_channel(8, 4, 3);
  obstacle_block();
  random_fluxes(9);
  i_WALL_PRESS = 7;
  NN_press_max = 20;
  const auto pauses = pause_count();
  testing::internal::CaptureStdout();
  press_dyn(2);
  const std::string out = testing::internal::GetCapturedStdout();
  // Once per pressure step, however many faces and passes meet it.
  EXPECT_GT(press_last_passes(), 1);
  EXPECT_EQ(count(out, "i_WALL_PRESS selection error in press !!!!!!"), 1) << out;
  EXPECT_EQ(pause_count(), pauses + 1);
}

// A divergence that is not a number fails the test of the passes: one line
// for the step with the number of such cells, and no further pass.
TEST(PressMessages, NanDivergenceIsCountedAndEndsThePasses) {
  bent_channel(8, 4, 3);
  random_fluxes(11);
  funew(4, 2, 1) = std::numeric_limits<double>::quiet_NaN();  // the u-face between cells 3 and 4
  testing::internal::CaptureStdout();
  press_dyn(2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(press_last_passes(), 1);
  EXPECT_EQ(count(out, " divergence nan in press, cells = 2"), 1) << out;
}

TEST(PressMessagesDeathTest, NanDivergenceStopsUnderDebugStop) {
  for (int form = 0; form <= 1; ++form) {
    bent_channel(8, 4, 3);
    random_fluxes(11);
    i_debug_stop = 1;
    funew(4, 2, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EXIT(form == 0 ? press_dyn(2) : press(2), ::testing::ExitedWithCode(1), "") << form;
  }
}

// Re-wetting in the coupled step: a wet cell between dry columns whose
// neighbours all border dry cells has no mean to take, even with a
// threshold of 0 or below, and keeps its surface.
TEST(PressCoupled, RewettingWithoutQualifyingNeighbourKeepsTheSurface) {
  for (const double threshold : {0.0, -1.0, 0.5}) {
    channel(9, 5, 3, rect(1.0, 1.0), [](double, double) { return 0.0; }, [](double, double) { return 1.0; });
    i_PRESS_Hincl = 1;
    i_WAD = 1;
    T_Start_Surf = 1e9;  // surface frozen: only the wetting block moves it
    r_wet_n = threshold;
    for (int j = L_dry.lo(1); j <= L_dry.hi(1); ++j) {
      L_dry(4, j) = 1;
      L_dry(6, j) = 1;
    }
    const double z0 = zpc(5, 2);
    testing::internal::CaptureStdout();
    press(2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(zpc(5, 2), z0) << threshold;
    EXPECT_EQ(out.find("zpc 2 nan"), std::string::npos) << out;
  }
}

// Re-wetting in the coupled step beside a passage under a deck: the
// passage's level is the top of its open cells, not a free surface, so it
// neither sets the mean a front cell takes nor gives or takes water for it.
// Counted as a neighbour it pulled the front cell towards the deck's
// underside and moved its own level, which the passage's grid then put
// back: water made or lost at every step, and on a trapezoidal reach with a
// deck given by heights the second step blew up.
TEST(PressCoupled, RewettingLeavesAPassageBesideTheFrontAlone) {
  for (const bool by_obstacle : {false, true}) {
    channel(9, 5, 3, rect(1.0, 1.0), [](double, double) { return 0.0; }, [](double, double) { return 1.0; });
    i_PRESS_Hincl = 1;
    i_WAD = 1;
    T_Start_Surf = 1e9;  // surface frozen: only the wetting block moves it
    r_wet_n = 0.5;
    for (int j = L_dry.lo(1); j <= L_dry.hi(1); ++j) L_dry(4, j) = 1;
    // Column (6, 2) beside the front cell (5, 2): closed at its top layer,
    // its open cells reaching 0.8.
    (by_obstacle ? L_ob : icb_fx)(6, 2, nl) = 1;
    LCB(6, 2, nl) = 1;
    ptest::sync_flcb();
    zpc(6, 2) = 0.8;
    press(2);
    EXPECT_EQ(zpc(6, 2), 0.8) << by_obstacle;
    EXPECT_EQ(zpc(5, 2), 1.0) << by_obstacle;
  }
}

TEST(PressMessages, NanSurfaceFluxIsReportedAndReplaced) {
  bent_channel(8, 4, 3);
  random_fluxes(11);
  NN_press_max = 0;
  Uflx_up(4, 2, nl) = std::numeric_limits<double>::quiet_NaN();
  testing::internal::CaptureStdout();
  press_dyn(2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" qw1 nan 3 2 3"), std::string::npos) << out;
  EXPECT_NE(out.find(" qw1 nan 4 2 3"), std::string::npos) << out;
  EXPECT_EQ(Wflx_wp(3, 2, nz), Wflx_wp(3, 2, nl));
}

TEST(PressMessagesDeathTest, NanSurfaceFluxStopsUnderDebugStop) {
  bent_channel(8, 4, 3);
  random_fluxes(11);
  NN_press_max = 0;
  i_debug_stop = 1;
  Uflx_up(4, 2, nl) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EXIT(press_dyn(2), ::testing::ExitedWithCode(1), "");
}

// The surface step run by the team of the pressure passes gives, bit for
// bit, what the pressure step and the surface step give in turn on one
// thread, for each surface form, open and periodic ends, on one thread and
// on three (a grid large enough to go to the threads; an uneven surface with
// surface tension and an obstacle block, so every part of the step works).
TEST(PressDynSurface, OneTeamGivesTheStepsInTurnBitForBit) {
  struct Case {
    SurfaceStep step;
    int rep;
  };
  const Case cases[] = {{SurfaceStep::iterated, 0}, {SurfaceStep::iterated, 1}, {SurfaceStep::one_pass, 0},
                        {SurfaceStep::frozen, 0}};
  auto state = [] {
    std::vector<std::vector<double>> s;
    for (const auto* a : {&Uflx_up, &Vflx_vp, &Wflx_wp, &DP_c, &ZP1, &fuold})
      s.emplace_back(a->data(), a->data() + a->size());
    for (const auto* a : {&zpc, &zs_g}) s.emplace_back(a->data(), a->data() + a->size());
    return s;
  };
  auto set_up = [](int rep) {
    bent_channel(26, 8, 10);
    i_REP = rep;
    sten = 0.0728;
    obstacle_block();
    random_fluxes(5);
  };
  test::Restore keep;
  keep.setting(omp_get_max_threads, omp_set_num_threads);
  for (const Case& c : cases) {
    set_up(c.rep);
    omp_set_num_threads(1);
    press_dyn(2);
    if (c.step == SurfaceStep::iterated) surf_hsmac_gf(2);
    if (c.step == SurfaceStep::one_pass) surf_hsmac_gf_1p(2);
    if (c.step == SurfaceStep::frozen) surf_freeze();
    const auto in_turn = state();
    for (int n : {1, 3}) {
      set_up(c.rep);
      omp_set_num_threads(n);
      press_dyn(2, c.step);
      const auto one_team = state();
      ASSERT_EQ(one_team.size(), in_turn.size());
      for (std::size_t m = 0; m < in_turn.size(); ++m)
        EXPECT_EQ(0, std::memcmp(one_team[m].data(), in_turn[m].data(), in_turn[m].size() * sizeof(double)))
            << "field " << m << ", surface form " << int(c.step) << ", ends " << c.rep << ", threads " << n;
    }
  }
}

// Driving slope of a slope-controlled periodic channel.
TEST(SlopeSource, OnlyUnderSlopeControl) {
  channel(6, 4, 2, rect(2.0, 1.0), [](double, double) { return 0.0; }, [](double, double) { return 1.0; });
  Array3<double> fu("fu", standard_box()), fv("fv", standard_box());
  delta_SI = 0.002;
  for (int rep : {0, 1})
    for (int gh : {1, 2}) {
      i_REP = rep;
      i_gh_PBC = gh;
      fu.fill(5.0);
      fv.fill(5.0);
      SLOPE_SRC(fu.view(), fv.view());
      const double want = (rep == 1 && gh == 1) ? 9.81 * 0.002 * 0.5 : 0.0;  // |grad xi| = 1/dx
      EXPECT_NEAR(fu(3, 2, 1), want, 1e-15) << rep << gh;
      EXPECT_EQ(fv(3, 2, 1), 0.0);
    }
}

}  // namespace
}  // namespace fluvia
