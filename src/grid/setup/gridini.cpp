#include "grid/setup/gridini.hpp"

#include <algorithm>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {

using IView = View<std::int32_t, 3>;

// Interior of level k: closed when any of the three inputs closes the cell.
FLUVIA_WIDE_LOOPS
void interior_level(IView lcb, int k) {
  if (k < 1 || k > nl) return;
  const auto fx = icb_fx.view();
  const auto lob = L_ob.view();
  const auto dry = L_dry.view();
  for (int j = 1; j <= nj; ++j) {
    const std::int32_t* __restrict a = &fx(1, j, k);
    const std::int32_t* __restrict b = &lob(1, j, k);
    const std::int32_t* __restrict d = &dry(1, j);
    std::int32_t* __restrict out = &lcb(1, j, k);
    const int n = ni;
#pragma omp simd
    for (int q = 0; q < n; ++q) out[q] = std::max(std::max(a[q], b[q]), d[q]);
  }
}

// One row of a level along i, ghost cells included (nx+5 cells): set
// closed, or copied from another row of the same level. Straight sweeps,
// which vectorise.
void set_row(std::int32_t* __restrict row) {
  const int n = nx + 5;
#pragma omp simd
  for (int q = 0; q < n; ++q) row[q] = 1;
}

void copy_row(const std::int32_t* __restrict from, std::int32_t* __restrict row) {
  const int n = nx + 5;
#pragma omp simd
  for (int q = 0; q < n; ++q) row[q] = from[q];
}

// Open or closed ends in the first direction of level k.
void ends_level(IView lcb, int k) {
  // A level below the bed or above the top is closed throughout; every end
  // rule below would only copy closed cells onto closed cells there. Its
  // rows are set in one straight sweep each, which vectorises.
  if (k <= 0 || k >= nl + 1) {
    for (int j = 1; j <= nj; ++j) set_row(&lcb(-2, j, k));
    return;
  }
  for (int j = 1; j <= nj; ++j) {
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

// Banks of level k (closed, or mirrored at a side wall), over the whole i
// range, so the corner ghost cells take the end values just set.
void right_bank_level(IView lcb, int k) {
  if (j_SBCr == 0) {
    for (int j = -3; j <= 0; ++j) set_row(&lcb(-2, j, k));
  } else {
    for (int m = 1; m <= 4; ++m) copy_row(&lcb(-2, m, k), &lcb(-2, 1 - m, k));
  }
}

void left_bank_level(IView lcb, int k) {
  if (j_SBCl == 0) {
    for (int j = ny; j <= ny + 2; ++j) set_row(&lcb(-2, j, k));
  } else {
    for (int m = 1; m <= 3; ++m) copy_row(&lcb(-2, ny - m, k), &lcb(-2, ny - 1 + m, k));
  }
}

// Real fluid weight of level k over the whole box.
FLUVIA_WIDE_LOOPS
void weight_level(IView lcb, int k) {
  const auto w = FLCB.view();
  const int n = nx + 5;
  for (int j = -3; j <= ny + 2; ++j) {
    const std::int32_t* __restrict l = &lcb(-2, j, k);
    double* __restrict out = &w(-2, j, k);
#pragma omp simd
    for (int q = 0; q < n; ++q) out[q] = double(1 - l[q]);
  }
}

bool valid_bank(std::int32_t s) { return s == 0 || s == 1; }

}  // namespace

namespace {

// Open or closed ends and banks: every step of a level reads and writes
// that level only, so each level is done whole by one thread.
bool level_by_level() { return i_REP == 0 && j_REP == 0 && valid_bank(j_SBCr) && valid_bank(j_SBCl); }

void levels_team(IView lcb) {
#pragma omp for schedule(static)
  for (int k = -2; k <= nl + 2; ++k) {
    interior_level(lcb, k);
    ends_level(lcb, k);
    right_bank_level(lcb, k);
    left_bank_level(lcb, k);
    weight_level(lcb, k);
  }
}

// Periodic ends or banks, or a bad code: step after step over the map.
void whole_map(IView lcb) {
  for (int k = 1; k <= nl; ++k) interior_level(lcb, k);

  // Ends in the first direction.
  if (i_REP == 0) {
    for (int k = -2; k <= nl + 2; ++k) ends_level(lcb, k);
  } else if (i_REP == 1) {
    PBCx3Di(lcb, -2, nx + 2, 1, nj, -2, nl + 2, "C");
  } else {
    print_line("i_REP value error in GRIDINI !!!!");
    pause_enter();
  }

  // Sides in the second direction, over the whole i range and every level,
  // so the corner ghost cells take the end values just set.
  if (j_REP == 0) {
    if (valid_bank(j_SBCr)) {
      for (int k = -2; k <= nl + 2; ++k) right_bank_level(lcb, k);
    } else {
      print_line("j_SBCr value error in GRIDINI !!!!!!");
      pause_enter();
    }
    if (valid_bank(j_SBCl)) {
      for (int k = -2; k <= nl + 2; ++k) left_bank_level(lcb, k);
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

  for (int k = -2; k <= nl + 2; ++k) weight_level(lcb, k);
}

}  // namespace

void GRIDINI() {
  // The whole map is one thread's work: no region for it.
#pragma omp parallel if (grid_threads() && level_by_level())
  GRIDINI_team();
}

void GRIDINI_team() {
  const auto lcb = LCB.view();
  if (level_by_level()) {
    levels_team(lcb);
  } else {
#pragma omp single
    whole_map(lcb);
  }
}

}  // namespace fluvia
