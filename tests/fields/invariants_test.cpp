// The store's relation checks accept a consistent store and name the array
// and element of the first break.
#include "fields/invariants.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fields/conditions.hpp"
#include "fields/fields.hpp"

using namespace fluvia;

namespace {

// A consistent store on a 4 x 3 x 2 grid: one obstacle cell, one dry column,
// sloping metric with symmetric partners, vertical grid lines, roughness by
// Strickler's relation.
void consistent_store() {
  nx = 4;
  ny = 3;
  nl = 2;
  nz = 3;
  ni = 3;
  nj = 2;
  nx1 = 5;
  ny1 = 4;
  nz1 = 4;
  alloc_all();
  icb_fx(2, 1, 1) = 1;
  L_dry(3, 2) = 1;
  const Box<3> f = flag_box();
  for (int k = f.lo[2]; k <= f.hi[2]; ++k)
    for (int j = f.lo[1]; j <= f.hi[1]; ++j)
      for (int i = f.lo[0]; i <= f.hi[0]; ++i) {
        const bool in = i >= 1 && i <= ni && j >= 1 && j <= nj && k >= 1 && k <= nl;
        LCB(i, j, k) = in ? std::max(icb_fx(i, j, k), L_dry(i, j)) : 1;
        FLCB(i, j, k) = 1.0 - LCB(i, j, k);
        open_fx(i, j, k) = 1.0 - icb_fx(i, j, k);
      }
  const Box<3> s = standard_box();
  for (int k = s.lo[2]; k <= s.hi[2]; ++k)
    for (int j = s.lo[1]; j <= s.hi[1]; ++j)
      for (int i = s.lo[0]; i <= s.hi[0]; ++i) {
        g12_up(i, j, k) = g21_up(i, j, k) = 0.1 * i - 0.3 * j;
        gi13_c(i, j, k) = gi31_c(i, j, k) = -0.01 * k;
        gam123_c(i, j, k) = gam132_c(i, j, k) = 1e-3 * (i + j + k);
        RSGY(i, j, k) = RSYG(i, j, k) = 2.0 * i;
        Om12_uv(i, j, k) = 0.25 * j;
        Om23_vw(i, j, k) = 0.0;
      }
  const Box<3> c = column_box();
  for (int k = c.lo[2]; k <= c.hi[2]; ++k)
    for (int j = c.lo[1]; j <= c.hi[1]; ++j)
      for (int i = c.lo[0]; i <= c.hi[0]; ++i) {
        XP1(i, j, k) = XP(i, j, k) = 2.0 * i + 0.1 * j;
        YP1(i, j, k) = YP(i, j, k) = 1.5 * j;
        ZP(i, j, k) = 0.3 * k;
      }
  const Box<2> p = plan_box();
  for (int j = p.lo[1]; j <= p.hi[1]; ++j)
    for (int i = p.lo[0]; i <= p.hi[0]; ++i) {
      RMAN(i, j) = 0.02 + 0.001 * i;
      const double a = RMAN(i, j) / 0.0417;
      const double b = a * a;
      ks(i, j) = b * b * b;
    }
}

}  // namespace

TEST(Invariants, ConsistentStorePasses) {
  consistent_store();
  EXPECT_EQ(check_flag_values(), "");
  EXPECT_EQ(check_fluid_weight(), "");
  EXPECT_EQ(check_open_weight(), "");
  EXPECT_EQ(check_cell_mask(), "");
  EXPECT_EQ(check_metric_copies(), "");
  EXPECT_EQ(check_stress_symmetry(), "");
  EXPECT_EQ(check_always_zero(), "");
  EXPECT_EQ(check_vertical_grid_lines(), "");
  EXPECT_EQ(check_roughness_relation(), "");
}

TEST(Invariants, EachBreakIsFoundAndNamed) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::function<std::string()> check;
    const char* expect;  // text the report must contain
  };
  const Case cases[] = {
      {"flag 2", [] { L_ob(0, 0, 0) = 2; }, check_flag_values, "L_ob not 0 or 1 at 0 0 0"},
      {"plan flag -1", [] { LUE(1, 1) = -1; }, check_flag_values, "LUE"},
      {"weight", [] { FLCB(-2, -3, -2) = 0.5; }, check_fluid_weight, "FLCB at -2 -3 -2"},
      {"open weight", [] { open_fx(2, 1, 1) = 1.0; }, check_open_weight, "open_fx at 2 1 1"},
      {"dry column left open", [] { LCB(3, 2, 2) = 0; }, check_cell_mask, "LCB at 3 2 2"},
      {"obstacle left open", [] { LCB(2, 1, 1) = 0; }, check_cell_mask, "LCB at 2 1 1"},
      {"rotation diagonal", [] { Om22_c(1, 1, 1) = 1e-30; }, check_stress_symmetry, "zero_field"},
      {"always zero", [] { GMsrc_vp(2, 2, 2) = 1.0; }, check_always_zero, "zero_field not 0 at 2 2 2"},
      {"vanishing metric term", [] { DYIDZ_vp(0, 1, 0) = -1e-300; }, check_always_zero, "zero_field not 0 at 0 1 0"},
      {"leaning grid line", [] { XP(1, 1, 3) += 1e-9; }, check_vertical_grid_lines, "XP at 1 1 3"},
      {"roughness", [] { ks(2, 2) *= 1.001; }, [] { return check_roughness_relation(); }, "ks at 2 2"},
  };
  for (const Case& c : cases) {
    consistent_store();
    c.spoil();
    const std::string got = c.check();
    EXPECT_NE(got.find(c.expect), std::string::npos) << c.what << ": " << got;
  }
}

// The symmetric partners of the metric, of the Christoffel symbols, of the
// Reynolds stresses and of the strain rate, and the new grid's x and y,
// share their storage: a value
// written under either name is read under both, so a writer that forms only
// one member of a pair leaves the pair consistent.
TEST(Invariants, SharedPartnersCannotDrift) {
  const std::function<void()> writes[] = {
      [] { g21_up(5, 4, 4) = 7.0; },
      [] { gi31_c(-1, -1, 0) = 1.0; },
      [] { gam132_c(1, 1, 1) += 1e-12; },
      [] { g23_wp(0, 0, 3) = -2.0; },
      [] { gi32_vp(2, 1, 1) = 0.5; },
      [] { RSYG(0, 0, 1) = -1.0; },
      [] { S13_wu(1, 1, 1) = 2.0; },
      [] { XP1(0, -2, 0) = 0.0; },
  };
  for (const auto& w : writes) {
    consistent_store();
    w();
    EXPECT_EQ(check_metric_copies(), "");
    EXPECT_EQ(check_stress_symmetry(), "");
    EXPECT_EQ(check_vertical_grid_lines(), "");
  }
  EXPECT_EQ(&g21_up, &g12_up);
  EXPECT_EQ(&gam332_c, &gam323_c);
}
