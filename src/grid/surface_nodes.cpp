#include "grid/surface_nodes.hpp"

#include <algorithm>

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

// Plan area of cell (i, j) as a weight; a periodic ghost cell takes the
// area of the cell it stands for.
inline double cell_weight(int i, int j) {
  if (i_REP == 1) {
    if (i < 1) i += ni;
    if (i > ni) i -= ni;
  }
  if (j_REP == 1) {
    if (j < 1) j += nj;
    if (j > nj) j -= nj;
  }
  i = std::clamp(i, -1, nx + 1);
  j = std::clamp(j, -1, ny + 1);
  const double a = area2d(i, j);
  return a > 0.0 ? a : 1.0;
}

// Node row j of the surface level: the old surface first, then, for the
// rows between the banks, the mean of the cell rows on either side of it.
//
// With wetting and drying the node is the area-weighted mean of what its
// cells hold: a wet cell its level, a dry one its film (its depth) above
// the node's bed. Every cell then hands a quarter of its plan area times
// its surface to each of its corners, so the grid's volume, integrated over
// the cells, is the water the cell surfaces carry: a shore node lies between
// the water level and its bed, a node among dry cells on its film, and a
// column that re-wets lifts its corners only by the water it took. For the
// same reason the nodes of the end rows and of the bank rows take their
// interior cells alone: a ghost cell holds a boundary level, not water of
// the reach.
void surface_node_row(int j) {
  const auto Z = ZP.view();
  const auto Z1 = ZP1.view();
  const auto L = LCB.view();
  const auto F = FLCB.view();
  const auto D = L_dry.view();
  const auto zc = zpc.view();
  const auto b = zb.view();
  const bool wad = i_WAD == 1;
  // On a movable bed a column's node beds follow its cell bed only
  // approximately (at a bend they stand apart from it), so the nodes cannot
  // hold the cells' water exactly: there a node follows the wet levels
  // alone, with the ghost cells at the ends and walls, and a dry column
  // only puts its nodes on their film.
  const bool hold = wad && m_bed != 1;
  const double film = 0.01 * H_min;
  for (int i = -1; i <= nx + 1; ++i) Z1(i, j, nz) = Z(i, j, nz);
  if (j < 1 || j > ny - j_REP) return;
  int ja = j - 1, jb = j;
  if (j_REP == 0) {
    if (j == 1 && (j_SBCr == 0 || hold)) ja = 1;
    if (j == ny && (j_SBCl == 0 || hold)) jb = nj;
  }
  for (int i = 1; i <= nx - i_REP; ++i) {
    const int closed = L(i - 1, j - 1, nl) * L(i, j - 1, nl) * L(i - 1, j, nl) * L(i, j, nl);
    if (closed == 1 && !wad) continue;
    int ic[2] = {i - 1, i};
    if (hold && i_REP == 0) {
      if (i == 1) ic[0] = 1;
      if (i == nx) ic[1] = ni;
    }
    const int jc[2] = {ja, jb};
    if (wad && !hold) {
      if (closed == 1) {
        if (D(i - 1, j - 1) * D(i, j - 1) * D(i - 1, j) * D(i, j) == 1) Z1(i, j, nz) = Z(i, j, 1) + film;
        continue;
      }
      double s = 0.0, ws = 0.0;
      bool passage = false;
      for (int bb = 0; bb < 2; ++bb)
        for (int a = 0; a < 2; ++a) {
          const int ci = ic[a], cj = jc[bb];
          const double w = D(ci, cj) != 0 ? 0.0 : F(ci, cj, nl);
          s += w != 0.0 ? w * zc(ci, cj) : 0.0;
          ws += w;
          if (D(ci, cj) == 0 && passage_column(ci, cj)) passage = true;
        }
      if (ws == 0.0) {
        if (!passage) Z1(i, j, nz) = Z(i, j, 1) + film;
        continue;
      }
      const double zn = s / ws, f = Z(i, j, 1) + film;
      Z1(i, j, nz) = (zn >= f) ? zn : f;
      continue;
    }
    if (!wad) {
      double s = 0.0, ws = 0.0;
      for (int bb = 0; bb < 2; ++bb)
        for (int a = 0; a < 2; ++a) {
          const double w = F(ic[a], jc[bb], nl);
          s += w != 0.0 ? w * zc(ic[a], jc[bb]) : 0.0;
          ws += w;
        }
      if (ws == 0.0) continue;
      // A mean below the node's bed (an outlet ghost level drawn down to
      // the channel bottom, a bank node beside cells whose centres lie
      // lower) is no water level: the node stays on its film.
      const double zn = s / ws, f = Z(i, j, 1) + film;
      Z1(i, j, nz) = (zn >= f) ? zn : f;
      continue;
    }
    // Wet cells give their level, dry ones their depth. The dry flag
    // decides, not the cell flag: a column that has just fallen dry or
    // taken water again keeps its old cell flag until the end of the step.
    // A column closed at the top by an obstacle holds no free surface.
    double sw = 0.0, aw = 0.0, sd = 0.0, ad = 0.0;
    for (int bb = 0; bb < 2; ++bb)
      for (int a = 0; a < 2; ++a) {
        const int ci = ic[a], cj = jc[bb];
        if (icb_fx(ci, cj, nl) == 1 || L_ob(ci, cj, nl) == 1) continue;
        const double w = cell_weight(ci, cj);
        if (D(ci, cj) != 0) {
          sd += w * std::max(zc(ci, cj) - b(ci, cj), 0.0);
          ad += w;
        } else {
          sw += w * zc(ci, cj);
          aw += w;
        }
      }
    // A wet column closed at the top with open cells below (a passage under
    // a deck) holds water under the closure, up to the corner nodes: beside
    // it the node follows the wet levels alone, and with none it keeps its
    // level as when all four cells are closed, else the passage would be
    // squeezed at this corner.
    bool passage = false;
    for (int bb = 0; bb < 2; ++bb)
      for (int a = 0; a < 2; ++a)
        if (D(ic[a], jc[bb]) == 0 && passage_column(ic[a], jc[bb])) passage = true;
    if (passage) sd = ad = 0.0;
    if (aw == 0.0) {
      if (ad > 0.0 && (closed == 0 || D(i - 1, j - 1) * D(i, j - 1) * D(i - 1, j) * D(i, j) == 1))
        Z1(i, j, nz) = Z(i, j, 1) + std::max(sd / ad, film);
      continue;
    }
    const double zn = (sw + ad * Z(i, j, 1) + sd) / (aw + ad);
    // A wet cell that the next wetting-and-drying pass will dry may stand
    // below a corner's bed for a step: the node stays on its film.
    const double f = Z(i, j, 1) + film;
    Z1(i, j, nz) = (zn >= f) ? zn : f;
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
