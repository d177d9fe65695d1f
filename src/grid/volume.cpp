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
  double V = 0.0;
  // The restore moves only the nodes above the split nodes, so the open
  // layers below a split node are measured apart (Vlow): their volume
  // changes when the bed moves under them (a passage under a deck, plants)
  // or the split node at the top of vegetation moves with the water, and
  // the layers above make up that change. Under a deck given by heights the
  // split node follows the surface once it is down at the underside, so
  // those columns count whole.
  double Vlow = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      const int k0 = (kst_c(i, j) > 0 && deck_by_heights(i, j)) ? 1 : split_level(kst_c(i, j)) + 1;
      for (int k = k0; k <= nl; ++k)
        if (L(i, j, k) == 0) V += R(i, j, k);
      for (int k = 1; k < k0; ++k)
        if (L(i, j, k) == 0) Vlow += R(i, j, k);
    }

  static double Vlow_ini = 0.0;
  if (KT == 1) {
    VOL_ini = V;
    Vlow_ini = Vlow;
  }
  if (flag != 1) return;
  // The volume the layers above the split nodes must hold: VOL_ini itself
  // while the layers below keep theirs.
  const double target = VOL_ini + (Vlow_ini - Vlow);

  // Scaling by an infinite or undefined factor would destroy the grid.
  if (!(V > 0.0) || !std::isfinite(V) || !(target > 0.0) || !std::isfinite(target)) {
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
