// Cell flags and split levels from the integer cell attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "grid/setup/gridini_kova.hpp"
#include "small_grid.hpp"

namespace fluvia {
namespace {

struct AttrCase {
  const char* what;
  int obst, under, veg;       // attributes of cell (2, 2)
  std::vector<int> closed;    // layers with icb_fx = LCB_art = 1
  std::vector<int> vegetated; // levels with VEG_c = 1
  int kst_c;                  // blocked bottom layers of the column
  int warnings;               // "kst>=iz" lines (one per corner node)
};

// nl = 5 throughout.
const AttrCase kAttrCases[] = {
    {"no obstacle, underpass ignored", 0, 2, 0, {}, {}, 0, 0},
    {"obstacle 3 over a 1-layer opening", 3, 1, 0, {2, 3}, {}, 3, 0},
    {"obstacle above nl, no opening", 7, 0, 0, {1, 2, 3, 4, 5}, {}, 0, 0},
    {"obstacle above nl over a 2-layer opening", 7, 2, 0, {3, 4, 5}, {}, 2, 0},
    {"opening as high as the obstacle", 3, 3, 0, {}, {}, 3, 0},
    {"opening above the obstacle", 3, 4, 0, {}, {}, 3, 0},
    {"full-depth obstacle over a full-depth opening", 5, 5, 0, {}, {}, 4, 4},
    {"vegetation 2", 0, 0, 2, {}, {1, 2}, 2, 0},
    {"vegetation over obstacle", 1, 0, 3, {1}, {1, 2, 3}, 3, 0},
    {"vegetation at nl", 1, 0, 5, {1}, {1, 2, 3, 4, 5}, 0, 0},
    // Vegetation above nl also marks the ghost levels above the top.
    {"vegetation above nl", 0, 0, 9, {}, {1, 2, 3, 4, 5, 6, 7}, 0, 0},
    {"negative attributes count as none", -2, -1, -3, {}, {}, 0, 0},
    {"obstacle over a negative opening", 3, -1, 0, {1, 2, 3}, {}, 3, 0},
};

class CellFlags : public ::testing::TestWithParam<AttrCase> {};

TEST_P(CellFlags, FromAttributes) {
  const AttrCase& c = GetParam();
  test::make_grid(5, 5, 5);
  obst(2, 2) = c.obst;
  UnderPass_Cell(2, 2) = c.under;
  Vegetation(2, 2) = c.veg;
  UnErodable(3, 1) = 1;

  testing::internal::CaptureStdout();
  const auto pauses = pause_count();
  gridini_flags_interior();
  gridini_flags_ghosts();
  gridini_split_levels();
  const std::string out = testing::internal::GetCapturedStdout();

  auto has = [](const std::vector<int>& v, int k) { return std::find(v.begin(), v.end(), k) != v.end(); };
  for (int k = -2; k <= nl + 2; ++k) {
    const bool ghost = k <= 0 || k > nl;
    EXPECT_EQ(icb_fx(2, 2, k), ghost || has(c.closed, k) ? 1 : 0) << c.what << " k=" << k;
    EXPECT_EQ(LCB_art(2, 2, k), !ghost && has(c.closed, k) ? 1 : 0) << c.what << " k=" << k;
    EXPECT_EQ(VEG_c(2, 2, k), has(c.vegetated, k) ? 1 : 0) << c.what << " k=" << k;
    // Neighbouring cells have no attributes.
    EXPECT_EQ(icb_fx(3, 2, k), ghost ? 1 : 0);
    EXPECT_EQ(VEG_c(1, 2, k), 0);
  }
  EXPECT_EQ(kst_c(2, 2), c.kst_c) << c.what;
  EXPECT_EQ(kst_c(3, 3), 0);
  // The four corner nodes of the cell split at its level, the others not.
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const bool corner = (i == 2 || i == 3) && (j == 2 || j == 3);
      EXPECT_EQ(kst(i, j), corner ? c.kst_c : 0) << c.what << " node " << i << "," << j;
    }
  EXPECT_EQ(test::count_lines(out, "kst>=iz"), c.warnings) << out;
  EXPECT_EQ(pause_count() - pauses, c.warnings);
  if (c.warnings > 0) {
    EXPECT_NE(out.find(" kst>=iz 2 2 5 5 0 0 0"), std::string::npos) << out;
  }
  EXPECT_EQ(LUE(3, 1), 1);
  // LCB leaves the step equal to icb_fx.
  for (int k = -2; k <= nl + 2; ++k)
    for (int j = -3; j <= ny + 2; ++j)
      for (int i = -2; i <= nx + 2; ++i) ASSERT_EQ(LCB(i, j, k), icb_fx(i, j, k));
}

INSTANTIATE_TEST_SUITE_P(Attributes, CellFlags, ::testing::ValuesIn(kAttrCases));

TEST(CellFlags, ClosedBanksAndEnds) {
  // Open ends copy the end cells; closed banks are closed over four rows on
  // the right and three on the left, also in the end ghost columns.
  test::make_grid(6, 4, 3);
  obst(1, 1) = 2;
  Vegetation(5, 3) = 1;
  UnErodable(1, 2) = 1;
  gridini_flags_interior();
  gridini_flags_ghosts();
  for (int k = 1; k <= nl; ++k) {
    for (int i = -2; i <= 0; ++i) {
      EXPECT_EQ(icb_fx(i, 1, k), icb_fx(1, 1, k));
      EXPECT_EQ(LCB_art(i, 1, k), LCB_art(1, 1, k));
    }
    for (int i = nx; i <= nx + 2; ++i) EXPECT_EQ(VEG_c(i, 3, k), VEG_c(5, 3, k));
  }
  for (int i = -2; i <= 0; ++i) EXPECT_EQ(LUE(i, 2), 1);
  for (int k = -2; k <= nl + 2; ++k)
    for (int i = -2; i <= nx + 2; ++i) {
      for (int j = -3; j <= 0; ++j) {
        EXPECT_EQ(icb_fx(i, j, k), 1);
        EXPECT_EQ(VEG_c(i, j, k) + LCB_art(i, j, k) + LUE(i, j), 0);
      }
      for (int j = ny; j <= ny + 2; ++j) EXPECT_EQ(icb_fx(i, j, k), 1);
    }

  // A closed domain closes the end ghost columns on every row and level.
  test::make_grid(6, 4, 3);
  i_CLOSED = 1;
  Vegetation(1, 2) = 3;
  gridini_flags_interior();
  gridini_flags_ghosts();
  for (int k = -2; k <= nl + 2; ++k)
    for (int j = -3; j <= ny + 2; ++j)
      for (int i : {-2, -1, 0, nx, nx + 1, nx + 2}) {
        EXPECT_EQ(icb_fx(i, j, k), 1);
        EXPECT_EQ(VEG_c(i, j, k), 0);
      }
}

}  // namespace
}  // namespace fluvia

namespace fluvia {
namespace {

// Ghost cells and ghost nodes of the flags and split levels beyond side
// walls, across a periodic channel and along one. nx = ny = 6, nl = 4;
// attributes: vegetation 2 in cell (2, 1), obstacle 1 in (3, 2), a
// non-erodible cell (1, 4), obstacle 3 over a 1-layer opening in (5, 5).
// Cell split levels: 2 at (2, 1), 1 at (3, 2), 3 at (5, 5).
struct Probe {
  const char* array;
  int i, j, k;
  int want;
};

struct GhostCase {
  const char* what;
  int irep, jrep, sr, sl;
  std::vector<Probe> probes;
};

int probe_value(const Probe& p) {
  const std::string a = p.array;
  if (a == "VEG_c") return VEG_c(p.i, p.j, p.k);
  if (a == "LCB_art") return LCB_art(p.i, p.j, p.k);
  if (a == "icb_fx") return icb_fx(p.i, p.j, p.k);
  if (a == "LUE") return LUE(p.i, p.j);
  if (a == "kst_c") return kst_c(p.i, p.j);
  return kst(p.i, p.j);
}

const GhostCase kGhostCases[] = {
    {"side walls on both banks",
     0, 0, 1, 1,
     {{"VEG_c", 2, 0, 1, 1},    {"VEG_c", 2, 0, 3, 0},   {"VEG_c", 2, -3, 1, 0},
      {"LCB_art", 3, -1, 1, 1}, {"icb_fx", 3, -1, 2, 0}, {"LUE", 1, -3, 0, 1},
      {"LCB_art", 5, 6, 2, 1},  {"icb_fx", 5, 8, 2, 0},  {"LCB_art", 7, 6, 3, 1},
      {"kst_c", 2, 0, 0, 2},    {"kst_c", 3, -1, 0, 1},  {"kst_c", 5, 6, 0, 3},
      {"kst_c", 5, 7, 0, 0},    {"kst", 3, 0, 0, 2},     {"kst", 3, -1, 0, 1},
      {"kst", 5, 7, 0, 3},      {"kst", 7, 7, 0, 3}}},
    {"periodic across the channel",
     0, 1, 0, 0,
     {{"VEG_c", 2, 6, 1, 1},    {"VEG_c", 2, 0, 1, 0},   {"LCB_art", 5, 0, 2, 1},
      {"icb_fx", 5, -3, 2, 0},  {"LUE", 1, -1, 0, 1},    {"kst_c", 5, 0, 0, 3},
      {"kst_c", 2, 6, 0, 2},    {"kst", 5, 1, 0, 3},     {"kst", 2, 6, 0, 2},
      {"kst", 5, 6, 0, 3}}},
    {"periodic along the channel, closed banks",
     1, 0, 0, 0,
     {{"VEG_c", 7, 1, 1, 1},    {"VEG_c", 0, 1, 1, 0},   {"LCB_art", 0, 5, 2, 1},
      {"LUE", 6, 4, 0, 1},      {"kst_c", 0, 5, 0, 3},   {"kst_c", 7, 1, 0, 2},
      {"kst", 1, 5, 0, 3},      {"kst", 6, 5, 0, 3},     {"kst", 0, 5, 0, 3},
      {"icb_fx", 0, -1, 2, 1},  {"VEG_c", 7, 0, 1, 0},   {"kst", 1, 0, 0, 0},
      {"kst", 1, 7, 0, 0}}},
};

class FlagGhosts : public ::testing::TestWithParam<GhostCase> {};

TEST_P(FlagGhosts, MirroredAndPeriodic) {
  const GhostCase& c = GetParam();
  test::make_grid(6, 6, 4);
  i_REP = c.irep;
  j_REP = c.jrep;
  j_SBCr = c.sr;
  j_SBCl = c.sl;
  j_SBC = std::max(c.sr, c.sl);
  Vegetation(2, 1) = 2;
  obst(3, 2) = 1;
  UnErodable(1, 4) = 1;
  obst(5, 5) = 3;
  UnderPass_Cell(5, 5) = 1;
  const auto pauses = pause_count();
  gridini_flags_interior();
  gridini_flags_ghosts();
  gridini_split_levels();
  EXPECT_EQ(pause_count(), pauses);
  for (const Probe& p : c.probes)
    EXPECT_EQ(probe_value(p), p.want) << c.what << ": " << p.array << "(" << p.i << "," << p.j << "," << p.k << ")";
}

INSTANTIATE_TEST_SUITE_P(Banks, FlagGhosts, ::testing::ValuesIn(kGhostCases));

}  // namespace
}  // namespace fluvia
