#include "inflow/kep_inlet.hpp"

#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/cell_centre.hpp"

namespace fluvia {

namespace {

// The profile of column j of the inflow row i = 1 (its cells k = 1..nl).
void profile_column(FrictionLaw law, int j) {
  const int i = 1;
  // First open layer of the column (nl + 1 when every cell is closed).
  int kb = 1;
  while (kb <= nl && LCB(i, j, kb) == 1) ++kb;

  // Speed along the first grid direction and half the cell height at the
  // centre of the first open cell.
  const double U = std::sqrt(g11_c(i, j, kb)) * std::fabs(0.5 * (U_up(i, j, kb) + U_up(i + 1, j, kb)));
  const double z = 0.5 / std::sqrt(gi33_c(i, j, kb));

  // A structure below the first open cell has the structures' Manning
  // coefficient.
  const double n = (LCB_art(i, j, kb - 1) != 0) ? AN_art : RMAN(i, j);
  const double us = ustar_layered(law, U, z, {ks(i, j), n});

  // Bottom of the first open cell and the depth above it.
  const double z0 = 0.25 * (ZP(i, j, kb) + ZP(i + 1, j, kb) + ZP(i, j + 1, kb) + ZP(i + 1, j + 1, kb));
  const double h = zpc(i, j) - z0;

  for (int k = 1; k <= nl; ++k) {
    if (LCB(i, j, k) == 1) {
      k_c(i, j, k) = 0.0;
      eps_c(i, j, k) = 0.0;
      rgdk_c(i, j, k) = 0.0;
      rgdeps_c(i, j, k) = 0.0;
      continue;
    }
    // The profile decays over the depth h above the bottom of the first
    // open cell. Where the surface has fallen to or below that bottom (a
    // bank column at the inflow that drains, its water surface under the
    // mean of its bed nodes), there is no depth to decay over: the profile
    // takes its limit for a vanishing depth, no turbulence, instead of the
    // growing exponential exp(2 d / |h|) of a negative depth.
    const double zc = cell_centre_z(ZP, i, j, k);
    const double decay = (h > 0.0) ? std::exp((2.0 * (zc - z0)) / (-h)) : 0.0;
    const double kt = (us * (4.78 * us)) * decay;
    const double ep = ((90000.0 * kt) * kt) / 100.0;
    k_c(i, j, k) = kt;
    eps_c(i, j, k) = ep;
    rgdk_c(i, j, k) = kt * rgd_c(i, j, k);
    rgdeps_c(i, j, k) = ep * rgd_c(i, j, k);
  }
}

// The upstream ghost cells of column j take its inflow cell, and its ghost
// layers above the surface its top layer, the ghosts included: copies
// within the column.
void ghost_column(int j) {
  for (Array3<double>* a : {&k_c, &eps_c, &rgdk_c, &rgdeps_c}) {
    Array3<double>& f = *a;
    for (int k = 1; k <= nl; ++k) {
      f(0, j, k) = f(1, j, k);
      f(-1, j, k) = f(1, j, k);
    }
    for (int ii = -1; ii <= 1; ++ii) {
      f(ii, j, nl + 1) = f(ii, j, nl);
      f(ii, j, nl + 2) = f(ii, j, nl);
    }
  }
}

}  // namespace

void kep_inlet() {
  const FrictionLaw law = bed_law();
  if (nj >= 1 && !known_law(law)) fatal_stop("!!!!! i_UFRI ERROR !!!!!");

  for (int j = 1; j <= nj; ++j) profile_column(law, j);

  Array3<double>* const fields[] = {&k_c, &eps_c, &rgdk_c, &rgdeps_c};

  if (j_REP == 1) {
    for (Array3<double>* a : fields) PBCy3D(a->view(), 1, 1, -1, ny + 1, 0, nl + 2, "nnC+");
  }

  for (int j = 1; j <= nj; ++j) ghost_column(j);
}

bool kep_inlet_by_columns() { return j_REP != 1 && known_law(bed_law()); }

void kep_inlet_columns_team() {
  const FrictionLaw law = bed_law();
  // The threads reach the loop at different times (the rows before it end
  // unevenly): each takes the next column when it is free, so that those
  // that end first form most of the profile.
#pragma omp for schedule(dynamic) nowait
  for (int j = 1; j <= nj; ++j) {
    profile_column(law, j);
    ghost_column(j);
  }
}

}  // namespace fluvia
