#include "grid/surface_nodes.hpp"

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

bool passage_column(int i, int j) {
  if (LCB(i, j, nl) != 1) return false;
  for (int k = 1; k < nl; ++k)
    if (LCB(i, j, k) == 0) return true;
  return false;
}

namespace {

// Node row j of the surface level: the old surface first, then, for the
// rows between the banks, the mean of the cell rows on either side of it.
void surface_node_row(int j) {
  const auto Z = ZP.view();
  const auto Z1 = ZP1.view();
  const auto L = LCB.view();
  const auto F = FLCB.view();
  const auto D = L_dry.view();
  const auto zc = zpc.view();
  for (int i = -1; i <= nx + 1; ++i) Z1(i, j, nz) = Z(i, j, nz);
  if (j < 1 || j > ny - j_REP) return;
  int ja = j - 1, jb = j;
  if (j_REP == 0) {
    if (j == 1 && j_SBCr == 0) ja = 1;
    if (j == ny && j_SBCl == 0) jb = nj;
  }
  for (int i = 1; i <= nx - i_REP; ++i) {
    const int closed = L(i - 1, j - 1, nl) * L(i, j - 1, nl) * L(i - 1, j, nl) * L(i, j, nl);
    if (closed == 1) {
      if (i_WAD == 1 && D(i - 1, j - 1) * D(i, j - 1) * D(i - 1, j) * D(i, j) == 1)
        Z1(i, j, nz) = Z(i, j, 1) + 0.01 * H_min;
      continue;
    }
    const int ic[2] = {i - 1, i};
    const int jc[2] = {ja, jb};
    double s = 0.0, ws = 0.0;
    // With wetting and drying a dry column's surface is its film, not a
    // water level: the node follows the wet cells alone, also before the
    // cell flag has closed a column that has just fallen dry.
    for (int b = 0; b < 2; ++b)
      for (int a = 0; a < 2; ++a) {
        double w = F(ic[a], jc[b], nl);
        if (i_WAD == 1 && D(ic[a], jc[b]) != 0) w = 0.0;
        s += w != 0.0 ? w * zc(ic[a], jc[b]) : 0.0;
        ws += w;
      }
    if (ws == 0.0) {
      // No fluid cell on this side of the bank, or only dry ones around:
      // the node lies on its film. A wet column closed at the top with
      // open cells below (a passage under a deck) holds water under the
      // closure; the node keeps its level as when all four cells are
      // closed, else the passage would be squeezed to nothing at this
      // corner.
      if (i_WAD == 1 && closed == 0) {
        bool film = true;
        for (int b = 0; b < 2; ++b)
          for (int a = 0; a < 2; ++a)
            if (D(ic[a], jc[b]) == 0 && passage_column(ic[a], jc[b])) film = false;
        if (film) Z1(i, j, nz) = Z(i, j, 1) + 0.01 * H_min;
      }
      continue;
    }
    const double zn = s / ws;
    if (i_WAD == 1) {
      // A shore node whose bed stands above the wet cells' level lies on
      // its bed under the dry film: the water beside it keeps its level.
      const double f = Z(i, j, 1) + 0.01 * H_min;
      Z1(i, j, nz) = (zn >= f) ? zn : f;
    } else {
      Z1(i, j, nz) = zn;
    }
  }
}

}  // namespace

void ZP_ZPC_surf_rows_team() {
  // Each node row reads the surface, the flags and the old nodes only.
#pragma omp for schedule(static) nowait
  for (int j = -2; j <= ny + 1; ++j) surface_node_row(j);
}

void ZP_ZPC_surf_ghosts() {
  const auto plane = ZP1.level(nz);
  if (i_REP == 0) {
    EBCx_ZP1_surf();
  } else if (i_REP == 1) {
    PBCx3D(plane, -1, nx1, -2, ny1, 1, 1, "ZnG+");
  } else {
    print_line("i_REP value error in ZP_ZPC_surf !!!!!");
    pause_enter();
  }
  if (j_REP == 1) {
    PBCy3D(plane, -1, nx1, -2, ny1, 1, 1, "nnG+");
  } else if (j_REP == 0) {
    if (j_SBC == 1) SBCy3D(plane, -1, nx1, -2, ny1, 1, 1, "nG+");
  } else {
    print_line("j_REP value error in ZP_ZPC_surf !!!!!");
    pause_enter();
  }
}

void ZP_ZPC_surf() {
  // One level of nodes: it runs on the calling thread, as waking the
  // threads would cost more than the loop.
  for (int j = -2; j <= ny + 1; ++j) surface_node_row(j);
  ZP_ZPC_surf_ghosts();
}

}  // namespace fluvia
