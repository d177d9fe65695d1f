// Cell centre to the staggered positions: the batched transfer row by row,
// with the row classes held while the cell flags stand. The transfers to
// the nodes are in node_transfers.cpp.
#include "grid/transfers.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <omp.h>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "grid/transfer_rows.hpp"

namespace fluvia {

using namespace transfer_rows;

const char* stag_code(Stag p) {
  switch (p) {
    case Stag::grd: return "grd";
    case Stag::cen: return "cen";
    case Stag::upp: return "upp";
    case Stag::vpp: return "vpp";
    case Stag::wpp: return "wpp";
    case Stag::uvp: return "uvp";
    case Stag::vwp: return "vwp";
    case Stag::wup: return "wup";
  }
  return "";
}

namespace {

// Which directions of a position lie on grid lines (two cells averaged)
// rather than between them (one cell).
struct Layout {
  bool gi, gj, gk;
};

Layout layout_of(Stag p) {
  switch (p) {
    case Stag::grd: return {true, true, true};
    case Stag::upp: return {true, false, false};
    case Stag::vpp: return {false, true, false};
    case Stag::wpp: return {false, false, true};
    case Stag::uvp: return {true, true, false};
    case Stag::vwp: return {false, true, true};
    case Stag::wup: return {true, false, true};
    case Stag::cen: break;
  }
  return {false, false, false};
}

// Row work space of the batched transfer, kept between calls: the weight of
// each averaged cell, their sum and the closed flag for every i of a row.
// One per thread: the rows of a transfer are shared out among the threads.
struct RowWork {
  std::vector<double> w;   // 8 lines of the row length
  std::vector<double> ws;  // sum of the weights
  std::vector<unsigned char> closed;
  void ensure(std::size_t len) {
    if (ws.size() < len) {
      w.assign(8 * len, 0.0);
      ws.assign(len, 0.0);
      closed.assign(len, 0);
    }
  }
};
thread_local RowWork row_work;

bool row_uniform_any(bool gi, int nline, bool node, const double* const* f, const std::int32_t* const* c, int i0,
                     int i1) {
  if (node) return row_uniform<true, 4, true>(f, c, i0, i1);
  if (gi) {
    if (nline == 1) return row_uniform<true, 1, false>(f, c, i0, i1);
    if (nline == 2) return row_uniform<true, 2, false>(f, c, i0, i1);
    return row_uniform<true, 4, false>(f, c, i0, i1);
  }
  if (nline == 1) return row_uniform<false, 1, false>(f, c, i0, i1);
  if (nline == 2) return row_uniform<false, 2, false>(f, c, i0, i1);
  return row_uniform<false, 4, false>(f, c, i0, i1);
}

// The plain mean of the row of m fields at once: p[f] the lines of field f,
// d[f] its destination row. The kind of row is settled once for all of
// them, and the fields follow one another in one call. Compiled twice, for
// the base instruction set and for 256-bit vectors, the one the processor
// runs chosen at load time: the same sums and products in the same order,
// so the same bits either way.
template <bool GI, int NL>
[[gnu::always_inline]] inline void uniform_rows(const double* const (*p)[4], double* const* d, int m, int i0,
                                                int i1) {
  for (int f = 0; f < m; ++f) uniform_row<GI, NL>(p[f], d[f], i0, i1);
}

FLUVIA_WIDE_LOOPS __attribute__((flatten))
void uniform_rows_any(bool gi, int nline, const double* const (*p)[4], double* const* d, int m, int i0, int i1) {
  if (gi) {
    if (nline == 1) uniform_rows<true, 1>(p, d, m, i0, i1);
    else if (nline == 2) uniform_rows<true, 2>(p, d, m, i0, i1);
    else uniform_rows<true, 4>(p, d, m, i0, i1);
  } else {
    if (nline == 1) uniform_rows<false, 1>(p, d, m, i0, i1);
    else if (nline == 2) uniform_rows<false, 2>(p, d, m, i0, i1);
    else uniform_rows<false, 4>(p, d, m, i0, i1);
  }
}

}  // namespace

void cen_to_many(Stag dest, const CenTransfer* items, int n) {
  cen_to_many(dest, items, n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

namespace {

// Bounds of a batched transfer to one position.
struct TransferBox {
  Layout lay;
  bool node;
  int i0, i1, j0, j1, k0, k1;
  std::size_t len;  // row length of the weight lines
};

TransferBox transfer_box(Stag dest, int k_from, int k_to) {
  TransferBox b{};
  b.lay = layout_of(dest);
  b.node = dest == Stag::grd;
  b.i0 = 2 * i_REP - 1;
  b.i1 = b.lay.gi ? nx + 1 - 2 * i_REP : nx - i_REP;
  b.j0 = 1;
  b.j1 = b.lay.gj ? ny - j_REP : nj;
  b.k0 = std::max(b.lay.gk ? 1 : 0, k_from);
  b.k1 = std::min(int(nz), k_to);
  b.len = std::size_t(nx) + 3;
  return b;
}

// The cells a row (j, k) of a position averages: lines (lj, lk) of cells
// along i, in averaging order (j before k); with row_flags their fluid
// weights and flags, and for a node the flags of the four lines of the eight
// cells around it.
struct RowLines {
  int nline = 0;
  int lj[4], lk[4];
  const double* fl[4];
  const std::int32_t* cl[4];
};

RowLines row_lines(const TransferBox& bx, int j, int k) {
  const Layout lay = bx.lay;
  RowLines r;
  // Cells taken in k: the layer itself, or the two layers held to 1..nl;
  // in j likewise.
  const int ka = lay.gk ? k_lo_of(k) : k, kb = lay.gk ? k_hi_of(k) : k;
  const int ja = lay.gj ? j_lo_of(j) : j, jb = lay.gj ? j_hi_of(j) : j;
  r.lj[0] = ja;
  r.lk[0] = ka;
  if (lay.gj && lay.gk) {
    r.lj[1] = jb;
    r.lk[1] = ka;
    r.lj[2] = ja;
    r.lk[2] = kb;
    r.lj[3] = jb;
    r.lk[3] = kb;
    r.nline = 4;
  } else if (lay.gj || lay.gk) {
    r.lj[1] = jb;
    r.lk[1] = kb;
    r.nline = 2;
  } else {
    r.nline = 1;
  }
  return r;
}

// The fluid weights and closed flags of the row's lines, which the test of
// a row reads (for a node the flags of the four lines of the eight cells
// around it).
void row_flags(const TransferBox& bx, RowLines& r, int j, int k) {
  const auto F = FLCB.view();
  const auto L = LCB.view();
  for (int l = 0; l < r.nline; ++l) {
    r.fl[l] = row_ptr(F, r.lj[l], r.lk[l]);
    r.cl[l] = row_ptr(L, r.lj[l], r.lk[l]);
  }
  if (bx.node) {
    r.cl[0] = row_ptr(L, j - 1, k - 1);
    r.cl[1] = row_ptr(L, j, k - 1);
    r.cl[2] = row_ptr(L, j - 1, k);
    r.cl[3] = row_ptr(L, j, k);
  }
}

// Classes of a row: every weight 1 and no position closed, every position
// closed, or neither; kUntested asks the transfer to test the row itself.
enum RowKind : int { kUntested = -1, kUniform = 0, kClosed = 1, kMixed = 2 };

// The weight sum and the closed test of position i (index q = i - i0) of a
// row, as the weighted mean takes them; with W set the weights of the
// averaged cells are stored at W[m*len + q].
inline bool position_closed(const TransferBox& bx, const RowLines& r, int i, int j, int k, double* W,
                            double& ws_out) {
  const auto F = FLCB.view();
  const auto L = LCB.view();
  const bool gi = bx.lay.gi;
  const std::size_t q = std::size_t(i - bx.i0);
  const int ia = gi ? i_lo_of(i) : i;
  const int ib = gi ? i_hi_of(i) : i;
  double ws = 0.0;
  int prod = 1;
  int m = 0;
  for (int l = 0; l < r.nline; ++l) {
    const double wa = F(ia, r.lj[l], r.lk[l]);
    if (W) W[std::size_t(m) * bx.len + q] = wa;
    ++m;
    ws += wa;
    prod *= L(ia, r.lj[l], r.lk[l]);
    if (gi) {
      const double wb = F(ib, r.lj[l], r.lk[l]);
      if (W) W[std::size_t(m) * bx.len + q] = wb;
      ++m;
      ws += wb;
      prod *= L(ib, r.lj[l], r.lk[l]);
    }
  }
  if (bx.node)  // the eight cells around the node, unadjusted (SOLID mode 1)
    prod = L(i - 1, j - 1, k - 1) * L(i, j - 1, k - 1) * L(i - 1, j, k - 1) * L(i, j, k - 1) *
           L(i - 1, j - 1, k) * L(i, j - 1, k) * L(i - 1, j, k) * L(i, j, k);
  ws_out = ws;
  return prod == 1 || ws == 0.0;
}

RowKind classify_row(const TransferBox& bx, int j, int k) {
  RowLines r = row_lines(bx, j, k);
  row_flags(bx, r, j, k);
  if (row_uniform_any(bx.lay.gi, r.nline, bx.node, r.fl, r.cl, bx.i0, bx.i1)) return kUniform;
  for (int i = bx.i0; i <= bx.i1; ++i) {
    double ws;
    if (!position_closed(bx, r, i, j, k, nullptr, ws)) return kMixed;
  }
  return kClosed;
}

// Whether every source and destination of a batch has the same index box
// origin and strides as the first source: a row then lies at the same
// offset from each field's base, formed once for the batch.
bool same_layout(const CenTransfer* items, int n) {
  const View<const double, 3>& a = items[0].src;
  auto same = [&](const auto& v) {
    return v.lo(0) == a.lo(0) && v.lo(1) == a.lo(1) && v.lo(2) == a.lo(2) && v.stride() == a.stride();
  };
  for (int it = 0; it < n; ++it)
    if (!same(items[it].src) || !same(items[it].dst)) return false;
  return true;
}

// Offset of element (i=0, j, k) from the base of a field of the layout of v.
inline std::ptrdiff_t row_offset(const View<const double, 3>& v, int j, int k) {
  return (std::ptrdiff_t(j) - v.lo(1)) * v.stride()[1] + (std::ptrdiff_t(k) - v.lo(2)) * v.stride()[2] - v.lo(0);
}

// The row (j, k) of every destination of the batch; kind: the row's class,
// or kUntested; shared: every field of the batch has the same layout
// (same_layout).
FLUVIA_WIDE_LOOPS
void transfer_row(const TransferBox& bx, const CenTransfer* items, int n, int j, int k, int kind, bool shared) {
  const Layout lay = bx.lay;
  const int i0 = bx.i0, i1 = bx.i1;
  const std::size_t len = bx.len;
  if (kind == kClosed) {
    for (int it = 0; it < n; ++it) {
      double* __restrict d = shared ? items[it].dst.base() + row_offset(items[0].src, j, k) : row_ptr(items[it].dst, j, k);
      for (int i = i0; i <= i1; ++i) d[i] = 0.0;
    }
    return;
  }
  // Weights are stored per averaged cell m at w[m*len + (i - i0)].
  row_work.ensure(len);
  double* W = row_work.w.data();
  double* WS = row_work.ws.data();
  unsigned char* CL = row_work.closed.data();
  RowLines r = row_lines(bx, j, k);
  const int nline = r.nline;
  const int* const lj = r.lj;
  const int* const lk = r.lk;

  // A row whose cells are all fluid takes the plain mean below; any
  // other row its weights, their sum and the closed test of every i.
  bool uniform = kind == kUniform;
  if (kind == kUntested) {
    row_flags(bx, r, j, k);
    uniform = row_uniform_any(lay.gi, nline, bx.node, r.fl, r.cl, i0, i1);
  }
  if (!uniform)
    for (int i = i0; i <= i1; ++i) {
      const std::size_t q = std::size_t(i - i0);
      CL[q] = position_closed(bx, r, i, j, k, W, WS[q]) ? 1 : 0;
    }

  // Offsets of the lines and of the destination row, for a batch whose
  // fields share one layout.
  std::ptrdiff_t off[4] = {0, 0, 0, 0}, doff = 0;
  if (shared) {
    for (int l = 0; l < nline; ++l) off[l] = row_offset(items[0].src, lj[l], lk[l]);
    doff = row_offset(items[0].src, j, k);
  }
  // The lines and the destination row of field it.
  auto rows_of = [&](int it, const double** p, double*& d) {
    const CenTransfer& t = items[it];
    if (shared) {
      for (int l = 0; l < nline; ++l) p[l] = t.src.base() + off[l];
      d = t.dst.base() + doff;
    } else {
      for (int l = 0; l < nline; ++l) p[l] = row_ptr(t.src, lj[l], lk[l]);
      d = row_ptr(t.dst, j, k);
    }
  };
  if (uniform) {
    // Every weight is 1: the same sums without the weights, the fields of
    // the batch in groups, one field at a time along the row (few arrays
    // in flight per sweep).
    constexpr int kGroup = 16;
    const double* p[kGroup][4];
    double* d[kGroup];
    for (int it0 = 0; it0 < n; it0 += kGroup) {
      const int m = std::min(kGroup, n - it0);
      if (shared) {
        // Every line at its offset from the field's base (the unused ones
        // at offset 0, never read).
        for (int f = 0; f < m; ++f) {
          const double* const b = items[it0 + f].src.base();
          p[f][0] = b + off[0];
          p[f][1] = b + off[1];
          p[f][2] = b + off[2];
          p[f][3] = b + off[3];
          d[f] = items[it0 + f].dst.base() + doff;
        }
      } else {
        for (int f = 0; f < m; ++f) {
          p[f][0] = p[f][1] = p[f][2] = p[f][3] = nullptr;
          rows_of(it0 + f, p[f], d[f]);
        }
      }
      uniform_rows_any(lay.gi, nline, p, d, m, i0, i1);
    }
    return;
  }
  // One field at a time along the row: few arrays in flight per sweep.
  for (int it = 0; it < n; ++it) {
    const double* p[4] = {nullptr, nullptr, nullptr, nullptr};
    double* d;
    rows_of(it, p, d);
    for (int i = i0; i <= i1; ++i) {
      const std::size_t q = std::size_t(i - i0);
      if (CL[q]) {
        d[i] = 0.0;
        continue;
      }
      const int ia = lay.gi ? i_lo_of(i) : i;
      const int ib = lay.gi ? i_hi_of(i) : i;
      // Closed cells contribute nothing (not even a non-finite value).
      double s = 0.0;
      int m = 0;
      for (int l = 0; l < nline; ++l) {
        const double wa = W[std::size_t(m++) * len + q];
        s += wa != 0.0 ? wa * p[l][ia] : 0.0;
        if (lay.gi) {
          const double wb = W[std::size_t(m++) * len + q];
          s += wb != 0.0 ? wb * p[l][ib] : 0.0;
        }
      }
      d[i] = s / WS[q];
    }
  }
}

// A block of rows jf .. jf + rows - 1 of one level, every one of them of
// the plain-mean class, whose lines lie one row (sj) further for each row
// further in the block: the straight runs of its rows are joined into one
// run over the block (one loop per field instead of one per row). The
// positions the joined run passes between two rows' runs are put right
// afterwards: those outside the position's index range get back what they
// held, and the end positions of a row on grid lines in i, whose cell
// indices are held inside the box, take their own sums. Every position
// gets the sum its row alone gives it. A block takes up to a whole level
// of a usual grid: the setting-up of a field's run (and its tail) is paid
// once per level rather than once for every few rows.
constexpr int kBlockRows = 32;  // rows of a block at most
constexpr int kMaxGap = 8;     // positions between two rows' runs at most
struct BlockRun {
  std::ptrdiff_t off[4];  // lines of the first row, from a field's base
  std::ptrdiff_t doff;    // destination row of the first row
  std::ptrdiff_t sj;      // row stride of the batch's layout
  int rows;               // rows of the block, 2 .. kBlockRows
  int a, b;               // straight run of each row
  bool lo_end, hi_end;    // end positions i = -1, i = nx + 1 in the range
};

template <bool GI, int NL>
[[gnu::always_inline]] inline void uniform_block(const BlockRun& br, const CenTransfer* items, int n) {
  const std::ptrdiff_t sj = br.sj;
  const int last = int(std::ptrdiff_t(br.rows - 1) * sj) + br.b;
  // The positions between the runs of rows r and r + 1 are b + 1 .. b + gap
  // of row r: the first an end position with hi_end (b = nx), the last one
  // with lo_end (a = 0); those between are kept.
  const int g0 = br.b + 1 + (br.hi_end ? 1 : 0);
  const int g1 = int(sj) + br.a - 1 - (br.lo_end ? 1 : 0);
  double keep[kMaxGap][kBlockRows];
  for (int it = 0; it < n; ++it) {
    const double* const base = items[it].src.base();
    const double* const p[4] = {base + br.off[0], base + br.off[1], base + br.off[2], base + br.off[3]};
    double* const d = items[it].dst.base() + br.doff;
    for (int g = g0; g <= g1; ++g)
      for (int r = 0; r + 1 < br.rows; ++r) keep[g - g0][r] = d[r * sj + g];
    uniform_row<GI, NL>(p, d, br.a, last);
    for (int g = g0; g <= g1; ++g)
      for (int r = 0; r + 1 < br.rows; ++r) d[r * sj + g] = keep[g - g0][r];
    if constexpr (GI) {
      for (int r = 0; r < br.rows; ++r) {
        const std::ptrdiff_t o = r * sj;
        const double* const p0 = p[0] + o;
        const double* const p1 = p[1] + o;
        const double* const p2 = p[2] + o;
        const double* const p3 = p[3] + o;
        if (br.lo_end) d[o - 1] = plain_sum<GI, NL>(p0, p1, p2, p3, -1, -1);
        if (br.hi_end) d[o + nx + 1] = plain_sum<GI, NL>(p0, p1, p2, p3, nx, nx);
      }
    }
  }
}

FLUVIA_WIDE_LOOPS __attribute__((flatten))
void uniform_block_any(bool gi, int nline, const BlockRun& br, const CenTransfer* items, int n) {
  if (gi) {
    if (nline == 1) uniform_block<true, 1>(br, items, n);
    else if (nline == 2) uniform_block<true, 2>(br, items, n);
    else uniform_block<true, 4>(br, items, n);
  } else {
    if (nline == 1) uniform_block<false, 1>(br, items, n);
    else if (nline == 2) uniform_block<false, 2>(br, items, n);
    else uniform_block<false, 4>(br, items, n);
  }
}

// Rows of closed positions i0 .. i1, rows of them sj apart from the row at
// doff of every field of the batch (one layout): 0 throughout, filled row
// by row as a row formed alone is (one short fill each, on vector stores,
// even where the rows meet end to end).
void closed_block(const CenTransfer* items, int n, std::ptrdiff_t doff, std::ptrdiff_t sj, int rows, int i0,
                  int i1) {
  const std::ptrdiff_t len = i1 - i0 + 1;
  for (int it = 0; it < n; ++it) {
    double* const d = items[it].dst.base() + doff + i0;
    for (int r = 0; r < rows; ++r) std::fill(d + r * sj, d + r * sj + len, 0.0);
  }
}

// The ghost cells of the destinations of a batch (several fields in one
// pass) on the levels k0 .. k1 of each (the levels of a field outside the
// window are left), as s (serial or team) says; a team's fills end without
// a barrier, which the caller places. Each level's fill reads and writes
// that level only. Returns the number of fields filled.
int fill_levels(Stag dest, const CenTransfer* items, int n, int k0, int k1, Share s) {
  constexpr int kBatch = 16;
  GhostFill set[kBatch];
  int m = 0, filled = 0;
  auto fill = [&] {
    if (s == Share::team) {
      cBCn_set_team_nowait(set, m);
    } else {
      cBCn_set(set, m);
    }
    filled += m;
    m = 0;
  };
  for (int it = 0; it < n; ++it) {
    if (items[it].csig == nullptr) continue;
    const View<double, 3> d = items[it].dst;
    const int a = std::max(k0, d.lo(2)), b = std::min(k1, d.hi(2));
    if (a > b) continue;
    const View<double, 3> w = (a == d.lo(2) && b == d.hi(2)) ? d : d.window(box3(d.lo(0), d.hi(0), d.lo(1), d.hi(1), a, b));
    set[m++] = GhostFill{w, "n", stag_code(dest), items[it].csig};
    if (m == kBatch) fill();
  }
  if (m > 0) fill();
  return filled;
}

// Whether the ghost cells of every destination of the batch can be filled
// row by row as the rows are formed (side-wall mirror or no fill in j, no
// ends in i, distinct storage); their row codes in rows.
constexpr int kRowFill = 32;
bool row_fill_codes(Stag dest, const CenTransfer* items, int n, GhostRows* rows) {
  if (n > kRowFill) return false;
  for (int it = 0; it < n; ++it) {
    if (items[it].csig == nullptr) continue;
    if (!cBCn_rows_of(GhostFill{items[it].dst, "n", stag_code(dest), items[it].csig}, rows[it])) return false;
    for (int q = 0; q < it; ++q)
      if (items[q].dst.base() == items[it].dst.base()) return false;
  }
  return true;
}

// The row classes of every position, formed from the flags copied beside
// them, for the grid and end codes of key (transfer_rows_hold_team). Only
// LCB is copied: the classes are formed and held only while every fluid
// weight FLCB is 1 - LCB, so that the copy stands for both.
struct HeldRows {
  bool formed = false;   // kind holds the classes of the flags in lcb
  // Generation of the hold, advanced by every release: a thread takes the
  // held classes only while its record of the hold it settled is this one.
  std::uint64_t gen = 1;
  std::array<int, 10> key{};
  std::vector<std::int32_t> lcb;
  // Per chunk of the flags: 1 when LCB differs from its copy, 2 when a
  // fluid weight is not 1 - LCB.
  std::vector<unsigned char> changed;
  TransferBox box[8]{};
  std::size_t first[9]{};           // first row of each position in kind
  std::vector<unsigned char> kind;  // rows (j, k) of each box, j fastest
};
HeldRows held_rows;

// Per thread: the generation of the hold whose classes the thread takes
// (held_gen), of the hold whose flag scan it has yet to settle
// (pending_gen), and whether that hold sized the classes afresh.
thread_local std::uint64_t held_gen = 0;
thread_local std::uint64_t pending_gen = 0;
thread_local bool pending_rebuild = false;

// Whether the calling thread takes the held row classes.
inline bool rows_held() { return held_gen == held_rows.gen; }

// The rest of a hold (transfer_rows_hold_team), once the flag scan of every
// thread is complete: called by every thread of the team at its first
// batched transfer (after a barrier). Where the flags differ from their
// copy the classes are formed again, rows shared among the team; where a
// fluid weight is not 1 - LCB the rows test themselves and the classes are
// formed afresh at the next hold. Every thread reads the same chunk flags,
// so that all take the same branches.
void settle_held_rows() {
  HeldRows& h = held_rows;
  if (pending_gen != h.gen) return;
  pending_gen = 0;
  constexpr Stag kPositions[] = {Stag::grd, Stag::upp, Stag::vpp, Stag::wpp, Stag::uvp, Stag::vwp, Stag::wup};
  const std::size_t nc = h.changed.size();
  const unsigned char* const changed = h.changed.data();
  bool any = pending_rebuild, off = false;
  for (std::size_t c = 0; c < nc; ++c) {
    any = any || changed[c] != 0;
    off = off || changed[c] == 2;
  }
  if (off) {
#pragma omp single nowait
    h.formed = false;
    return;
  }
  if (any) {
    const std::size_t total = h.first[8];
#pragma omp for schedule(static)
    for (std::size_t q = 0; q < total; ++q) {
      int p = 0;
      for (const Stag s : kPositions)
        if (q >= h.first[int(s)] && q < h.first[int(s) + 1]) p = int(s);
      const TransferBox& b = h.box[p];
      const std::size_t r = q - h.first[p];
      const std::size_t w = std::size_t(b.j1 - b.j0 + 1);
      const int j = b.j0 + int(r % w), k = b.k0 + int(r / w);
      h.kind[q] = std::uint8_t(classify_row(b, j, k));
    }
    // After the loop's barrier: read by the next hold only.
#pragma omp single nowait
    h.formed = true;
  }
  held_gen = h.gen;
}

constexpr std::size_t kFlagChunk = 4096;

std::array<int, 10> rows_key() {
  return {int(nx), int(ny), int(nz), int(nl), int(ni), int(nj), int(i_REP), int(j_REP), int(j_SBCr), int(j_SBCl)};
}

// Index of the row (j, k) of position p in the held classes.
inline std::size_t held_index(int p, int j, int k) {
  const TransferBox& b = held_rows.box[p];
  return held_rows.first[p] + std::size_t(k - b.k0) * std::size_t(b.j1 - b.j0 + 1) + std::size_t(j - b.j0);
}

// The row's class when the classes are held (held), otherwise kUntested.
inline int held_kind(bool held, Stag dest, int j, int k) {
  return held ? int(held_rows.kind[held_index(int(dest), j, k)]) : int(kUntested);
}

// The address range of a view's elements.
inline std::pair<const double*, const double*> extent_of(const View<const double, 3>& v) {
  const double* lo = v.base();
  const double* hi = v.base();
  for (int r = 0; r < 3; ++r) {
    const std::ptrdiff_t span = std::ptrdiff_t(v.hi(r) - v.lo(r)) * v.stride()[r];
    (span < 0 ? lo : hi) += span;
  }
  return {lo, hi};
}

// The shape of the blocks of a batch (BlockRun without the rows), or false
// when its rows are formed one at a time: blocks need one layout shared by
// every field with unit stride in i, few positions between two rows' runs,
// and no destination overlapping a source (a block forms one field's rows
// before the next field's, a row all fields' at once); and the held row
// classes, which sweep_rows asks for.
bool block_shape(const TransferBox& bx, const CenTransfer* items, int n, bool shared, BlockRun& br) {
  if (!shared) return false;
  const View<const double, 3>& s0 = items[0].src;
  if (s0.stride()[0] != 1) return false;
  br.sj = s0.stride()[1];
  br.a = bx.lay.gi ? std::max(bx.i0, 0) : bx.i0;
  br.b = bx.lay.gi ? std::min(bx.i1, int(nx)) : bx.i1;
  br.lo_end = bx.lay.gi && bx.i0 == -1;
  br.hi_end = bx.lay.gi && bx.i1 == nx + 1;
  const std::ptrdiff_t gap = br.sj - (br.b - br.a + 1);
  if (br.a > br.b || gap < 0 || gap > kMaxGap) return false;
  for (int q = 0; q < n; ++q) {
    const auto d = extent_of(items[q].dst);
    for (int it = 0; it < n; ++it) {
      const auto c = extent_of(items[it].src);
      if (d.first <= c.second && c.first <= d.second) return false;
    }
  }
  return true;
}

// The class under which row (j, k) of a position may join a block: the
// plain-mean class with its lines one row after those of row j - 1 (not so
// at a bank without side wall, which takes its first interior row twice),
// or the closed class; kUntested for a row formed alone.
inline int block_kind(Stag dest, const TransferBox& bx, int j, int k) {
  const int kind = held_rows.kind[held_index(int(dest), j, k)];
  if (kind == kClosed) return kClosed;
  if (kind == kUniform && (!bx.lay.gj || (j_lo_of(j) == j - 1 && j_hi_of(j) == j))) return kUniform;
  return kUntested;
}

// The rows (j, k) of the box, numbered level by level (j fastest), shared
// among the team in contiguous blocks (s team: the split of the team's
// shares, TeamRows::block, so that a thread forms the same rows in every
// transfer of the step and keeps them in its cache; for a position between
// levels in k, the layers 1 .. nl apart from the ghost layers, see below) or
// all on the calling thread. A thread's block is cut at the level boundaries
// and into pieces of at most kBlockRows rows of equal length as near as may
// be. Within a piece, with blocks set and the row classes held, each run of
// two or more rows that may join a block under one class (block_kind) goes to
// block(jf, jl, k) and every other row to row(j, k); otherwise every row to
// row(j, k). Which thread forms a row, and whether it is formed alone or in a
// block, leaves its values as they are; so a thread that sees the classes
// held before the others do needs no agreement with them. A team ends in a
// barrier only with wait set.
template <class Row, class Block>
void sweep_rows(Stag dest, const TransferBox& bx, bool blocks, bool held, Share s, bool wait, const Row& row,
                const Block& block) {
  const int k0 = bx.k0, j0 = bx.j0, j1 = bx.j1;
  const int nrows = j1 - j0 + 1;
  const bool joined = blocks && held;
  // Rows ja .. jb of level k, as one piece.
  auto piece = [&](int k, int ja, int jb) {
    for (int j = ja; j <= jb;) {
      int e = j;
      const int kind = joined ? block_kind(dest, bx, j, k) : int(kUntested);
      if (kind != kUntested)
        while (e < jb && block_kind(dest, bx, e + 1, k) == kind) ++e;
      if (e == j) {
        row(j, k);
      } else {
        block(j, e, k);
      }
      j = e + 1;
    }
  };
  // The thread's rows of levels ka .. kb (its block of them on a team), one
  // level at a time, cut into equal pieces.
  auto levels = [&](int ka, int kb) {
    const ShareClock clock;
    const TeamRows all(ka, kb, j0, j1);
    int first = 0, end = all.rows();
    if (s == Share::team) all.block(omp_get_thread_num(), omp_get_num_threads(), first, end);
    for (int r = first; r < end;) {
      const int k = ka + r / nrows, ja = j0 + r % nrows;
      const int jb = std::min(j1, ja + (end - r) - 1);
      const int count = jb - ja + 1;
      const int pieces = (count + kBlockRows - 1) / kBlockRows;
      const int len = count / pieces, longer = count % pieces;
      for (int c = 0, j = ja; c < pieces; ++c) {
        const int jl = j + len + (c < longer ? 1 : 0) - 1;
        piece(k, j, jl);
        j = jl + 1;
      }
      r += count;
    }
  };
  // A position between levels in k takes the ghost layers below the bed and
  // above the top as they are: closed cells, whose rows are only zeroed. On
  // a team those levels are shared out apart from the layers 1 .. nl, so
  // that every thread has its part of the rows of real work (one block over
  // all levels would leave the threads at the bed and at the top the cheap
  // ghost rows instead). Only which thread forms a row changes.
  const int in0 = bx.lay.gk ? k0 : std::max(k0, 1), in1 = bx.lay.gk ? bx.k1 : std::min(bx.k1, int(nl));
  if (s != Share::team || in0 > in1 || (in0 == k0 && in1 == bx.k1)) {
    levels(k0, bx.k1);
  } else {
    if (k0 < in0) levels(k0, in0 - 1);
    levels(in0, in1);
    if (in1 < bx.k1) levels(in1 + 1, bx.k1);
  }
  if (s == Share::team && wait) {
#pragma omp barrier
  }
}

// The interior rows of the batch, then the ghost cells of the destinations.
// s team: called by every thread of a region, which share the rows and the
// ghost levels; s serial: on the calling thread. Where the fill only
// mirrors rows about the side walls, each row's mirror images are written
// as soon as the row is formed (while it is in cache), and only the levels
// outside the transfer's take the separate fill: the same values as the
// fill after all rows, without its second pass over the fields. A team
// ends in one barrier after all its fills, or with wait unset in none.
void transfer_batch(Stag dest, const CenTransfer* items, int n, int k_from, int k_to, Share s, bool wait) {
  const TransferBox bx = transfer_box(dest, k_from, k_to);
  if (bx.i1 < bx.i0) return;
  if (s == Share::team) settle_held_rows();
  const bool held = rows_held();
  const int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  const bool shared = same_layout(items, n);
  BlockRun shape{};
  const bool blocks = block_shape(bx, items, n, shared, shape);
  // Rows jf .. jl of level k as one block.
  auto block_of = [&](int jf, int jl, int k) {
    if (held_rows.kind[held_index(int(dest), jf, k)] == kClosed) {
      closed_block(items, n, row_offset(items[0].src, jf, k), shape.sj, jl - jf + 1, bx.i0, bx.i1);
      return;
    }
    BlockRun br = shape;
    const RowLines r = row_lines(bx, jf, k);
    for (int l = 0; l < r.nline; ++l) br.off[l] = row_offset(items[0].src, r.lj[l], r.lk[l]);
    for (int l = r.nline; l < 4; ++l) br.off[l] = 0;  // never read
    br.doff = row_offset(items[0].src, jf, k);
    br.rows = jl - jf + 1;
    uniform_block_any(bx.lay.gi, r.nline, br, items, n);
  };
  GhostRows rows[kRowFill];
  if (bx.k0 <= bx.k1 && row_fill_codes(dest, items, n, rows)) {
    // The destinations with side-wall images, and the rows strictly between
    // jm_lo and jm_hi, which are out of reach of both banks for every one
    // of them (no images to write).
    View<double, 3> mirrored[kRowFill];
    GhostRows mirror_rows[kRowFill];
    int nm = 0, jm_lo = lo, jm_hi = int(ny);
    for (int it = 0; it < n; ++it) {
      if (items[it].csig == nullptr || !rows[it].walls) continue;
      const View<double, 3>& d = items[it].dst;
      mirrored[nm] = d;
      mirror_rows[nm++] = rows[it];
      jm_lo = std::max(jm_lo, 2 - d.lo(1));
      jm_hi = std::min(jm_hi, 2 * int(ny) - 1 - d.hi(1));
    }
    // The images of a row for every mirrored destination in one call.
    auto images = [&](int j, int k) {
      if (nm == 0 || (j > jm_lo && j < jm_hi)) return;
      cBCn_rows_from_set(mirrored, mirror_rows, nm, j, k);
    };
    auto row = [&](int j, int k) {
      transfer_row(bx, items, n, j, k, held_kind(held, dest, j, k), shared);
      images(j, k);
    };
    auto block = [&](int jf, int jl, int k) {
      block_of(jf, jl, k);
      for (int j = jf; j <= jl; ++j) images(j, k);
    };
    // The other levels' fills touch none of the rows formed here.
    sweep_rows(dest, bx, blocks, held, s, false, row, block);
    fill_levels(dest, items, n, lo, bx.k0 - 1, s);
    fill_levels(dest, items, n, bx.k1 + 1, hi, s);
  } else {
    // The fill reads the interior rows of every level: after the rows'
    // barrier.
    auto row = [&](int j, int k) { transfer_row(bx, items, n, j, k, held_kind(held, dest, j, k), shared); };
    sweep_rows(dest, bx, blocks, held, s, true, row, block_of);
    fill_levels(dest, items, n, lo, hi, s);
  }
  if (s == Share::team && wait) {
#pragma omp barrier
  }
}

}  // namespace

void cen_to_many(Stag dest, const CenTransfer* items, int n, int k_from, int k_to) {
  if (n <= 0) return;
  in_team(plain_share(grid_threads()), [&](Share s) { transfer_batch(dest, items, n, k_from, k_to, s, true); });
}

void cen_to_many_team(Stag dest, const CenTransfer* items, int n, int k_from, int k_to) {
  if (n <= 0) return;
  transfer_batch(dest, items, n, k_from, k_to, Share::team, true);
}

void cen_to_many_team(Stag dest, const CenTransfer* items, int n) {
  cen_to_many_team(dest, items, n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void cen_to_many_team_nowait(Stag dest, const CenTransfer* items, int n, int k_from, int k_to) {
  if (n <= 0) return;
  transfer_batch(dest, items, n, k_from, k_to, Share::team, false);
}

void cen_to_many_team_nowait(Stag dest, const CenTransfer* items, int n) {
  cen_to_many_team_nowait(dest, items, n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

FLUVIA_WIDE_LOOPS
void transfer_rows_hold_team() {
  HeldRows& h = held_rows;
  // Whether the store and the held classes fit: every thread reads the
  // same state here, which nothing writes until all have read it (the
  // barrier before the sizing), so that all take the same branches.
  if (!(LCB.size() > 0 && FLCB.size() == LCB.size())) return;
  const std::array<int, 10> key = rows_key();
  const bool rebuild = !h.formed || key != h.key || h.lcb.size() != LCB.size();
  if (rebuild) {
#pragma omp barrier
#pragma omp single
    {
      h.key = key;
      h.lcb.assign(LCB.size(), 0);
      std::size_t at = 0;
      for (int p = 0; p < 8; ++p) {
        h.first[p] = at;
        h.box[p] = transfer_box(Stag(p), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        const TransferBox& b = h.box[p];
        const bool used = Stag(p) != Stag::cen && b.i0 <= b.i1 && b.j0 <= b.j1 && b.k0 <= b.k1;
        if (used) at += std::size_t(b.k1 - b.k0 + 1) * std::size_t(b.j1 - b.j0 + 1);
      }
      h.first[8] = at;
      h.kind.assign(at, std::uint8_t(kMixed));
      h.changed.assign((h.lcb.size() + kFlagChunk - 1) / kFlagChunk, 0);
    }
  }
  // The flags against their copy, chunk by chunk (a chunk that differs is
  // copied), and the fluid weights against the flags.
  const std::size_t nc = h.changed.size();
  unsigned char* const changed = h.changed.data();
  const std::int32_t* const L = LCB.data();
  const double* const F = FLCB.data();
#pragma omp for schedule(static) nowait
  for (std::size_t c = 0; c < nc; ++c) {
    const std::size_t a = c * kFlagChunk, m = std::min(kFlagChunk, h.lcb.size() - a);
    // Weights not 1 - LCB counted as reals (exact in any order), so that
    // the scan vectorises.
    double off = 0.0;
#pragma omp simd reduction(+ : off)
    for (std::size_t q = a; q < a + m; ++q) off += F[q] != 1.0 - double(L[q]) ? 1.0 : 0.0;
    const bool diff = std::memcmp(h.lcb.data() + a, L + a, m * sizeof(std::int32_t)) != 0;
    if (diff) std::memcpy(h.lcb.data() + a, L + a, m * sizeof(std::int32_t));
    changed[c] = off != 0.0 ? 2 : diff ? 1 : 0;
  }
  // No barrier: the flags of the chunks are read when the team settles
  // the hold, at its first batched transfer, after the caller's barrier.
  pending_rebuild = rebuild;
  pending_gen = h.gen;
}

void transfer_rows_release() {
  // A hold whose region made no batched transfer has taken the flags into
  // its copy without forming their classes: the next hold forms them
  // afresh. No team loop here, so that the release may also run on one
  // thread inside the region, after the barrier that ends its transfers.
  if (pending_gen == held_rows.gen) {
    pending_gen = 0;
    held_rows.formed = false;
  }
  ++held_rows.gen;
}

namespace {
void cen_to_one(Stag dest, View<const double, 3> c, View<double, 3> d, const char* csig) {
  const CenTransfer t{c, d, csig};
  cen_to_many(dest, &t, 1);
}
}  // namespace

void cen_to_grd(View<const double, 3> c, View<double, 3> g, const char* csig) { cen_to_one(Stag::grd, c, g, csig); }
void cen_to_upp(View<const double, 3> c, View<double, 3> f, const char* csig) { cen_to_one(Stag::upp, c, f, csig); }
void cen_to_vpp(View<const double, 3> c, View<double, 3> f, const char* csig) { cen_to_one(Stag::vpp, c, f, csig); }
void cen_to_wpp(View<const double, 3> c, View<double, 3> f, const char* csig) { cen_to_one(Stag::wpp, c, f, csig); }
void cen_to_uvp(View<const double, 3> c, View<double, 3> e, const char* csig) { cen_to_one(Stag::uvp, c, e, csig); }
void cen_to_vwp(View<const double, 3> c, View<double, 3> e, const char* csig) { cen_to_one(Stag::vwp, c, e, csig); }
void cen_to_wup(View<const double, 3> c, View<double, 3> e, const char* csig) { cen_to_one(Stag::wup, c, e, csig); }

}  // namespace fluvia
