#include "grid/grid_move.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "fields/threads.hpp"
#include "grid/grid_velocity.hpp"
#include "grid/surface_nodes.hpp"

namespace fluvia {

int split_level(int s) { return std::clamp(s, 0, std::max(int(nl) - 1, 0)); }

namespace {

// Whether node (i, j) is a corner of a column under a deck by layer counts.
// Across a periodic seam the column beyond the first node is the last one.
bool touches_layer_deck(int i, int j) {
  for (int b0 = j - 1; b0 <= j; ++b0)
    for (int a0 = i - 1; a0 <= i; ++a0) {
      const int a = (i_REP == 1 && a0 < 1) ? a0 + int(ni) : a0;
      const int b = (j_REP == 1 && b0 < 1) ? b0 + int(nj) : b0;
      if (a >= 1 && a <= ni && b >= 1 && b <= nj && under_layer_deck(a, b)) return true;
    }
  return false;
}

// Share of a part's equal-layer depth that the split node at the underside
// of a deck by layer counts keeps from the surface and from the bed.
constexpr double kDeckRide = 2.0 * kThinnestPart;

// Elevation of the split node of node column (i, j) with split level s > 0
// between the bed node zb0 and the surface node zt: the held elevation zf
// while both parts keep usable layers (grid_move.hpp), otherwise
// zb0 + (s/nl) (zt - zb0). At the underside of a deck by layer counts the
// node is not laid afresh: that jump moves the top of the passage by a good
// part of its height in one step, and the open space it sweeps leaves the
// passage through its side faces at metres a second (over a movable bed the
// bed then follows that flow and the update fails). There the node rides
// ahead of a surface falling to it, or a bed rising to it, keeping twice
// the thinnest usable share of each part, and stays where it was left.
double split_node_at(double zf, double zb0, double zt, int s, int i, int j) {
  const double share = double(s) / double(nl);
  const double depth = zt - zb0;
  const double lo = zb0 + kDeckRide * share * depth, hi = zt - kDeckRide * (1.0 - share) * depth;
  if (zf >= lo && zf <= hi) return zf;
  if (lo < hi && touches_layer_deck(i, j)) return std::clamp(zf, lo, hi);
  if (split_parts_usable(zf, zb0, zt, s)) return zf;
  return zb0 + share * depth;
}

// Whether the split of node column (i, j) is the top of vegetation layers
// alone: every cell around it that splits its column does so at the top of
// its vegetation, with no obstacle layers in it. (Obstacle and block tops are
// walls and stay where they are.) The cells beyond the ends of an open
// channel are copies of the end cells, those beyond a periodic seam the
// cells at the other end; the side ghost rows are never split.
bool vegetation_split(int i, int j) {
  if (!Vegetation.allocated() || !obst.allocated()) return false;
  const Box<2> cells = box2(1, ni, 1, nj);
  if (!(Vegetation.box() == cells) || !(obst.box() == cells)) return false;
  for (int b = std::max(j - 1, 1); b <= std::min(j, int(nj)); ++b)
    for (int a0 = i - 1; a0 <= i; ++a0) {
      const int a = i_REP == 1 ? (a0 < 1 ? a0 + ni : (a0 > ni ? a0 - ni : a0)) : std::clamp(a0, 1, int(ni));
      if (kst_c(a, b) <= 0) continue;
      if (obst(a, b) > 0 || Vegetation(a, b) != kst_c(a, b)) return false;
    }
  return true;
}

// The split node of a column under a deck given by heights: at the deck's
// underside zu while the surface stands a band above it, at the share s/nl
// of the column (where equal layers put it) once the surface is down at the
// underside, and in between on the straight line from one to the other, so
// that the node follows the surface down and back up without a jump and the
// upper layers never become thinner than a quarter of the column's mean
// layer. Where the column is too shallow to hold it (the underside below
// the thinnest usable lower part) the node takes the share as well.
// The node leaves the underside on the way down over the band (a quarter of
// the upper part's equal-layer depth) but returns to it on the way up only
// over twice the band: between the two lines it stays where it is (zcur).
// A column opens when one corner leaves the underside and closes when all
// four are back; without the gap a surface that hovers at the band's edge
// (a returning flow lifting the level through the underside, the water of
// each closing column handed to its neighbours) closes and opens columns
// step after step, and the step collapses. A NaN zcur takes the line down.
constexpr double kBand = 0.25;
constexpr double kReturn = 2.0;

double deck_split_node(double zu, double zb0, double zt, int s, double zcur) {
  const double share = double(s) / double(nl);
  const double depth = zt - zb0;
  const double zs = zb0 + share * depth;
  if (!(zu - zb0 > kThinnestPart * share * depth)) return zs;
  const double band = kBand * (1.0 - share) * depth;
  const auto along = [&](double b) {
    if (zt - zu >= b) return zu;
    if (zt <= zu) return zs;
    const double w = (zt - zu) / b;
    return w * zu + (1.0 - w) * zs;
  };
  const double down = along(band);
  if (std::isnan(zcur)) return down;
  const double up = along(kReturn * band);
  return std::clamp(zcur, std::min(down, up), std::max(down, up));
}

// Ghost nodes of a node-elevation field (ZP or ZP1) in i and j; msg_i and
// msg_j name the caller in the option messages.
void node_ghosts(Array3<double>& z, bool new_grid, const char* msg_i, const char* msg_j) {
  if (i_REP == 0) {
    if (new_grid)
      EBCx_ZP1();
    else
      EBCx_ZP();
  } else if (i_REP == 1) {
    PBCx3D(z, -1, nx1, -2, ny1, 0, nz1, "ZnG+");
  } else {
    print_line(msg_i);
    pause_enter();
  }
  if (j_REP == 0) {
    if (j_SBC == 1) SBCy3D(z, -1, nx1, -2, ny1, 0, nz1, "nG+");
  } else if (j_REP == 1) {
    PBCy3D(z, -1, nx1, -2, ny1, 0, nz1, "nnG+");
  } else {
    print_line(msg_j);
    pause_enter();
  }
}

// Ghost cells in j of a cell-centre plane (zb or zpc).
void cell_plane_j_ghosts(Array2<double>& a, const char* msg_sbc, const char* msg_j) {
  if (j_REP == 0) {
    if (j_SBC == 0) {
      for (int i = -1; i <= nx; ++i) {
        a(i, 0) = a(i, 1);
        a(i, ny) = a(i, nj);
      }
    } else if (j_SBC == 1) {
      SBCy3D(a, -1, nx1, -2, ny1, 1, 1, "nC+");
    } else {
      print_line(msg_sbc);
      pause_enter();
    }
  } else if (j_REP == 1) {
    PBCy3D(a, -1, nx1, -2, ny1, 1, 1, "nnC+");
  } else {
    print_line(msg_j);
    pause_enter();
  }
}

// Mean elevation of the four corner nodes of column (i, j) at node level k.
double corner_mean(const View<double, 3>& Z, int i, int j, int k) {
  return 0.25 * (Z(i, j, k) + Z(i + 1, j, k) + Z(i, j + 1, k) + Z(i + 1, j + 1, k));
}

// Level of the water the open cells of column (i, j) below node level k hold
// over the cell bed: the mean of the corner nodes at k, moved by what the
// cell bed stands off the mean of the bed nodes. Over a movable bed the cell
// bed is not that mean, and the node elevation alone would count their
// difference as water; on a fixed bed it is that mean to the last bit, so
// the level is the corner nodes' mean exactly.
double open_cells_level(const View<double, 3>& Z, int i, int j, int k) {
  return corner_mean(Z, i, j, k) + (zb(i, j) - corner_mean(Z, i, j, 1));
}

// Level of the flow in a column closed at the top with open cells below (a
// passage under a deck or an obstacle): the cell bed plus the depth its open
// cells span on the grid, up to the top of the highest open cell. Every
// reader of zpc - zb then takes the water the passage's cells hold, and a
// column that opens or closes at the top gains or loses none of it. Other
// columns return false.
[[gnu::always_inline]] inline bool passage_top(const View<double, 3>& Z, int i, int j, double& top) {
  if (LCB(i, j, nl) != 1) return false;
  int k = nl - 1;
  while (k >= 1 && LCB(i, j, k) != 0) --k;
  if (k < 1) return false;
  top = open_cells_level(Z, i, j, k + 1);
  return true;
}

}  // namespace

double vegetation_split_node(double zf, double zb0, double zt, int s) {
  const double share = double(s) / double(nl);
  const double depth = zt - zb0;
  if (!(depth > 0.0)) return zb0 + share * depth;
  const double lo = zb0 + kThinnestVegetationPart * share * depth;
  const double hi = zt - kThinnestVegetationPart * (1.0 - share) * depth;
  return std::clamp(zf, lo, hi);
}

bool split_parts_usable(double zf, double zb0, double zt, int s) {
  const double share = double(s) / double(nl);
  const double depth = zt - zb0;
  return zf - zb0 > kThinnestPart * share * depth && zt - zf > kThinnestPart * (1.0 - share) * depth;
}

double held_deck_node(double zu, double zb0, double zt, int s) {
  return deck_split_node(zu, zb0, zt, s, std::numeric_limits<double>::quiet_NaN());
}

double deck_holding_surface(double zu, double zb0, int s) {
  // zt - zu >= c (zt - zb0), c the return band's share of the depth.
  const double c = kReturn * kBand * (1.0 - double(s) / double(nl));
  return (zu - c * zb0) / (1.0 - c);
}

View<double, 2> deck_underside_nodes() {
  static Array2<double> store;
  const Box<2> pb = plan_column_box();
  if (!store.allocated() || !(store.box() == pb)) {
    store.allocate("deck_underside_nodes", pb);
    store.fill(std::numeric_limits<double>::quiet_NaN());
  }
  return store.view();
}

bool deck_by_heights(int i, int j) {
  // The opening first: most columns have none (its heights then keep their
  // default, bottom and top alike), and the test settles them.
  const double zlo = Underpass_Bottom_Height(i, j), zhi = Underpass_Top_Height(i, j);
  if (!(zlo < zhi)) return false;
  if (obst(i, j) > 0 || Vegetation(i, j) > 0) return false;
  const double hob = Obstacle_Height(i, j);
  return std::isfinite(hob) && std::isfinite(zlo) && std::isfinite(zhi) && zhi <= hob;
}

void set_deck_undersides() {
  surface_edge_work();
  const auto U = deck_underside_nodes();
  U.fill(std::numeric_limits<double>::quiet_NaN());
  const auto Kc = kst_c.view();
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      double sum = 0.0;
      int n = 0;
      for (int b = j - 1; b <= j; ++b)
        for (int a = i - 1; a <= i; ++a)
          if (a >= 1 && a <= ni && b >= 1 && b <= nj && Kc(a, b) > 0 && deck_by_heights(a, b)) {
            sum += Underpass_Top_Height(a, b);
            ++n;
          }
      if (n > 0) U(i, j) = sum / double(n);
    }
}

void snap_deck_split_nodes() {
  // The restart file keeps node elevations to eight decimals; a split node
  // held at an underside that is not a round number comes back a few 1e-9 m
  // off it, and the column would count as open to its surface.
  constexpr double kRounding = 1e-7;
  const auto U = deck_underside_nodes();
  const auto Z = ZP.view();
  const auto Z1 = ZP1.view();
  const auto K = kst.view();
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      const int s = split_level(K(i, j));
      if (s == 0 || std::isnan(U(i, j))) continue;
      if (std::abs(Z(i, j, s + 1) - U(i, j)) < kRounding) Z(i, j, s + 1) = Z1(i, j, s + 1) = U(i, j);
    }
}

FLUVIA_WIDE_LOOPS
void GRID_MOVE_team() {
  const auto Z = ZP.view();
  const auto Z1 = ZP1.view();
  const auto A = sigA_g.view();
  const auto B = sigB_g.view();
  const auto zs = zs_g.view();
  const auto zbn = zb_g.view();
  const auto K = kst.view();
  const auto U = deck_underside_nodes();
  const int ie = nx - i_REP;
  // A row of nodes (j, k) is first formed whole as unsplit columns, in a
  // sweep along i over plain row pointers (vectorised); the split columns,
  // few, then take their own elevations.
#pragma omp for collapse(2) schedule(static)
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny - j_REP; ++j) {
      {
        const double* __restrict a = &A(1, j, k);
        const double* __restrict top = &zs(1, j);
        const double* __restrict bed = &zbn(1, j);
        double* __restrict z1 = &Z1(1, j, k);
#pragma omp simd
        for (int q = 0; q < ie; ++q) z1[q] = bed[q] + a[q] * (top[q] - bed[q]);
      }
      const std::int32_t* const kr = &K(1, j);
      // Most rows have no split column: one sweep over the split levels
      // says so.
      {
        const std::int32_t* __restrict ks = kr;
        std::int32_t split_cols = 0;
#pragma omp simd reduction(| : split_cols)
        for (int q = 0; q < ie; ++q) split_cols |= std::int32_t(ks[q] > 0);
        if (split_cols == 0) continue;
      }
      for (int i = 1; i <= ie; ++i) {
        if (kr[i - 1] <= 0) continue;
        const int s = split_level(kr[i - 1]);
        if (s == 0) continue;
        const double zt = zs(i, j), zb0 = zbn(i, j);
        // The split node keeps its current elevation while both parts
        // keep usable layers; at the top of vegetation it is moved only as
        // far as keeps both parts' layers at least half the column's mean
        // (vegetation_split_node); under a deck given by heights it
        // follows the deck's underside (deck_split_node).
        const double zu = U(i, j);
        const double zc = Z(i, j, s + 1);
        const double zf = !std::isnan(zu)          ? deck_split_node(zu, zb0, zt, s, zc)
                          : vegetation_split(i, j) ? vegetation_split_node(zc, zb0, zt, s)
                                                   : split_node_at(zc, zb0, zt, s, i, j);
        if (k <= s)
          Z1(i, j, k) = zb0 + B(i, j, k) * (zf - zb0);
        else if (k >= s + 2)
          Z1(i, j, k) = zf + A(i, j, k) * (zt - zf);
        else
          Z1(i, j, k) = zf;
      }
    }
  // The ghost nodes are a few rows per level: one thread fills them while
  // the others go on (the interior nodes are all the next loops read).
#pragma omp single nowait
  node_ghosts(ZP1, true, "i_REP value error in GRID_MOVE !!!", "j_REP value error in GRID_MOVE !!!!!");
}

void GRID_MOVE() {
#pragma omp parallel if (grid_threads())
  {
    GRID_MOVE_team();
  }
}

void ZP_ZP1_team() {
  const auto Z = ZP.view();
  const auto Z1 = ZP1.view();
  const int ie = nx - i_REP;
#pragma omp for collapse(2) schedule(static)
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny - j_REP; ++j)
      for (int i = 1; i <= ie; ++i) Z(i, j, k) = Z1(i, j, k);
#pragma omp single
  ZP_ghost_nodes();
}

void ZP_ghost_nodes() { node_ghosts(ZP, false, "i_REP error in ZP_ZP1 !!!!!", "j_REP error in ZP_ZP1 !!!!!!"); }

void ZP_ZP1() {
#pragma omp parallel if (grid_threads())
  {
    ZP_ZP1_team();
  }
}

void ZBCENTER() {
  const auto Z = ZP.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i)
      zb(i, j) = 0.25 * (Z(i, j, 1) + Z(i + 1, j, 1) + Z(i, j + 1, 1) + Z(i + 1, j + 1, 1));
  if (i_REP == 0) {
    EBCx_zb();
  } else if (i_REP == 1) {
    PBCx3D(zb, -1, nx1, -2, ny1, 1, 1, "ZnC+");
  } else {
    print_line("i_REP error in ZBCENTER !!!!!");
    pause_enter();
  }
  cell_plane_j_ghosts(zb, "j_SBC error in ZBCENTER !!!!!", "j_REP error in ZBCENTER !!!!!");
}

namespace {
void xpcenter_from(const Array2<double>* before) {
  const auto Z = ZP.view();
  const auto L = LCB.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= nx - i_REP; ++i)
      if (L(i, j, nl) == 0 && before != nullptr)
        zpc(i, j) += 0.25 * ((Z(i, j, nz) - (*before)(i, j)) + (Z(i + 1, j, nz) - (*before)(i + 1, j)) +
                             (Z(i, j + 1, nz) - (*before)(i, j + 1)) + (Z(i + 1, j + 1, nz) - (*before)(i + 1, j + 1)));
      else if (L(i, j, nl) == 0)
        zpc(i, j) = 0.25 * (Z(i, j, nz) + Z(i + 1, j, nz) + Z(i, j + 1, nz) + Z(i + 1, j + 1, nz));
      else
        passage_top(Z, i, j, zpc(i, j));

  if (i_CLOSED == 0) {
    if (i_REP == 0) {
      // The downstream level sits on the outlet face, node line i = nx; the
      // two ghost centres lie half a cell and one and a half cells beyond.
      for (int j = 1; j <= nj; ++j) {
        const double WL = WL_hyd, S = slope_out;
        const double d1 = std::sqrt(g11_c(nx, j, nl));
        const double d2 = std::sqrt(g11_c(nx + 1, j, nl));
        if (i_BC_z == 0) {
          zpc(nx, j) = WL - 0.5 * d1 * S;
          zpc(nx + 1, j) = WL - (d1 + 0.5 * d2) * S;
        } else {
          zpc(nx, j) = 2.0 * WL - zpc(ni, j);
          zpc(nx + 1, j) = 2.0 * zpc(nx, j) - zpc(ni, j);
        }
      }
      floor_zpc_dn(zpc.view());
      EBCx_zpc_up();
    } else if (i_REP == 1) {
      PBCx3D(zpc, -1, nx1, -2, ny1, 1, 1, "ZnC+");
    } else {
      print_line("i_REP value error in XPCENTER !!!!!");
      pause_enter();
    }
  }
  cell_plane_j_ghosts(zpc, "j_SBC error in XPCENTER !!!!!", "j_REP error in XPCENTER !!!!!");

  if (i_WAD == 1) {
    // A surface below the floor, or not a number, is raised to the floor.
    // A column closed at the top with open cells below (a passage under a
    // deck) has no free surface: its level is the top of the passage, as
    // above, never the floor.
    for (int j = -2; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        if (passage_column(i, j)) continue;
        const double f = zb(i, j) + 0.01 * H_min;
        if (!(zpc(i, j) >= f)) zpc(i, j) = f;
      }
  }
}

}  // namespace

void XPCENTER() { xpcenter_from(nullptr); }
void XPCENTER_lifted(const Array2<double>& before) { xpcenter_from(&before); }

int open_top_along_row(int i, int j, int di) {
  for (int n = 1; n < ni; ++n) {
    int a = i + n * di;
    if (a < 1 || a > ni) {
      if (i_REP != 1) return 0;
      a = (a < 1) ? a + ni : a - ni;
    }
    if (LCB(a, j, nl) == 0) return a;
  }
  return 0;
}

namespace {

// Highest open cell of a column whose top cell is closed over open cells (a
// passage), nl when its top cell is open, -1 otherwise.
[[gnu::always_inline]] inline int open_level(int i, int j) {
  if (LCB(i, j, nl) == 0) return nl;
  if (LCB(i, j, nl) != 1) return -1;
  int k = nl - 1;
  while (k >= 1 && LCB(i, j, k) != 0) --k;
  return k >= 1 ? k : -1;
}

// open_level of every column as the last passage_surfaces left it (-2 before
// the first).
View<std::int32_t, 2> open_levels() {
  static Array2<std::int32_t> store;
  const Box<2> pb = plan_column_box();
  if (!store.allocated() || !(store.box() == pb)) {
    store.allocate("passage_open_levels", pb);
    store.fill(-2);
  }
  return store.view();
}

}  // namespace

void passage_levels_reset() { open_levels().fill(-2); }

void passage_levels_from_flags() {
  const auto lv = open_levels();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) lv(i, j) = open_level(i, j);
}

View<double, 2> passage_step_inflow() {
  static Array2<double> store;
  const Box<2> pb = plan_column_box();
  if (!store.allocated() || !(store.box() == pb)) {
    store.allocate("passage_step_inflow", pb);
    store.fill(0.0);
  }
  return store.view();
}

namespace {

// What passage_surfaces reads and writes, taken once per call.
struct PassageFields {
  View<double, 2> pin;
  View<double, 3> Z;
  View<double, 2> z;
  View<double, 2> A;
  View<double, 2> b;
  View<std::int32_t, 2> lv;
  double film;
};

PassageFields passage_fields() {
  return {passage_step_inflow(), ZP.view(), zpc.view(), area2d.view(), zb.view(), open_levels(), 0.01 * H_min};
}

// The levels of the passages of row j and the water they hand on, column by
// column along i: a column hands water only to the free-surface columns of
// its own row, which may come later in the sweep, so the order along i is
// part of the result. Returns whether the row has a passage.
[[gnu::always_inline]] inline bool passage_row(const PassageFields& f, int j) {
  const auto& pin = f.pin;
  const auto& Z = f.Z;
  const auto& z = f.z;
  const auto& A = f.A;
  const auto& b = f.b;
  const auto& lv = f.lv;
  const double film = f.film;
  bool any = false;
  for (int i = 1; i <= ni; ++i) {
    double inflow = pin(i, j);
    pin(i, j) = 0.0;
    const double level = z(i, j);
    const bool passage = passage_top(Z, i, j, z(i, j));
    any = any || passage;
    // A column the marking has closed at its top holds water up to the
    // top of its highest open cell; the water it held above that goes on
    // as the passages' leftover does. The same when a passage's highest
    // open cell changes: the water between the old and the new top, on
    // the current grid. A passage that opens keeps its level.
    // Under a deck whose wall faces sweep what their nodes move (given by
    // layer counts or by heights) the next step's wall face, at the new
    // top, hands on that top's displacement in this step's grid motion,
    // as it does under a top that stays; the old top's displacement no
    // face sweeps. There the water between the two tops is measured on
    // the grid before the motion (the old level, for a column that was
    // open): on the moved grid it counted the difference of the two
    // nodes' displacements twice or not at all, and a column closed at
    // its top had the new top's displacement swept once more (a compound
    // reach whose level rose and fell through a deck's underside gained
    // 0.1 % of its inflow in its first second).
    const int was = lv(i, j);
    lv(i, j) = open_level(i, j);
    // A column under a deck by layer counts that was dry and has taken
    // water again holds, as a passage, what its open cells hold on the
    // grid: the wetting gave it a level, and the difference goes on too.
    const bool rewet = was == -1 && under_layer_deck(i, j);
    if (passage && (was >= 1 || rewet) && was != lv(i, j)) {
      const int m = std::min(was + 1, int(nz));
      const bool was_passage = was != nl && !rewet;
      double before = was_passage ? open_cells_level(Z, i, j, m) : level;
      if (wall_swept_column(i, j)) {
        before += wall_sweep_displacement(i, j, lv(i, j) + 1);
        if (was_passage) before -= wall_sweep_displacement(i, j, m);
      }
      if (std::isfinite(before)) inflow += A(i, j) * (before - z(i, j));
    }
    // What the open cells of a passage took in over the step (the
    // leftover divergence of the pressure passes) has no room under the
    // closure: it goes to the nearest columns with a free surface up and
    // down the row, half to each, so the reach keeps its water; a column
    // the marking has opened at the top since takes it itself. (The
    // change of the open space when the grid under the closure moves is
    // not handed on here: the faces of the closed cells sweep it in the
    // pressure step, whose fluxes carry it.)
    if (inflow == 0.0 || !std::isfinite(inflow)) continue;
    if (LCB(i, j, nl) == 0) {
      z(i, j) += inflow / A(i, j);
      continue;
    }
    const int up = open_top_along_row(i, j, -1), dn = open_top_along_row(i, j, +1);
    const double share = (up != 0 && dn != 0) ? 0.5 * inflow : inflow;
    // A column gives at most down to its film.
    for (const int to : {up, dn})
      if (to != 0) z(to, j) = std::max(z(to, j) + share / A(to, j), std::min(z(to, j), b(to, j) + film));
  }
  return any;
}

// The ghost columns that copy or mirror the passages follow them.
void passage_ghosts() {
  if (i_REP == 1 && i_CLOSED == 0) PBCx3D(zpc, -1, nx1, -2, ny1, 1, 1, "ZnC+");
  cell_plane_j_ghosts(zpc, "j_SBC error in XPCENTER !!!!!", "j_REP error in XPCENTER !!!!!");
}

// Whether any row of the team's last passage_surfaces_team has a passage;
// false between calls.
bool g_passage_found = false;

}  // namespace

void passage_surfaces() {
  const PassageFields f = passage_fields();
  bool any = false;
  for (int j = 1; j <= nj; ++j) any = passage_row(f, j) || any;
  if (any) passage_ghosts();
}

void passage_surfaces_prepare() {
  passage_step_inflow();
  open_levels();
}

void passage_surfaces_team() {
  const PassageFields f = passage_fields();
  // The rows to the threads: each row's water stays in the row, and whether
  // there is a passage at all is an OR, the same in any grouping.
#pragma omp for schedule(static) reduction(|| : g_passage_found)
  for (int j = 1; j <= nj; ++j) g_passage_found = passage_row(f, j) || g_passage_found;
  // The ghost columns read the levels of other rows: after the barrier of
  // the rows, on one thread, which leaves the flag false for the next call.
#pragma omp single nowait
  if (g_passage_found) {
    g_passage_found = false;
    passage_ghosts();
  }
}

namespace {
void surfbed_from(const Array3<double>& z) {
  for (int j = -2; j <= ny + 1; ++j)
    for (int i = -1; i <= nx + 1; ++i) {
      zs_g(i, j) = z(i, j, nz);
      zb_g(i, j) = z(i, j, 1);
    }
}
}  // namespace

void ZP_surfbed() { surfbed_from(ZP); }
void ZP1_surfbed() { surfbed_from(ZP1); }

}  // namespace fluvia
