// Split levels of the grid set-up. A column with split level s has s lower
// layers between the bed and its split node (level s + 1) and nl - s upper
// layers between the split node and the surface: the lower ones hold a solid
// block, vegetation or a deck's opening, the upper ones the flow above it.
// The split levels come from the cell attributes (layer counts), from
// obstacles given by the height of their top under the starting surface, and
// from decks given by heights; the node split levels follow from the cells'.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "boundary/ghost_fill.hpp"
#include "common/array.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "grid/grid_move.hpp"
#include "grid/setup/gridini_kova.hpp"
#include "grid/setup/gridini_shared.hpp"
#include "grid/setup/obstacle_marking.hpp"

namespace fluvia {

namespace {

// The ghost cells of kst_c, the node split levels kst from their four cells
// (with their ghosts), and the cell values held below nl: after the split
// levels from the cell attributes, and again after those of the obstacles
// given by height and of the decks given by heights.
void spread_split_levels() {
  const IView2 kc = kst_c.view();
  const IView2 kn = kst.view();
  if (i_REP == 0) {
    for (int j = -2; j <= ny + 1; ++j) {
      kc(-1, j) = kc(1, j);
      kc(0, j) = kc(1, j);
      kc(nx, j) = kc(ni, j);
      kc(nx + 1, j) = kc(ni, j);
    }
  } else if (i_REP == 1) {
    PBCx3Di(kc, -1, nx1, -2, ny1, 1, 1, "C");
  } else {
    print_line("i_REP value wrong !!!!");
    pause_enter();
  }

  if (j_REP == 0) {
    if (j_SBC == 1) SBCy3Di(kc, -1, nx1, -2, ny1, 1, 1, "C");
  } else if (j_REP == 1) {
    PBCy3Di(kc, -1, nx1, -2, ny1, 1, 1, "C");
  } else {
    print_line("j_REP value error in GRIDINI !!!!!!");
    pause_enter();
  }

  const int jn = last_node_j();
  const int in = last_node_i();
  for (int j = 1; j <= jn; ++j)
    for (int i = 1; i <= in; ++i) {
      kn(i, j) = std::max({kc(i - 1, j), kc(i - 1, j - 1), kc(i, j), kc(i, j - 1)});
      if (kn(i, j) >= nl) {
        print_line("kst>=iz", i, j, kn(i, j), kc(i, j), kc(i, j - 1), kc(i - 1, j), kc(i - 1, j - 1));
        pause_enter();
        kn(i, j) = std::max(nl - 1, 0);
      }
    }

  if (i_REP == 0) {
    for (int j = 1; j <= jn; ++j) {
      kn(-1, j) = kn(1, j);
      kn(0, j) = kn(1, j);
      kn(nx + 1, j) = kn(nx, j);
    }
  } else if (i_REP == 1) {
    PBCx3Di(kn, -1, nx1, 1, jn, 1, 1, "G");
  } else {
    print_line("i_REP value wrong !!!!");
    pause_enter();
  }

  if (j_REP == 0) {
    if (j_SBCr == 0)
      for (int j = -2; j <= 0; ++j)
        for (int i = -1; i <= nx + 1; ++i) kn(i, j) = 0;
    if (j_SBCl == 0)
      for (int i = -1; i <= nx + 1; ++i) kn(i, ny + 1) = 0;
    if (j_SBC == 1) SBCy3Di(kn, -1, nx1, -2, ny1, 1, 1, "G");
  } else if (j_REP == 1) {
    PBCy3Di(kn, -1, nx1, -2, ny1, 1, 1, "G");
  } else {
    print_line("j_REP value wrong in GRIDINI !!!!!");
    pause_enter();
  }

  // The cell values behind a reported node are held the same way, so that
  // every reader of the blocked layers finds at least one free layer.
  const int top = std::max(nl - 1, 0);
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) kc(i, j) = std::min(kc(i, j), top);
}

}  // namespace

// ---------------------------------------------------------------------------
// Split levels from the cell attributes. A cell column's blocked bottom
// layers kst_c are the larger of its obstacle and vegetation layers; a
// column filled to the top is not split, unless an obstacle over the whole
// depth has an opening below it, whose layers then form the lower part. A
// node column splits at the largest kst_c of its four cells. A split level
// must leave at least one free layer: a value of nl or more is reported and
// held at nl - 1.
// ---------------------------------------------------------------------------
void gridini_split_levels() {
  const IView2 kc = kst_c.view();

  for (int j = -2; j <= ny + 1; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (j <= 0 || j >= ny) {
        kc(i, j) = 0;
        continue;
      }
      int m = std::max(layers(obst(i, j)), layers(Vegetation(i, j)));
      if (m >= nl) {
        const int up = layers(UnderPass_Cell(i, j));
        m = (up != 0 && layers(obst(i, j)) >= nl) ? up : 0;
      }
      kc(i, j) = m;
    }
  spread_split_levels();
}

// ---------------------------------------------------------------------------
// Split levels of obstacles given by the height of their top, under the
// starting surface (a block the flow passes over). Cells marked from their
// centre heights on a grid whose layers follow the surface change sides of
// the top as the surface moves: the top of the solid part jumps by a layer,
// and a solid top that moves with the grid sweeps water through a wall. Such
// a column is split instead, as a block given by layer counts is: its s
// lower layers lie between the bed and a node held at the obstacle top and
// stay solid, the nl - s upper layers are open. s is the share of the
// starting depth below the top, at least 1 and at most nl - 1. Side-by-side
// cells of one block take the largest s among them, so that the nodes they
// share split at one level and a flat top lies on the split nodes, but only
// where the cell's own top can hold a split node at that level: a low block
// beside a tall one keeps its own s (its top at the shared nodes then lies
// on the lower part of the tall block's columns, which is held as well),
// instead of being filled up to the share of the tall one. A top that cannot
// hold a split node at all (a part thinner than the grid motion allows, see
// split_node there: a block lower than a small share of a layer, or one that
// nearly reaches the surface) is not split: it is marked from centre
// heights, as are columns with an opening (a deck), with layers closed by
// count or by vegetation, with the top above the starting surface (a pier)
// and runs with a single layer.
// ---------------------------------------------------------------------------
void gridini_block_top_splits() {
  const auto bt = block_top_layers();
  for (int j = bt.lo(1); j <= bt.hi(1); ++j)
    for (int i = bt.lo(0); i <= bt.hi(0); ++i) bt(i, j) = 0;
  if (nl < 2) return;
  const auto z = ZP.view();
  auto mean = [&](int i, int j, int m) {
    return 0.25 * (z(i, j, m) + z(i + 1, j, m) + z(i, j + 1, m) + z(i + 1, j + 1, m));
  };
  // Whether the top of cell (i, j) leaves both parts of each of its corner
  // node columns split at level s usable: the test the grid motion applies
  // to a held split node. (A node shared by cells that all pass takes the
  // mean of their tops, which passes as well.)
  auto holds = [&](int i, int j, int s) {
    const double top = Obstacle_Height(i, j);
    for (int b = j; b <= j + 1; ++b)
      for (int a = i; a <= i + 1; ++a)
        if (!split_parts_usable(top, z(a, b, 1), z(a, b, nz), s)) return false;
    return true;
  };
  bool any = false;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (layers(obst(i, j)) > 0 || layers(Vegetation(i, j)) > 0) continue;
      if (Underpass_Bottom_Height(i, j) < Underpass_Top_Height(i, j)) continue;
      const double top = Obstacle_Height(i, j);
      const double zb = mean(i, j, 1), zt = mean(i, j, nz);
      if (!(zb < top && top < zt)) continue;
      const long n = std::lround(double(nl) * (top - zb) / (zt - zb));
      const auto s = static_cast<std::int32_t>(std::clamp(n, 1L, long(nl - 1)));
      if (!holds(i, j, s)) continue;
      bt(i, j) = s;
      any = true;
    }
  if (!any) return;
  // One level per block where the tops allow it: the largest over each group
  // of side-by-side cells whose tops can hold a split node at that level.
  for (bool changed = true; changed;) {
    changed = false;
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        if (bt(i, j) == 0) continue;
        for (const auto& [a, b] : {std::pair{i - 1, j}, std::pair{i + 1, j}, std::pair{i, j - 1}, std::pair{i, j + 1}}) {
          if (a < 1 || a > ni || b < 1 || b > nj || bt(a, b) <= bt(i, j) || !holds(i, j, bt(a, b))) continue;
          bt(i, j) = bt(a, b);
          changed = true;
        }
      }
  }
  const IView2 kc = kst_c.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) kc(i, j) = std::max(kc(i, j), bt(i, j));
  spread_split_levels();
}

// ---------------------------------------------------------------------------
// Split levels under decks given by heights. A column whose deck opening
// reaches below its bed, with the underside above the bed, is split at the
// underside: its lower part holds the layers of the opening, its
// upper part those between the underside and the surface, in the share the
// starting depth gives them (at least one layer each; a surface below the
// underside leaves one layer to the upper part). All columns of one deck
// take the largest split level among them, so that the nodes they share are
// split at one level. It comes after the starting surface is laid, which the
// share needs.
// ---------------------------------------------------------------------------
void gridini_deck_split_levels() {
  if (nl < 2) return;
  const IView2 kc = kst_c.view();
  const auto z = ZP.view();
  Array2<std::int32_t> deck("deck_split", box2(0, ni + 1, 0, nj + 1));
  deck.fill(0);
  bool any = false;
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (kc(i, j) != 0 || !deck_by_heights(i, j)) continue;
      const double zb_c = 0.25 * (z(i, j, 1) + z(i + 1, j, 1) + z(i, j + 1, 1) + z(i + 1, j + 1, 1));
      const double zs_c = 0.25 * (z(i, j, nz) + z(i + 1, j, nz) + z(i, j + 1, nz) + z(i + 1, j + 1, nz));
      const double zu = Underpass_Top_Height(i, j);
      if (!(Underpass_Bottom_Height(i, j) < zb_c && zb_c < zu)) continue;
      int s = nl - 1;
      if (zs_c > zu) s = std::clamp(int(std::lround(double(nl) * (zu - zb_c) / (zs_c - zb_c))), 1, nl - 1);
      deck(i, j) = s;
      any = true;
    }
  if (!any) return;
  // The largest split level spreads over the connected columns of a deck.
  const auto spread = [&] {
    for (bool changed = true; changed;) {
      changed = false;
      for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= ni; ++i) {
          if (deck(i, j) == 0) continue;
          const int m = std::max({deck(i, j), deck(i - 1, j), deck(i + 1, j), deck(i, j - 1), deck(i, j + 1)});
          if (m != deck(i, j)) {
            deck(i, j) = m;
            changed = true;
          }
        }
    }
  };
  spread();
  // A column whose opening is too low for that many layers at one of its
  // corners (a bank rising to the underside) is not split: the lower layers
  // there would be thinner than half the column's mean layer. It keeps the
  // marks from the cell centres.
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      if (deck(i, j) == 0) continue;
      const double zb_c = 0.25 * (z(i, j, 1) + z(i + 1, j, 1) + z(i, j + 1, 1) + z(i + 1, j + 1, 1));
      const double zs_c = 0.25 * (z(i, j, nz) + z(i + 1, j, nz) + z(i, j + 1, nz) + z(i + 1, j + 1, nz));
      const double zu = Underpass_Top_Height(i, j);
      const double open = zu - std::max({z(i, j, 1), z(i + 1, j, 1), z(i, j + 1, 1), z(i + 1, j + 1, 1)});
      if (open / double(deck(i, j)) < 0.5 * std::max(zs_c - zb_c, zu - zb_c) / double(nl)) deck(i, j) = -1;
    }
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i)
      if (deck(i, j) < 0) deck(i, j) = 0;
  spread();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i)
      if (deck(i, j) > 0) kc(i, j) = deck(i, j);
  spread_split_levels();
  set_deck_undersides();
}

// After the equal layers of the node levels (gridini_node_levels): the
// split node of every node column that a block given by the height of its
// top splits (gridini_block_top_splits) goes to the mean top of the block's
// cells around it, when both parts keep usable layers (the test the grid
// motion applies); each part is laid again by its relative heights. The
// grid motion then holds the node where it is.
void gridini_block_top_nodes() {
  const auto bt = block_top_layers();
  bool any = false;
  for (int j = 1; j <= nj && !any; ++j)
    for (int i = 1; i <= ni; ++i) any = any || bt(i, j) > 0;
  if (!any) return;
  const auto z = ZP.view();
  const auto z1 = ZP1.view();
  const auto sa = sigA_g.view();
  const auto sb = sigB_g.view();
  for (int j = 1; j <= last_node_j(); ++j)
    for (int i = 1; i <= last_node_i(); ++i) {
      const int s = kst(i, j);
      if (s <= 0) continue;
      double sum = 0.0;
      int c = 0;
      for (int b = j - 1; b <= j; ++b)
        for (int a = i - 1; a <= i; ++a)
          if (a >= 1 && a <= ni && b >= 1 && b <= nj && bt(a, b) == s) {
            sum += Obstacle_Height(a, b);
            ++c;
          }
      if (c == 0) continue;
      const double zf = sum / double(c), zb = z(i, j, 1), zt = z(i, j, nz);
      if (!split_parts_usable(zf, zb, zt, s)) continue;
      for (int k = 2; k <= s; ++k) z(i, j, k) = zb + sb(i, j, k) * (zf - zb);
      z(i, j, s + 1) = zf;
      for (int k = s + 2; k <= nl; ++k) z(i, j, k) = zf + sa(i, j, k) * (zt - zf);
      z(i, j, 0) = 2.0 * z(i, j, 1) - z(i, j, 2);
      z(i, j, nl + 2) = 2.0 * z(i, j, nz) - z(i, j, nl);
      for (int k = 0; k <= nl + 2; ++k) z1(i, j, k) = z(i, j, k);
    }
}

}  // namespace fluvia
