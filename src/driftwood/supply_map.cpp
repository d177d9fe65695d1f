/*
 * Builds LDR, the number of logs per cell at a supply event, either copied from a grid attribute
 * or drawn at random. The inner cells are filled first, then the ghost columns, then the ghost
 * rows. That order matters because the row copies run over i = -2 .. nx + 2 and so carry the ghost
 * columns into the corners.
 */
#include "driftwood/supply_map.hpp"

#include <cstdint>
#include <vector>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "common/runtime.hpp"
#include "driftwood/wood.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"

namespace fluvia {

void LDR_set() {
  LDR.fill(0);

  if (i_DRI_set_area == 0) {
    for (int j = 1; j <= ny - 1; ++j)
      for (int i = 1; i <= nx - 1; ++i) LDR(i, j) = DriftWood(i, j);
  } else if (i_DRI_set_area == 1) {
    // Candidate cells, row by row, and the draws that fall on each.
    const int cap = (nx - 1) * (ny - 1) > 0 ? (nx - 1) * (ny - 1) : 0;
    std::vector<int> ic(std::size_t(cap), 0), jc(std::size_t(cap), 0), hits(std::size_t(cap), 0);
    int n = 0;
    for (int j = 1; j <= ny - 1; ++j)
      for (int i = 1; i <= nx - 1; ++i) {
        if (Driftwood_supply_cell(i, j) != 1 || LCB(i, j, nl) != 0 || Pump(i, j) != 0) continue;
        ic[std::size_t(n)] = i;
        jc[std::size_t(n)] = j;
        ++n;
      }
    for (int l = 1; l <= i_DRI_ini_number; ++l) {
      const double r = random_uniform();
      if (n == 0) continue;  // the draw is still made
      // With n = 4 and r = 0.6, int(2.4) = 2 picks the third candidate; the clamp below keeps a
      // product that reaches n inside the list.
      int m = int(r * n);
      if (m > n - 1) m = n - 1;
      hits[std::size_t(m)] += 1;
    }
    for (int m = 0; m < n; ++m) LDR(ic[std::size_t(m)], jc[std::size_t(m)]) = hits[std::size_t(m)];
  } else {
    fatal_stop("i_DRI_set_area selection error in LDR_set !!!!");
  }

  // Ghost columns in i.
  if (i_REP == 1) PBCx3Di(LDR.view(), -2, nx + 2, 1, ny - 1, 1, 1, "C");

  // Ghost rows in j.
  if (j_REP == 0) {
    if (j_SBCr == 1) {
      for (int m = 1; m <= 4; ++m)
        for (int i = -2; i <= nx + 2; ++i) LDR(i, 1 - m) = LDR(i, m);
    } else if (j_SBCr != 0) {
      print_line("j_SBCr value error in GRIDINI !!!!!!");
      pause_enter();
    }
    if (j_SBCl == 1) {
      // Row ny takes row ny - 1 and row ny + 2 takes row ny - 3. Three rows are filled here
      // against four on the other side, because the rows span -3 .. ny + 2.
      for (int m = 1; m <= 3; ++m)
        for (int i = -2; i <= nx + 2; ++i) LDR(i, ny - 1 + m) = LDR(i, ny - m);
    } else if (j_SBCl != 0) {
      print_line("j_SBCl value error in GRIDINI !!!!!!");
      pause_enter();
    }
  } else if (j_REP == 1) {
    PBCy3Di(LDR.view(), -2, nx + 2, -3, ny + 2, 1, 1, "C");
  } else {
    print_line("j_REP value error !!! !!!");
    pause_enter();
  }
}

}  // namespace fluvia
