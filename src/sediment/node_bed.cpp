/*
 * Averages the cell bed onto the bottom level of ZP1, fills that level's ghost nodes and only then
 * copies it to zb_g, so both hold the same bed. The copy functions fill the same two arrays
 * straight from ZP, with no averaging or ghost fill.
 */
#include "sediment/node_bed.hpp"

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

void ZB_ZP1_ni() {
  const auto z1 = ZP1.level(1);
  const auto z = ZP.level(1);
  // Nodes that the averaging skips keep these values.
  for (int j = -1; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) z1(i, j) = z(i, j);

  const auto F = open_fx.level(1);
  const auto B = icb_fx.level(1);
  for (int j = 1; j <= ny - j_REP; ++j) {
    for (int i = 1; i <= nx - i_REP; ++i) {
      // Nonzero only when all four cells are blocked, which would leave den at zero; with a single
      // open cell the node takes that cell's bed.
      if (B(i, j) * B(i, j - 1) * B(i - 1, j) * B(i - 1, j - 1) != 0) continue;
      const double num = F(i, j) * zb(i, j) + F(i, j - 1) * zb(i, j - 1) + F(i - 1, j) * zb(i - 1, j) +
                         F(i - 1, j - 1) * zb(i - 1, j - 1);
      const double den = F(i, j) + F(i, j - 1) + F(i - 1, j) + F(i - 1, j - 1);
      z1(i, j) = num / den;
    }
  }

  if (i_REP == 0) {
    EBCx_ZP1_bed();
  } else if (i_REP == 1) {
    PBCx3D(z1, -1, nx + 1, -2, ny + 1, 1, 1, "ZnG+");
  } else {
    fatal_stop("i_REP error in ZB_ZP1_ni !!!!!");
  }
  if (j_REP == 0) {
    if (j_SBC == 1) SBCy3D(z1, -1, nx + 1, -2, ny + 1, 1, 1, "nG+");
  } else if (j_REP == 1) {
    PBCy3D(z1, -1, nx + 1, -2, ny + 1, 1, 1, "nnG+");
  } else {
    fatal_stop("j_REP error in ZB_ZP1_ni !!!!!");
  }

  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) zb_g(i, j) = z1(i, j);
}

void ZB_ZP1_copy_team() {
  const auto z1 = ZP1.level(1);
  const auto z = ZP.level(1);
  const auto zg = zb_g.view();
#pragma omp for schedule(static) nowait
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      z1(i, j) = z(i, j);
      zg(i, j) = z1(i, j);
    }
}

void ZB_ZP1_copy() { ZB_ZP1_copy_team(); }

}  // namespace fluvia
