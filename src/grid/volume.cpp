#include "grid/volume.hpp"

#include <cmath>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/grid_move.hpp"

namespace fluvia {

void VOLUME(std::int64_t KT, std::int32_t flag, double /*Q*/) {
  const auto L = LCB.view();
  const auto R = rgd_c.view();
  // The water is every fluid cell of a column, those below a held split
  // node included: a bed that moves under the node (a passage under a deck,
  // vegetation, a block top) changes their volume, and the water they gain
  // the surface above gave up. Only the layers above the held node stretch,
  // so the restore moves the water by their share (V_up).
  double V = 0.0, V_up = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      const int k0 = split_level(kst_c(i, j)) + 1;
      for (int k = 1; k <= nl; ++k)
        if (L(i, j, k) == 0) {
          V += R(i, j, k);
          if (k >= k0) V_up += R(i, j, k);
        }
    }

  if (KT == 1) VOL_ini = V;
  if (flag != 1) return;

  // Scaling by an infinite or undefined factor would destroy the grid.
  if (!(V_up > 0.0) || !std::isfinite(V) || !(VOL_ini > 0.0) || !std::isfinite(VOL_ini)) {
    print_line("VOLUME: fluid volume", V, "reference", VOL_ini, "not usable, no restore");
    return;
  }
  // The stretch of the upper layers that returns the water to the recorded
  // volume (VOL_ini / V where no column is split).
  const double f = (V == V_up) ? VOL_ini / V : (V_up + (VOL_ini - V)) / V_up;
  if (!(f > 0.0)) {
    print_line("VOLUME: fluid volume", V, "reference", VOL_ini, "not usable, no restore");
    return;
  }

  const auto Z = ZP.view();
  // The surface nodes before the restore: the levels take up their change.
  static Array2<double> zs_before;
  const Box<2> pb = plan_column_box();
  if (!zs_before.allocated() || !(zs_before.box() == pb)) zs_before.allocate("zs_before", pb);
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs_before(i, j) = Z(i, j, nz);
  for (int j = 1; j <= ny - j_REP; ++j)
    for (int i = 1; i <= nx - i_REP; ++i) {
      const int closed = L(i - 1, j - 1, nl) + L(i, j - 1, nl) + L(i - 1, j, nl) + L(i, j, nl);
      if (closed > 3) continue;
      const int s = split_level(kst(i, j));
      const double zbase = Z(i, j, s + 1);
      for (int k = s + 1; k <= nz; ++k) Z(i, j, k) = zbase + (Z(i, j, k) - zbase) * f;
    }

  if (i_REP == 0) {
    EBCx_ZP();
  } else if (i_REP == 1) {
    PBCx3D(ZP, -1, nx1, -2, ny1, 0, nz1, "ZnG+");
  } else {
    print_line("i_REP value error in VOLUME !!!");
    pause_enter();
  }
  if (j_REP == 1) {
    PBCy3D(ZP, -1, nx1, -2, ny1, 0, nz1, "nnG+");
  } else if (j_REP == 0) {
    if (j_SBC == 1) SBCy3D(ZP, -1, nx1, -2, ny1, 0, nz1, "nG+");
  } else {
    print_line("j_REP value error in VOLUME !!!");
    pause_enter();
  }

  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zs_g(i, j) = Z(i, j, nz);
  XPCENTER_lifted(zs_before);
}

}  // namespace fluvia
