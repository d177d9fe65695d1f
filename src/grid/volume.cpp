#include "grid/volume.hpp"

#include <cmath>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "grid/grid_move.hpp"
#include "grid/surface_nodes.hpp"

namespace fluvia {

void VOLUME(std::int64_t KT, std::int32_t flag, double /*Q*/) {
  const auto L = LCB.view();
  const auto R = rgd_c.view();
  double V = 0.0;
  // Layers below a held split node do not move (their volume is left out);
  // under a deck given by heights the split node follows the surface once
  // it is down at the underside, so those columns count whole. The open
  // cells of a passage under a deck by layer counts are water of the reach
  // whose volume a moving bed changes (the water it displaces goes to the
  // surface beside the passage): they count (Vp), but the restore scales
  // only the layers above the split nodes, so it makes up the whole
  // difference there.
  double Vp = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (under_layer_deck(i, j)) {
        for (int k = 1; k <= nl; ++k)
          if (L(i, j, k) == 0) Vp += R(i, j, k);
        continue;
      }
      const int k0 = (kst_c(i, j) > 0 && deck_by_heights(i, j)) ? 1 : split_level(kst_c(i, j)) + 1;
      for (int k = k0; k <= nl; ++k)
        if (L(i, j, k) == 0) V += R(i, j, k);
    }

  if (KT == 1) VOL_ini = V + Vp;
  if (flag != 1) return;

  // Scaling by an infinite or undefined factor would destroy the grid.
  if (!(V > 0.0) || !std::isfinite(V) || !(VOL_ini > 0.0) || !std::isfinite(VOL_ini)) {
    print_line("VOLUME: fluid volume", V, "reference", VOL_ini, "not usable, no restore");
    return;
  }

  const double target = VOL_ini - Vp;  // what the scaled layers must hold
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
      for (int k = s + 1; k <= nz; ++k) Z(i, j, k) = zbase + (Z(i, j, k) - zbase) * target / V;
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
