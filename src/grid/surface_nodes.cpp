#include "grid/surface_nodes.hpp"

#include <algorithm>
#include <cmath>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "grid/grid_move.hpp"

namespace fluvia {

bool passage_column(int i, int j) {
  if (LCB(i, j, nl) != 1) return false;
  for (int k = 1; k < nl; ++k)
    if (LCB(i, j, k) == 0) return true;
  return false;
}

bool under_layer_deck(int i, int j) {
  if (icb_fx(i, j, nl) != 1) return false;
  for (int k = 1; k < nl; ++k)
    if (icb_fx(i, j, k) == 0) return true;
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

// Whether the column (i, j) round a node, a periodic ghost taken as the
// column it copies, is a deck given by heights over a bank whose kept level
// stands at or above the deck's underside. The heights are given for the
// columns of the reach alone: any other ghost is none.
bool deck_over_bank(int i, int j, double level) {
  if (i_REP == 1) {
    if (i < 1) i += ni;
    if (i > ni) i -= ni;
  }
  if (j_REP == 1) {
    if (j < 1) j += nj;
    if (j > nj) j -= nj;
  }
  if (i < 1 || i > ni || j < 1 || j > nj) return false;
  return deck_by_heights(i, j) && level >= Underpass_Top_Height(i, j);
}

// Whether the four cells round a node (ic x jc) are all columns split at the
// underside of a deck given by heights.
bool split_deck_corner(const int ic[2], const int jc[2]) {
  for (int bb = 0; bb < 2; ++bb)
    for (int a = 0; a < 2; ++a)
      if (!(kst_c(ic[a], jc[bb]) > 0 && deck_by_heights(ic[a], jc[bb]))) return false;
  return true;
}

// Node row j of the surface level: the old surface first, then, for the
// rows between the banks, the mean of what the cells around each node hold.
//
// A node is the plan-area-weighted mean of its cells: a wet cell gives its
// level, a dry cell its depth (its film) above the node's bed. Every cell
// then hands a quarter of its plan area times its surface to each of its
// corners, so the grid's volume, integrated over the cells, is the water
// the cell surfaces carry: a shore node lies between the water level and its
// bed, a node among dry cells on its film, and a column that re-wets lifts
// its corners only by the water it took. For the same reason
// the nodes of the end rows and of the bank rows take their interior cells
// alone: a ghost cell holds a boundary level, not water of the reach.
//
// A wet cell's level is taken over the mean of its corner beds: on a movable
// bed the node beds follow the cell beds only as their means, so a cell
// hands its corners its depth over the bed the grid has under it, not its
// level; on a fixed bed, where the cell bed is that mean, this is its level.
void surface_node_row(int j) {
  const auto Z = ZP.view();
  const auto Z1 = ZP1.view();
  // The bed the new grid is laid on (on a movable bed the bed update of the
  // step may have moved it since the nodes were last laid).
  const auto G = zb_g.view();
  const auto D = L_dry.view();
  const auto zc = zpc.view();
  const auto b = zb.view();
  const auto U = deck_underside_nodes();
  const double film = 0.01 * H_min;
  for (int i = -1; i <= nx + 1; ++i) Z1(i, j, nz) = Z(i, j, nz);
  if (j < 1 || j > ny - j_REP) return;
  int ja = j - 1, jb = j;
  if (j_REP == 0) {
    if (j == 1) ja = 1;
    if (j == ny) jb = nj;
  }
  for (int i = 1; i <= nx - i_REP; ++i) {
    int ic[2] = {i - 1, i};
    if (i_REP == 0) {
      if (i == 1) ic[0] = 1;
      if (i == nx) ic[1] = ni;
    }
    const int jc[2] = {ja, jb};
    // Wet cells give their level, the others their depth. The dry flag
    // decides, not the cell flag: a column that has just fallen dry or
    // taken water again keeps its old cell flag until the end of the step.
    double sw = 0.0, aw = 0.0, sd = 0.0, ad = 0.0, sc = 0.0, ac = 0.0, sb = 0.0, ab = 0.0;
    // A wet column closed at the top with open cells below (a passage under
    // a deck) holds water under the closure, up to the corner nodes: beside
    // it the node follows the levels of the open wet columns alone, and with
    // none it keeps its level, else the passage would be squeezed at this
    // corner (a pier's film would draw the node down onto the passage). A
    // deck over a bank that rises above its underside closes those columns
    // from bed to top with a kept level above the underside, which cannot
    // squeeze a passage: such a column keeps its say. Its corners are all
    // the water it shows, and were they to follow the open water beside the
    // deck alone, the grid would gain what that water rises by under a
    // quarter of its plan area at each such corner (0.16 % of the inflow as
    // a compound reach filled its floodplains upstream of a deck).
    bool passage = false;
    bool outside = false, layer_passage = false;
    for (int bb = 0; bb < 2; ++bb)
      for (int a = 0; a < 2; ++a) {
        const bool deck = under_layer_deck(ic[a], jc[bb]);
        outside = outside || !deck;
        layer_passage = layer_passage || (deck && D(ic[a], jc[bb]) == 0);
      }
    for (int bb = 0; bb < 2; ++bb)
      for (int a = 0; a < 2; ++a) {
        const int ci = ic[a], cj = jc[bb];
        const double w = cell_weight(ci, cj);
        // A column under a deck given by layer counts: a wet one (a
        // passage) holds what its open cells hold under the held split
        // node, not its corner nodes of the surface, and gives the nodes
        // nothing; the other cells around a node share it as they would at
        // the edge of the reach. A dry one holds its film, which its
        // corners must show like any dry cell's: it gives its depth where
        // the node has a cell outside the deck, and nothing where all four
        // lie under it (that node stays where it is, over the passages).
        // Were the dry cells at a node beside a passage dropped as well, a
        // dry bank cell next to it would have its corners lifted to the
        // level of the wet cell beside it, and the grid would gain water
        // with every rise of that level that no face carried (and lose it
        // as it falls).
        if (under_layer_deck(ci, cj) && (D(ci, cj) == 0 || !outside)) continue;
        if (D(ci, cj) != 0) {
          sd += w * std::max(zc(ci, cj) - b(ci, cj), 0.0);
          ad += w;
        } else if ((icb_fx(ci, cj, nl) == 1 || L_ob(ci, cj, nl) == 1) && passage_column(ci, cj)) {
          passage = true;
        } else {
          const double zg = 0.25 * (G(ci, cj) + G(ci + 1, cj) + G(ci, cj + 1) + G(ci + 1, cj + 1));
          const bool closed = icb_fx(ci, cj, nl) == 1 || L_ob(ci, cj, nl) == 1;
          // Beside a passage under a deck by layer counts a wet column
          // closed to the top by an obstacle (a pier) gives its kept level
          // no say: it may lie at its film, and the node, the top of the
          // passage's corner, would be drawn down onto the deck's underside.
          if (closed && layer_passage) continue;
          // A column closed from the start may have no level of its own yet
          // (the surface step lifts it to the film): it counts with the film.
          const double zo = closed ? std::max(zc(ci, cj), b(ci, cj) + film) : zc(ci, cj);
          const double zl = zo + (zg - b(ci, cj));
          const double v = w * zl;
          const double top =
              std::max(std::max(G(ci, cj), G(ci + 1, cj)), std::max(G(ci, cj + 1), G(ci + 1, cj + 1)));
          // A wet cell whose level comes down to the bed of one of its
          // corners (a shore cell on a falling level) hands its corners its
          // depth over their beds, as a dry one does, else its level would
          // stand under that corner's bed and the floor there would add
          // water. Between its level and its depth it passes by a share
          // that grows as the level nears its highest corner bed, over a
          // band of the cell's bed relief and H_min: the corners then move
          // smoothly, and each share hands the corners the cell's water
          // exactly. With wetting and drying the dry flag does this: a cell
          // whose level nears its highest corner bed falls dry. A closed
          // column passes so with the level it keeps: without wetting and
          // drying a draining column is closed when it falls dry, and its
          // corners must not jump from its depth to its level then.
          const double band = (top - zg) + H_min;
          const double t = i_WAD == 1 ? 0.0 : std::clamp((top + band - zl) / band, 0.0, 1.0);
          if (t > 0.0) {
            sd += t * w * std::max(zo - b(ci, cj), 0.0);
            ad += t * w;
            if (t < 1.0) {
              (closed ? sc : sw) += (1.0 - t) * v;
              (closed ? ac : aw) += (1.0 - t) * w;
            }
          } else if (closed) {
            // A column closed to the top by an obstacle keeps the level it
            // had when it closed, which it takes up again when it opens: it
            // counts with that level, which holds still meanwhile.
            sc += v;
            ac += w;
            // A deck over a bank whose kept level stands above the deck's
            // underside (see the passage rule below).
            if (deck_over_bank(ci, cj, zo)) {
              sb += v;
              ab += w;
            }
          } else {
            sw += v;
            aw += w;
          }
        }
      }
    if (passage) {
      sd = ad = 0.0;
      sc = sb;
      ac = ab;
    }
    sw += sc;
    aw += ac;
    if (aw == 0.0) {
      if (ad > 0.0) {
        Z1(i, j, nz) = G(i, j) + std::max(sd / ad, film);
      } else if (passage && !std::isnan(U(i, j)) && split_deck_corner(ic, jc)) {
        // Inside a deck given by heights, among passages split at the
        // underside alone: the node follows the surface nodes round it (one
        // step late), so that the columns' upper part comes down with the
        // water beside the deck and they open to their surface without a
        // jump. Their open cells end at the held underside, so this moves
        // no water. A corner of a passage that is not split (a bank toe
        // under the deck) keeps its level: the top of that passage's open
        // cells hangs on it.
        Z1(i, j, nz) = 0.25 * (Z(i - 1, j, nz) + Z(i + 1, j, nz) + Z(i, j - 1, nz) + Z(i, j + 1, nz));
      }
      continue;
    }
    const double zn = (sw + ad * G(i, j) + sd) / (aw + ad);
    // A wet cell that the next wetting-and-drying pass will dry may stand
    // below a corner's bed for a step: the node stays on its film.
    const double f = G(i, j) + film;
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
