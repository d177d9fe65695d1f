#include "grid/surface_nodes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "boundary/end_elevation.hpp"
#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "fields/wide_loops.hpp"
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

// Per node of the surface plane, for the shore nodes beside a passage: the
// volume the node's cells hold in the grid beyond what their surfaces carry
// (excess), and for the other nodes the plan-area weight of their cells
// (weight; 0 where the node does not carry its cells' water exactly).
struct EdgeWork {
  Array2<double> excess, weight;
  // Excess of a node among passages and dry (or closed) cells alone, and
  // the node levels of the row before any node gave an excess back.
  Array2<double> inner, exact;
};
EdgeWork g_edge;

bool edge_work_ready() {
  const Box<2> b = plan_column_box();
  return g_edge.excess.allocated() && g_edge.excess.box() == b;
}

// The row of the cell weights for the cells of row cj, as cell_weight takes
// it: a periodic ghost row as the row it copies, then held to the array.
inline int weight_row(int cj) {
  int wj = cj;
  if (j_REP == 1) {
    if (wj < 1) wj += nj;
    if (wj > nj) wj -= nj;
  }
  return std::clamp(wj, -1, int(ny) + 1);
}

// A periodic ghost cell (i, j) taken as the cell of the reach it copies;
// other cells are left as they are.
inline void wrap_periodic(int& i, int& j) {
  if (i_REP == 1) {
    if (i < 1) i += ni;
    if (i > ni) i -= ni;
  }
  if (j_REP == 1) {
    if (j < 1) j += nj;
    if (j > nj) j -= nj;
  }
}

// Plan area of cell (i, j) as a weight; a periodic ghost cell takes the
// area of the cell it stands for.
inline double cell_weight(int i, int j) {
  wrap_periodic(i, j);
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
  wrap_periodic(i, j);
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

// Whether the passage (i, j), a periodic ghost taken as the column it
// copies, lies under a deck given by heights.
bool passage_under_height_deck(int i, int j) {
  wrap_periodic(i, j);
  if (i < 1 || i > ni || j < 1 || j > nj || !Obstacle_Height.allocated()) return false;
  return deck_by_heights(i, j);
}

// What a cell hands the nodes at its corners, formed once per node row for
// the two rows of cells the row's nodes sit between (each cell has two
// corners on the row): its plan-area weight, whether it is dry, closed to
// the top or a passage, and for a column that is neither dry nor a passage
// its level and the shares of its level and its depth (see below). A node
// adds the shares of its cells in the order of its own sweep, so that the
// sums are those of the cells taken one by one.
struct CornerCell {
  double w;      // plan-area weight
  double sdry;   // dry: w times the depth over the bed
  double v;      // w times the level over the corner beds
  double zo;     // the level the column counts with
  double t;      // share handed on as a depth (0: all as a level)
  double tsd;    // t w times the depth
  double tw;     // t w
  double v1;     // (1 - t) v
  double w1;     // (1 - t) w
  bool dry;      // the dry flag is set
  bool closed;   // closed to the top by the structure or an obstacle
  bool passage;  // wet, closed to the top, with open cells below
  bool deck;     // under a deck given by layer counts (under_layer_deck)
};

thread_local std::vector<CornerCell> g_corner_cells;

// A plain cell: wet, open to the top, not under a deck, and handing its
// corners its level alone (no share as a depth). Its weight and its share
// of the level in lines by column, for the sweep over the nodes whose four
// cells are all plain; 0 for the other cells. Two slots, as g_corner_cells;
// need marks the nodes of a row that take the full rules.
// (The marks are of their own type, not a character type, so that storing
// one does not make the compiler load again every value the cell loop holds.)
enum class Mark : unsigned char { other = 0, plain = 1 };
struct PlainLines {
  std::vector<double> w, v;
  std::vector<Mark> ok;
  std::vector<unsigned char> need;
};
thread_local PlainLines g_plain;

// The plain lines of one row of cells, indexed by cell column.
struct PlainCells {
  const double* w;
  const double* v;
  const Mark* ok;
};

// Nodes i = i0..i1 of a row whose four cells (i-1, i of rows a and b) are
// plain: the weighted mean of the cells' levels, summed as the full rules
// sum them (row a before row b, column i-1 before i, the empty depth and
// closed sums added as zeros), lifted to the node's film. Z1 of a node with
// a cell that is not plain is left as it is, and need set for it; the edge
// work (E, Wn, Ei, when given) is that of a node without passage.
FLUVIA_WIDE_LOOPS
void plain_nodes(const PlainCells& pa, const PlainCells& pb, const double* __restrict g, double* __restrict z1,
                 double* __restrict e, double* __restrict wn, double* __restrict ei, unsigned char* __restrict need,
                 int i0, int i1, double film) {
  const double* __restrict wa = pa.w;
  const double* __restrict va = pa.v;
  const Mark* __restrict oa = pa.ok;
  const double* __restrict wb = pb.w;
  const double* __restrict vb = pb.v;
  const Mark* __restrict ob = pb.ok;
#pragma omp simd
  for (int i = i0; i <= i1; ++i) {
    const bool ok = (unsigned(oa[i - 1]) & unsigned(oa[i]) & unsigned(ob[i - 1]) & unsigned(ob[i])) != 0;
    double sw = 0.0;
    sw += va[i - 1];
    sw += va[i];
    sw += vb[i - 1];
    sw += vb[i];
    double aw = 0.0;
    aw += wa[i - 1];
    aw += wa[i];
    aw += wb[i - 1];
    aw += wb[i];
    sw += 0.0;
    aw += 0.0;
    const double zn = (sw + 0.0 * g[i] + 0.0) / (aw + 0.0);
    const double f = g[i] + film;
    const double zz = (zn >= f) ? zn : f;
    const bool take = ok && aw != 0.0;
    z1[i] = take ? zz : z1[i];
    need[i] = ok ? 0 : 1;
  }
  if (e) {
#pragma omp simd
    for (int i = i0; i <= i1; ++i) {
      double aw = 0.0;
      aw += wa[i - 1];
      aw += wa[i];
      aw += wb[i - 1];
      aw += wb[i];
      aw += 0.0;
      e[i] = 0.0;
      ei[i] = 0.0;
      wn[i] = aw + 0.0;
    }
  }
}

// The row of cells a thread's last node row formed into its second slot:
// the next node row of the thread's sweep has it as its first row of cells
// and takes it as it stands (nothing the cells are formed from changes
// while the node rows are formed). Lives for one sweep of the node rows.
struct HeldCells {
  int row = std::numeric_limits<int>::min();
  int slot = 0;
};

// The plain lines of the cells ci = c0 .. c1 of row cj into g_plain at
// slot + ci - c0, in one branch-free sweep over the row: every cell's
// weight and level share are formed as for a wet column open to the top,
// and kept where the cell is plain (the same operations on the same values
// as the full rules of corner_cells, so the same bits). Returns whether any
// cell of the row is not plain.
FLUVIA_WIDE_LOOPS
bool plain_cells(int c0, int c1, int cj, std::size_t slot) {
  double* __restrict pw = g_plain.w.data() + slot - c0;
  double* __restrict pv = g_plain.v.data() + slot - c0;
  Mark* __restrict pok = g_plain.ok.data() + slot - c0;
  const auto G = zb_g.view();
  const auto D = L_dry.view();
  const auto zc = zpc.view();
  const auto b = zb.view();
  const auto A = area2d.view();
  const auto Fx = icb_fx.view();
  const auto Ob = L_ob.view();
  const int top_layer = nl;
  const double h_min = H_min;
  const bool wad = i_WAD == 1;
  // The weight's row and columns as corner_cells takes them; without
  // periodic ends in i the columns c0 .. c1 lie inside the array as they
  // are.
  const int wj = weight_row(cj);
  const double* __restrict ar = &A(c0, wj) - c0;
  const std::int32_t* __restrict fx = &Fx(c0, cj, top_layer) - c0;
  const std::int32_t* __restrict ob = &Ob(c0, cj, top_layer) - c0;
  const std::int32_t* __restrict dr = &D(c0, cj) - c0;
  const double* __restrict zr = &zc(c0, cj) - c0;
  const double* __restrict br = &b(c0, cj) - c0;
  const double* __restrict g0 = &G(c0, cj) - c0;
  const double* __restrict g1 = &G(c0, cj + 1) - c0;
  int other = 0;
#pragma omp simd reduction(| : other)
  for (int ci = c0; ci <= c1; ++ci) {
    const double area = ar[ci];
    const double w = area > 0.0 ? area : 1.0;
    const bool closed = (fx[ci] == 1) | (ob[ci] == 1);
    const bool dry = dr[ci] != 0;
    const double bed = br[ci], zcell = zr[ci];
    const double g00 = g0[ci], g10 = g0[ci + 1], g01 = g1[ci], g11 = g1[ci + 1];
    const double zg = 0.25 * (g00 + g10 + g01 + g11);
    const double zl = zcell + (zg - bed);
    const double v = w * zl;
    const double top = std::max(std::max(g00, g10), std::max(g01, g11));
    const double band = (top - zg) + h_min;
    // Formed in every lane and then selected, so that the sweep has no branch.
    const double share = std::clamp((top + band - zl) / band, 0.0, 1.0);
    const double t = wad ? 0.0 : share;
    const bool plain = !dry && !closed && !(t > 0.0);
    pw[ci] = plain ? w : 0.0;
    pv[ci] = plain ? v : 0.0;
    pok[ci] = plain ? Mark::plain : Mark::other;
    other |= plain ? 0 : 1;
  }
  return other != 0;
}

// The cells ci = c0 .. c1 of row cj into cc[ci - c0], and their plain
// lines into g_plain at slot + ci - c0. Where the columns are not periodic
// in i the plain lines come from plain_cells, and only the cells that are
// not plain are formed into cc: the full rules take a plain cell from its
// plain lines (corner_of).
void corner_cells(CornerCell* cc, int c0, int c1, int cj, std::size_t slot) {
  double* const pw = g_plain.w.data() + slot - c0;
  double* const pv = g_plain.v.data() + slot - c0;
  Mark* const pok = g_plain.ok.data() + slot - c0;
  const bool lines = i_REP == 0;
  if (lines && !plain_cells(c0, c1, cj, slot)) return;
  // Views and settings in locals: the flags stored into the cells are of a
  // character type, and each store would otherwise make the compiler load
  // every global the loop reads again.
  const auto G = zb_g.view();
  const auto D = L_dry.view();
  const auto zc = zpc.view();
  const auto b = zb.view();
  const auto A = area2d.view();
  const auto Fx = icb_fx.view();
  const auto Ob = L_ob.view();
  const int top_layer = nl;
  const double h_min = H_min;
  const double film = 0.01 * h_min;
  const bool wad = i_WAD == 1;
  const int wj = weight_row(cj);
  const bool wrap_i = i_REP == 1;
  const int ni_ = ni, nx_ = nx;
  for (int ci = c0; ci <= c1; ++ci) {
    if (lines && pok[ci] == Mark::plain) continue;
    // The cell's plan-area weight (cell_weight).
    int wi = ci;
    if (wrap_i) {
      if (wi < 1) wi += ni_;
      if (wi > ni_) wi -= ni_;
    }
    wi = std::clamp(wi, -1, nx_ + 1);
    const double area = A(wi, wj);
    const double w = area > 0.0 ? area : 1.0;
    const bool top_fixed = Fx(ci, cj, top_layer) == 1;
    const bool closed = top_fixed || Ob(ci, cj, top_layer) == 1;
    const bool dry = D(ci, cj) != 0;
    // Only a column whose top cell the structure fixes can lie under a deck.
    const bool deck = top_fixed && under_layer_deck(ci, cj);
    CornerCell& c = cc[ci - c0];
    pw[ci] = pv[ci] = 0.0;
    pok[ci] = Mark::other;
    if (dry) {
      c.sdry = w * std::max(zc(ci, cj) - b(ci, cj), 0.0);
      c.w = w;
      c.closed = closed;
      c.dry = true;
      c.deck = deck;
      c.passage = false;
      continue;
    }
    if (closed && passage_column(ci, cj)) {
      c.w = w;
      c.closed = true;
      c.dry = false;
      c.deck = deck;
      c.passage = true;
      continue;
    }
    const double bed = b(ci, cj), zcell = zc(ci, cj);
    const double g00 = G(ci, cj), g10 = G(ci + 1, cj), g01 = G(ci, cj + 1), g11 = G(ci + 1, cj + 1);
    const double zg = 0.25 * (g00 + g10 + g01 + g11);
    // A column closed from the start may have no level of its own yet
    // (the surface step lifts it to the film): it counts with the film.
    const double zo = closed ? std::max(zcell, bed + film) : zcell;
    const double zl = zo + (zg - bed);
    const double v = w * zl;
    const double top = std::max(std::max(g00, g10), std::max(g01, g11));
    // A wet cell whose level comes down to the bed of one of its corners (a
    // shore cell on a falling level) hands its corners its depth over their
    // beds, as a dry one does, else its level would stand under that
    // corner's bed and the floor there would add water. Between its level
    // and its depth it passes by a share that grows as the level nears its
    // highest corner bed, over a band of the cell's bed relief and H_min:
    // the corners then move smoothly, and each share hands the corners the
    // cell's water exactly. With wetting and drying the dry flag does this:
    // a cell whose level nears its highest corner bed falls dry. A closed
    // column passes so with the level it keeps: without wetting and drying
    // a draining column is closed when it falls dry, and its corners must
    // not jump from its depth to its level then.
    const double band = (top - zg) + h_min;
    const double t = wad ? 0.0 : std::clamp((top + band - zl) / band, 0.0, 1.0);
    if (!deck && !closed && !(t > 0.0)) {
      pw[ci] = w;
      pv[ci] = v;
      pok[ci] = Mark::plain;
    }
    c.w = w;
    c.zo = zo;
    c.v = v;
    c.t = t;
    if (t > 0.0) {
      c.tsd = t * w * std::max(zo - bed, 0.0);
      c.tw = t * w;
      if (t < 1.0) {
        c.v1 = (1.0 - t) * v;
        c.w1 = (1.0 - t) * w;
      }
    }
    c.closed = closed;
    c.dry = false;
    c.deck = deck;
    c.passage = false;
  }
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
void surface_node_row(int j, HeldCells& held) {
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
  const bool edges = edge_work_ready();
  const auto E = edges ? g_edge.excess.view() : View<double, 2>{};
  const auto Wn = edges ? g_edge.weight.view() : View<double, 2>{};
  const auto Ei = edges ? g_edge.inner.view() : View<double, 2>{};
  const auto Zx = edges ? g_edge.exact.view() : View<double, 2>{};
  bool any_excess = false;
  int ja = j - 1, jb = j;
  if (j_REP == 0) {
    if (j == 1) ja = 1;
    if (j == ny) jb = nj;
  }
  // The cells of the two rows, from the first column a node of the row
  // takes to the last.
  const int c0 = i_REP == 0 ? 1 : 0, c1 = nx - 1;
  const std::size_t row_len = std::size_t(nx) + 3;
  if (g_corner_cells.size() < 2 * row_len) {
    g_corner_cells.resize(2 * row_len);
    g_plain.w.resize(2 * row_len);
    g_plain.v.resize(2 * row_len);
    g_plain.ok.resize(2 * row_len);
    g_plain.need.resize(row_len);
    held.row = std::numeric_limits<int>::min();
  }
  CornerCell* const slots[2] = {g_corner_cells.data(), g_corner_cells.data() + row_len};
  // Each row of cells is formed once per sweep: the first row is the
  // second of the thread's last node row where the rows run on, and the
  // end rows of a bank without side wall take the same row twice.
  const int sa = held.row == ja ? held.slot : 0;
  if (held.row != ja) corner_cells(slots[sa], c0, c1, ja, sa * row_len);
  int sb = sa;
  if (jb != ja) {
    sb = 1 - sa;
    corner_cells(slots[sb], c0, c1, jb, sb * row_len);
  }
  held.row = jb;
  held.slot = sb;
  const CornerCell* const cell_row[2] = {slots[sa], slots[sb]};
  const double* const plain_w[2] = {g_plain.w.data() + std::size_t(sa) * row_len,
                                    g_plain.w.data() + std::size_t(sb) * row_len};
  const double* const plain_v[2] = {g_plain.v.data() + std::size_t(sa) * row_len,
                                    g_plain.v.data() + std::size_t(sb) * row_len};
  const Mark* const plain_ok[2] = {g_plain.ok.data() + std::size_t(sa) * row_len,
                                   g_plain.ok.data() + std::size_t(sb) * row_len};
  // The nodes whose four cells are all plain (see plain_nodes) are formed
  // in one sweep; the others, and the end nodes of an open reach (which
  // take their end cells twice), by the full rules below.
  const int iv0 = i_REP == 0 ? 2 : 1, iv1 = nx - 1;
  unsigned char* const need = g_plain.need.data();
  if (iv1 >= iv0) {
    const PlainCells pa{g_plain.w.data() + std::size_t(sa) * row_len - c0,
                        g_plain.v.data() + std::size_t(sa) * row_len - c0,
                        g_plain.ok.data() + std::size_t(sa) * row_len - c0};
    const PlainCells pb{g_plain.w.data() + std::size_t(sb) * row_len - c0,
                        g_plain.v.data() + std::size_t(sb) * row_len - c0,
                        g_plain.ok.data() + std::size_t(sb) * row_len - c0};
    plain_nodes(pa, pb, &G(1, j) - 1, &Z1(1, j, nz) - 1, edges ? &E(1, j) - 1 : nullptr,
                edges ? &Wn(1, j) - 1 : nullptr, edges ? &Ei(1, j) - 1 : nullptr, need, iv0, iv1, film);
  }
  for (int i = 1; i <= nx - i_REP; ++i) {
    if (i >= iv0 && i <= iv1 && need[i] == 0) continue;
    int ic[2] = {i - 1, i};
    if (i_REP == 0) {
      if (i == 1) ic[0] = 1;
      if (i == nx) ic[1] = ni;
    }
    const int jc[2] = {ja, jb};
    // The four cells round the node, [row][column]; a plain cell as its
    // plain lines give it (wet, open to the top, not under a deck, handing
    // its level alone).
    CornerCell cells[2][2];
    for (int bb = 0; bb < 2; ++bb)
      for (int a = 0; a < 2; ++a) {
        const int q = ic[a] - c0;
        if (i_REP == 0 && plain_ok[bb][q] == Mark::plain) {
          CornerCell& c = cells[bb][a];
          c.w = plain_w[bb][q];
          c.v = plain_v[bb][q];
          c.t = 0.0;
          c.dry = c.closed = c.passage = c.deck = false;
        } else {
          cells[bb][a] = cell_row[bb][q];
        }
      }
    bool under[2][2];  // [row][column] of the four cells round the node
    for (int bb = 0; bb < 2; ++bb)
      for (int a = 0; a < 2; ++a) under[bb][a] = cells[bb][a].deck;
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
    bool passage = false, height_deck = false;
    bool outside = false, layer_passage = false;
    for (int bb = 0; bb < 2; ++bb)
      for (int a = 0; a < 2; ++a) {
        const bool deck = under[bb][a];
        outside = outside || !deck;
        layer_passage = layer_passage || (deck && !cells[bb][a].dry);
      }
    // Four dry columns under the deck (a bank the water has left): the
    // node lies on their film, as among any dry cells.
    const bool deck_dry = !outside && !layer_passage;
    for (int bb = 0; bb < 2; ++bb)
      for (int a = 0; a < 2; ++a) {
        const int ci = ic[a], cj = jc[bb];
        const CornerCell& c = cells[bb][a];
        // A column under a deck given by layer counts: a wet one (a
        // passage) holds what its open cells hold under the held split
        // node, not its corner nodes of the surface, and gives the nodes
        // nothing; the other cells around a node share it as they would at
        // the edge of the reach. A dry one holds its film, which its
        // corners must show like any dry cell's: it gives its depth where
        // the node has a cell outside the deck or all four are dry, and
        // nothing where all four lie under it beside a wet passage (that
        // node stays where it is, over the passages).
        // Were the dry cells at a node beside a passage dropped as well, a
        // dry bank cell next to it would have its corners lifted to the
        // level of the wet cell beside it, and the grid would gain water
        // with every rise of that level that no face carried (and lose it
        // as it falls).
        if (under[bb][a] && (!c.dry || (!outside && !deck_dry))) continue;
        const double w = c.w;
        if (c.dry) {
          sd += c.sdry;
          ad += w;
        } else if (c.passage) {
          passage = true;
          height_deck = height_deck || passage_under_height_deck(ci, cj);
        } else {
          // Beside a passage under a deck by layer counts a wet column
          // closed to the top by an obstacle (a pier) gives its kept level
          // no say: it may lie at its film, and the node, the top of the
          // passage's corner, would be drawn down onto the deck's underside.
          if (c.closed && layer_passage) continue;
          const double v = c.v;
          if (c.t > 0.0) {
            sd += c.tsd;
            ad += c.tw;
            if (c.t < 1.0) {
              (c.closed ? sc : sw) += c.v1;
              (c.closed ? ac : aw) += c.w1;
            }
          } else if (c.closed) {
            // A column closed to the top by an obstacle keeps the level it
            // had when it closed, which it takes up again when it opens: it
            // counts with that level, which holds still meanwhile.
            sc += v;
            ac += w;
            // A deck over a bank whose kept level stands above the deck's
            // underside (see the passage rule below).
            if (deck_over_bank(ci, cj, c.zo)) {
              sb += v;
              ab += w;
            }
          } else {
            sw += v;
            aw += w;
          }
        }
      }
    if (edges) E(i, j) = Wn(i, j) = Ei(i, j) = 0.0;
    // The level the node would take with every cell round it but the
    // passages: at it the grid would hold what the cells' surfaces carry.
    // Beside a passage the node takes the open wet columns' level instead,
    // and dry (or closed) cells sharing it would hold water they do not
    // have, growing and shrinking with the level beside them; that excess
    // goes to a neighbouring node below.
    const double w_all = aw + ac + ad;
    const double z_all = w_all > 0.0 ? (sw + sc + ad * G(i, j) + sd) / w_all : 0.0;
    const bool excess = edges && passage && aw + ac > 0.0 && ad + ac > 0.0;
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
      // Among passages and dry (or closed) cells alone the node holds the
      // level the passages hang on: the dry cells sharing it would hold the
      // water between that level and their own (the node stood at the wet
      // level beside them when the last open column round it closed at its
      // top). That excess goes along the node row to the nodes that carry
      // their cells, past the passages' nodes (the last loop below).
      if (edges && height_deck && w_all > 0.0) {
        Ei(i, j) = (Z1(i, j, nz) - std::max(z_all, G(i, j) + film)) * w_all;
        any_excess = any_excess || Ei(i, j) > 0.0;
      }
      continue;
    }
    double zn = (sw + ad * G(i, j) + sd) / (aw + ad);
    // Where the passages round the node hang on a split node held at a
    // deck's underside, the node need stand only as high as holds it there:
    // between that and the open columns' level it takes the level of all
    // its cells but the passages, so that as little as may be is handed on.
    const int s = split_level(kst(i, j));
    if (excess && s > 0 && !std::isnan(U(i, j)))
      zn = std::max(z_all, std::min(deck_holding_surface(U(i, j), G(i, j), s), zn));
    // A wet cell that the next wetting-and-drying pass will dry may stand
    // below a corner's bed for a step: the node stays on its film.
    const double f = G(i, j) + film;
    Z1(i, j, nz) = (zn >= f) ? zn : f;
    if (edges && !passage) Wn(i, j) = aw + ad;
    if (excess) {
      E(i, j) = (Z1(i, j, nz) - std::max(z_all, f)) * w_all;
      any_excess = true;
    }
  }
  if (!any_excess) return;
  // A node beside a passage whose level is held by the open columns gives
  // the water its dry or closed cells would gain to the nodes along the row
  // away from the deck that carry their cells exactly (a quarter of each
  // cell's plan area per unit of node height on either side): the grid then
  // holds the water the cell surfaces carry, while the passage keeps its
  // corner. Each of those nodes gives up at most a quarter of its depth over
  // its film and the next one out the rest, so that the surface draws down
  // over a few nodes instead of notching one: given all at once, a bank-toe
  // node beside a deck lost up to two thirds of its depth, or fell to its
  // film. The depth that bounds the share is the smallest of the node and
  // its wet cells (a dry one has none to lose): a node at the corner of a
  // shallow shore column draining beside the deck would otherwise cut that
  // column's top cell by a quarter of the deeper water next to it each
  // step, and the column's vertical flux swung from step to step until the
  // bed update failed. What the row cannot take so, the first node takes
  // down to its film. The end nodes of an open reach take their end cells
  // twice over (see above), so a height there does not hold what its weight
  // says: they take nothing.
  constexpr double kShare = 0.25;
  const int lo = i_REP == 0 ? 2 : 1, hi = i_REP == 0 ? nx - 1 : nx - i_REP;
  for (int i = 1; i <= nx - i_REP; ++i) Zx(i, j) = Z1(i, j, nz);
  for (int i = 1; i <= nx - i_REP; ++i) {
    if (E(i, j) == 0.0) continue;
    const int dir = (i > lo && Wn(i - 1, j) > 0.0) ? -1 : (i < hi && Wn(i + 1, j) > 0.0) ? 1 : 0;
    if (dir == 0) continue;
    double rest = E(i, j);
    for (int n = i + dir; rest > 0.0 && n >= lo && n <= hi && Wn(n, j) > 0.0; n += dir) {
      double h = Z1(n, j, nz) - G(n, j);
      for (const int cj : {ja, jb})
        for (const int ci : {n - 1, n})
          if (D(ci, cj) == 0) h = std::min(h, zc(ci, cj) - b(ci, cj));
      const double take = std::min(rest, kShare * std::max(h - film, 0.0) * Wn(n, j));
      Z1(n, j, nz) -= take / Wn(n, j);
      rest -= take;
    }
    const int nb = i + dir;
    Z1(nb, j, nz) = std::max(Z1(nb, j, nz) - rest / Wn(nb, j), G(nb, j) + film);
  }
  // A node inside the deck (passages on both sides) gives its excess past
  // the passages' nodes to the nearest nodes of the row that carry their
  // cells, each keeping at least three quarters of the depth it had before
  // any node gave back (its own and its wet cells', over the film, as
  // above). What the row cannot take so stays: the first node is not drawn
  // down to its film beside a deck for it.
  for (int i = 1; i <= nx - i_REP; ++i) {
    if (!(Ei(i, j) > 0.0)) continue;
    int up = i - 1, dn = i + 1;
    while (up >= lo && Wn(up, j) == 0.0) --up;
    while (dn <= hi && Wn(dn, j) == 0.0) ++dn;
    const bool has_up = up >= lo && up <= hi, has_dn = dn >= lo && dn <= hi;
    if (!has_up && !has_dn) continue;
    const int dir = has_up && (!has_dn || i - up <= dn - i) ? -1 : 1;
    double rest = Ei(i, j);
    for (int n = dir < 0 ? up : dn; rest > 0.0 && n >= lo && n <= hi && Wn(n, j) > 0.0; n += dir) {
      double h = Zx(n, j) - G(n, j);
      for (const int cj : {ja, jb})
        for (const int ci : {n - 1, n})
          if (D(ci, cj) == 0) h = std::min(h, zc(ci, cj) - b(ci, cj));
      const double keep = Zx(n, j) - kShare * std::max(h - film, 0.0);
      const double take = std::min(rest, std::max(Z1(n, j, nz) - keep, 0.0) * Wn(n, j));
      Z1(n, j, nz) -= take / Wn(n, j);
      rest -= take;
    }
  }
}

}  // namespace

void ZP_ZPC_surf_rows_team() {
  // Each node row reads the surface, the flags and the old nodes only.
  HeldCells held;
#pragma omp for schedule(static) nowait
  for (int j = -2; j <= ny + 1; ++j) surface_node_row(j, held);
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

void surface_edge_work() {
  if (edge_work_ready()) return;
  const Box<2> b = plan_column_box();
  g_edge.excess.allocate("surface_edge_excess", b);
  g_edge.weight.allocate("surface_edge_weight", b);
  g_edge.inner.allocate("surface_edge_inner", b);
  g_edge.exact.allocate("surface_edge_exact", b);
}

void ZP_ZPC_surf() {
  // One level of nodes: it runs on the calling thread, as waking the
  // threads would cost more than the loop.
  surface_edge_work();
  HeldCells held;
  for (int j = -2; j <= ny + 1; ++j) surface_node_row(j, held);
  ZP_ZPC_surf_ghosts();
}

}  // namespace fluvia
