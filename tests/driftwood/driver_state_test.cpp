// Driftwood storage: sphere capacity by log model, allocation and reset.
#include <gtest/gtest.h>

#include "common/restore.hpp"
#include "drift_fixture.hpp"

namespace fluvia {
namespace {

// The capacity is read from global settings, so each case sets all five inputs before asking for
// it and nothing carries over from the case before.
TEST(DriftState, SphereCapacityByLogModel) {
  struct Case {
    std::int32_t drift, insp, mnsp;
    double len, diam;
    std::int32_t cap;
  };
  // With i_DRIFT 3 and i_nsp 0 the capacity is m_nsp, with a negative value giving 0. With i_nsp 1
  // the expected number is dn_len / dn_diam but at least 100: 30 / 0.1 gives 300, while 4 / 0.4 is
  // only 10 and so gives 100, as does a zero diameter.
  const Case cases[] = {
      {0, 0, 8, 4.0, 0.4, 0},     {2, 0, 8, 4.0, 0.4, 0},    {3, 0, 8, 4.0, 0.4, 8},
      {3, 1, 8, 4.0, 0.4, 100},   {3, 2, 8, 4.0, 0.4, 100},  {3, 0, -3, 4.0, 0.4, 0},
      {4, 0, 12, 4.0, 0.4, 12},   {4, 1, 5, 4.0, 0.4, 5},    {3, 1, 0, 30.0, 0.1, 300},
      {3, 1, 0, 4.0, 0.0, 100},
  };
  for (const Case& c : cases) {
    i_DRIFT = c.drift;
    i_nsp = c.insp;
    m_nsp = c.mnsp;
    dn_len = c.len;
    dn_diam = c.diam;
    EXPECT_EQ(drift3d_capacity(), c.cap) << c.drift << " " << c.insp << " " << c.mnsp;
  }
}

TEST(DriftState, AllocationSizesEveryRecordAndResetEmptiesTheState) {
  // Both the mode loop and alloc_chains overwrite the global i_DRIFT.
  const test::Restore keep(i_DRIFT);
  dtest::make_channel({});
  Array3<double>* const full[] = {&rw_us, &rw_u, &rw_v, &rw_w, &Fdri_up, &Fdri_vp, &Fdri_wp,
                                  &dUdt_up, &dVdt_vp, &dWdt_wp, &Gdrift, &drift_obst, &Gfence};
  // As at the start of a run.
  for (Array3<double>* a : full) *a = Array3<double>{};
  // These arrays are globals, so storage left by an earlier test in the same process would make
  // the mode 0 pass fail.
  LCB_dri = Array3<std::int32_t>{};
  for (Array2<std::int32_t>* a : {&LDR, &LDR_pend, &LDR_exist}) *a = Array2<std::int32_t>{};
  // Without driftwood neither the log table nor any array of the logs takes
  // memory; with it (any mode above 0) they are sized for the grid.
  for (const int mode : {0, 1, 3}) {
    SCOPED_TRACE(mode);
    i_DRIFT = mode;
    drift3d_alloc();
    const bool on = mode > 0;
    EXPECT_EQ(wood.size(), on ? max_drift : 0);
    // Box and allocation form one condition, which must hold with driftwood on and fail with it
    // off.
    for (const auto* a : {&LDR_pend, &LDR_exist, &LDR})
      EXPECT_EQ(a->box() == plan_flag_box() && a->allocated(), on) << a->name();
    EXPECT_EQ(LCB_dri.box() == flag_box() && LCB_dri.allocated(), on);
    for (const auto* a : full) EXPECT_EQ(a->box() == standard_box() && a->allocated(), on) << a->name();
  }

  dtest::alloc_chains(8);
  EXPECT_EQ(wood(1).i_out_dom.capacity(), 8);
  EXPECT_EQ(wood(3000).v_lambda.capacity(), 8);
  n_dri = 17;
  n_dri_supply = 4;
  // Opposite corners of the plan box, ghost cells included, so a reset of the interior cells alone
  // would be noticed.
  LDR(-2, -3) = 5;
  LDR(nx + 2, ny + 2) = 5;
  LCB_dri(0, 0, -2) = 1;
  rw_us(-1, -1, 0) = 2.0;
  Fdri_vp(3, 3, 3) = 1.0;
  dUdt_up(nx + 1, ny + 1, nl + 2) = 1.0;
  drift3d_reset();
  EXPECT_EQ(n_dri, 0);
  EXPECT_EQ(n_dri_supply, 0);
  EXPECT_EQ(LDR(-2, -3), 0);
  EXPECT_EQ(LDR(nx + 2, ny + 2), 0);
  EXPECT_EQ(LCB_dri(0, 0, -2), 0);
  EXPECT_EQ(rw_us(-1, -1, 0), 0.0);
  EXPECT_EQ(Fdri_vp(3, 3, 3), 0.0);
  EXPECT_EQ(dUdt_up(nx + 1, ny + 1, nl + 2), 0.0);
}

TEST(DriftState, RecordCopyCarriesEverySphere) {
  dtest::make_channel({});
  dtest::alloc_chains(5);
  wood_type& a = wood(4);
  a.nsp = 5;
  a.q3 = 0.5;
  // The three arrays get different values for the same sphere, so a mix-up between them shows.
  // Five spheres fill the capacity, which checks the last slot too.
  for (int s = 1; s <= 5; ++s) {
    a.xs(s) = s;
    a.kpt(s) = 10 + s;
    a.aux0_z(s) = -s;
  }
  // Taken before the copy, because the check needs the address the record had beforehand.
  const double* storage = wood(2).xs.data();
  wood_copy(wood(2), a);
  EXPECT_EQ(wood(2).xs.data(), storage);  // copied in place
  EXPECT_EQ(wood(2).nsp, 5);
  EXPECT_EQ(wood(2).q3, 0.5);
  for (int s = 1; s <= 5; ++s) {
    EXPECT_EQ(wood(2).xs(s), s);
    EXPECT_EQ(wood(2).kpt(s), 10 + s);
    EXPECT_EQ(wood(2).aux0_z(s), -s);
  }
}

}  // namespace
}  // namespace fluvia
