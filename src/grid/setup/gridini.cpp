#include "grid/setup/gridini.hpp"

#include <algorithm>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"

namespace fluvia {

void GRIDINI() {
  const auto lcb = LCB.view();
  const auto fx = icb_fx.view();
  const auto lob = L_ob.view();
  const auto dry = L_dry.view();

  // Interior: closed when any of the three inputs closes the cell. Every
  // loop below fills one level from that level alone: levels go to the
  // threads.
#pragma omp parallel for schedule(static) if (grid_threads()) firstprivate(lcb, fx, lob, dry)
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        lcb(i, j, k) = std::max({fx(i, j, k), lob(i, j, k), dry(i, j)});

  // Ends in the first direction.
  if (i_REP == 0) {
#pragma omp parallel for schedule(static) if (grid_threads()) firstprivate(lcb)
    for (int k = -2; k <= nl + 2; ++k) {
      const bool ghost_level = k <= 0 || k >= nl + 1;
      for (int j = 1; j <= nj; ++j) {
        if (ghost_level)
          for (int i = -2; i <= nx + 2; ++i) lcb(i, j, k) = 1;
        if (i_CLOSED == 0)
          for (int i = -2; i <= 0; ++i) lcb(i, j, k) = lcb(1, j, k);
        // A closed cell two or three cells inside the upstream end closes the
        // cells between it and the end.
        if (lcb(2, j, k) == 1)
          for (int i = -2; i <= 1; ++i) lcb(i, j, k) = 1;
        if (lcb(3, j, k) == 1)
          for (int i = -2; i <= 2; ++i) lcb(i, j, k) = 1;
        if (i_CLOSED == 0)
          for (int i = nx; i <= nx + 2; ++i) lcb(i, j, k) = lcb(ni, j, k);
        if (lcb(ni - 1, j, k) == 1)
          for (int i = ni; i <= nx + 2; ++i) lcb(i, j, k) = 1;
        if (lcb(ni - 2, j, k) == 1)
          for (int i = ni - 1; i <= nx + 2; ++i) lcb(i, j, k) = 1;
      }
    }
  } else if (i_REP == 1) {
    PBCx3Di(lcb, -2, nx + 2, 1, nj, -2, nl + 2, "C");
  } else {
    print_line("i_REP value error in GRIDINI !!!!");
    pause_enter();
  }

  // Sides in the second direction, over the whole i range and every level,
  // so the corner ghost cells take the end values just set.
  if (j_REP == 0) {
    if (j_SBCr == 0) {
      for (int k = -2; k <= nl + 2; ++k)
        for (int j = -3; j <= 0; ++j)
          for (int i = -2; i <= nx + 2; ++i) lcb(i, j, k) = 1;
    } else if (j_SBCr == 1) {
      for (int k = -2; k <= nl + 2; ++k)
        for (int m = 1; m <= 4; ++m)
          for (int i = -2; i <= nx + 2; ++i) lcb(i, 1 - m, k) = lcb(i, m, k);
    } else {
      print_line("j_SBCr value error in GRIDINI !!!!!!");
      pause_enter();
    }
    if (j_SBCl == 0) {
      for (int k = -2; k <= nl + 2; ++k)
        for (int j = ny; j <= ny + 2; ++j)
          for (int i = -2; i <= nx + 2; ++i) lcb(i, j, k) = 1;
    } else if (j_SBCl == 1) {
      for (int k = -2; k <= nl + 2; ++k)
        for (int m = 1; m <= 3; ++m)
          for (int i = -2; i <= nx + 2; ++i) lcb(i, ny - 1 + m, k) = lcb(i, ny - m, k);
    } else {
      print_line("j_SBCl value error in GRIDINI !!!!!!");
      pause_enter();
    }
  } else if (j_REP == 1) {
    PBCy3Di(lcb, -2, nx + 2, -3, ny + 2, -2, nl + 2, "C");
  } else {
    print_line("j_REP value error !!! !!!");
    pause_enter();
  }

  // Real fluid weight over the whole box.
  const auto w = FLCB.view();
#pragma omp parallel for schedule(static) if (grid_threads()) firstprivate(w, lcb)
  for (int k = -2; k <= nl + 2; ++k)
    for (int j = -3; j <= ny + 2; ++j)
      for (int i = -2; i <= nx + 2; ++i) w(i, j, k) = double(1 - lcb(i, j, k));
}

}  // namespace fluvia
