/*
 * Stops the run at start-up when a setting lies outside the range the model accepts. The checks
 * change nothing and each stops at its first bad value, so several errors surface one run at a
 * time. Three need only the case input; the layer check needs the grid attributes too and so runs
 * after the grid is read.
 */
#include "app/model_checks.hpp"

#include "app/stop_line.hpp"
#include "fields/conditions.hpp"
#include "fields/grid_input.hpp"

namespace fluvia {

void check_turbulence_options() {
  if (!(i_Non_L >= 1 && i_Non_L <= 3)) stop_line("i_Non_L must be 1, 2 or 3 : i_Non_L =", i_Non_L);
  if (!(i_AHK == 0 || i_AHK == 1)) stop_line("i_AHK must be 0 or 1 : i_AHK =", i_AHK);
  if (!(i_WALLSLIP == 0 || i_WALLSLIP == 1)) stop_line("i_WALLSLIP must be 0 or 1 : i_WALLSLIP =", i_WALLSLIP);
}

void check_sediment_inputs() {
  if (m_bed != 1) return;
  // Written so that a NaN fails every test.
  if (!(TH_REP_deg > 0.0 && TH_REP_deg < 90.0))
    stop_line("TH_REP_deg must lie between 0 and 90 degrees when m_bed = 1 : TH_REP_deg =", TH_REP_deg);
  if (!(DM0 > 0.0)) stop_line("DM0 must be a positive number when m_bed = 1 : DM0 =", DM0);
  if (!(RHO_S > 1000.0))
    stop_line("RHO_S must exceed the water density 1000 when m_bed = 1 : RHO_S =", RHO_S);
  if (!(PORO >= 0.0 && PORO < 1.0)) stop_line("PORO must lie in [0, 1) when m_bed = 1 : PORO =", PORO);
}

void check_wet_dry_options() {
  if (!(i_WAD == 0 || i_WAD == 1 || i_WAD == 100)) stop_line("i_WAD must be 0, 1 or 100 : i_WAD =", i_WAD);
  if (i_REP == 1 && i_CLOSED != 1 && !(i_gh_PBC == 1 || i_gh_PBC == 2))
    stop_line("i_gh_PBC must be 1 or 2 in a periodic channel : i_gh_PBC =", i_gh_PBC);
}

void check_layer_attributes() {
  const auto O = obst.view();
  const auto U = UnderPass_Cell.view();
  // For example, with i_layer = 3 an obstacle cell passes with 2 open layers and stops with 3;
  // cells without an obstacle are not tested.
  for (int j = O.lo(1); j <= O.hi(1); ++j)
    for (int i = O.lo(0); i <= O.hi(0); ++i)
      if (O(i, j) > 0 && U(i, j) >= i_layer)
        stop_line("UnderPass_Cell =", U(i, j), "at cell (i, j) =", i, j, "under Obstacle =", O(i, j),
                  "does not fit the layers: it must be less than i_layer =", i_layer);
}

}  // namespace fluvia
