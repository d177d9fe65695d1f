// The ghost-fill dispatcher: a fill's codes read and checked, the plain path
// (open ends, with side walls or rows periodic across) done level by level,
// sets of fields and Cartesian pairs in one pass over their levels, and the
// row-by-row fill. The single-rule fills it calls are in ghost_rules.cpp.
#include "boundary/ghost_fill.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "boundary/ghost_levels.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "fields/threads.hpp"

namespace fluvia {

using namespace ghost;

namespace {

// ---- Dispatcher ----

// Working codes of one dispatcher, kept from call to call: the periodic
// code in i, the periodic code in j and the side-wall code. All characters
// are zero until the first call that builds them. One set per thread, so
// that fills of different fields may run on different threads.
struct WorkingCodes {
  char x[5];
  char y[5];
  char s[4];
};

thread_local WorkingCodes codes_cBCn{};
thread_local WorkingCodes codes_cBCn2D{};

bool same3(const char* s, const char* code) {
  return code_at(s, 0) == code[0] && code_at(s, 1) == code[1] && code_at(s, 2) == code[2];
}

// ---- Plain fills: open ends, with side walls or rows periodic across ----

// What the dispatcher does to a field that takes the plain path: the
// zero-gradient ends in i it asks for, then the side-wall mirror or the
// periodic rows across. Each level's fill reads and writes that level only,
// so that whole levels (of one field or of several) go to the threads in
// one pass, the ends in i before the ghosts in j.
struct PlainFill {
  bool up = false, dn = false;  // zero-gradient ends before / after the interior
  int i_last = 0;               // last interior index in i
  bool across = false;          // rows periodic across the channel
  bool walls = false;           // side-wall mirror
  char lj = 'C';                // position letter in j
  double S_imr = 1.0;           // parity under the side-wall reflection
  bool right = false, left = false;
};

bool position_letters(const char* cpos, char& li, char& lj);

// The plain path of a field with these codes; false where the dispatcher
// takes another path (periodic ends in i, a bad code or option).
bool plain_fill(const char* cud, const char* cpos, const char* csig, bool walls, PlainFill& f) {
  const char c1 = code_at(csig, 0), c2 = code_at(csig, 1), c3 = code_at(csig, 2);
  if (c1 != c3 || !is_sign(c1) || !is_sign(c2) || !is_sign(c3)) return false;
  char li = 0, lj = 0;
  if (!position_letters(cpos, li, lj)) return false;
  const char cu = code_at(cud, 0);
  if (i_REP != 0 || !(cu == 'n' || cu == 'u' || cu == 'd' || cu == 'b')) return false;
  if (j_REP != 0 && j_REP != 1) return false;
  f.up = cu == 'u' || cu == 'b';
  f.dn = cu == 'd' || cu == 'b';
  f.i_last = li == 'G' ? nx : ni;
  f.across = j_REP == 1;
  f.walls = j_REP == 0 && j_SBC == 1 && walls;
  f.lj = lj;
  f.S_imr = c3 == '-' ? -1.0 : 1.0;
  f.right = j_SBCr == 1;
  f.left = j_SBCl == 1;
  return true;
}

// The working codes a dispatcher call with valid codes leaves behind.
void dispatch_codes(WorkingCodes& w, const char* cpos, const char* csig) {
  char li = 0, lj = 0;
  position_letters(cpos, li, lj);
  const char c1 = code_at(csig, 0), c2 = code_at(csig, 1), c3 = code_at(csig, 2);
  w.x[0] = 'n', w.x[1] = 'n', w.x[2] = lj, w.x[3] = c1, w.x[4] = '\0';
  w.y[0] = 'n', w.y[1] = 'n', w.y[2] = li, w.y[3] = c2, w.y[4] = '\0';
  w.s[0] = 'n', w.s[1] = lj, w.s[2] = c3, w.s[3] = '\0';
}

// Zero-gradient ends of nrow rows of a level (sj apart, each starting at
// its first column): the nu ghosts before the interior take the value at
// offset nu, the ne ghosts after the last interior column (offset e) take
// its value. NU, NE fix the widths at compile time (-1: nu, ne as given).
template <int NU, int NE>
[[gnu::always_inline]] inline void end_rows(double* row, std::ptrdiff_t sj, int nrow, int nu, int e, int ne) {
  const int u = NU >= 0 ? NU : nu;
  const int m = NE >= 0 ? NE : ne;
  for (int r = 0; r < nrow; ++r, row += sj) {
    if (u > 0) {
      const double v = row[u];
      for (int q = 0; q < u; ++q) row[q] = v;
    }
    if (m > 0) {
      const double v = row[e];
      for (int q = 1; q <= m; ++q) row[e + q] = v;
    }
  }
}

// Mirror images of whole rows of n values about both banks in one sweep
// along the rows: t[r] = S s[r] as row_copy forms it (s + 0 for S = 1,
// 0 - s for S = -1), and with Zero the rows z0, z1 set to 0. Targets,
// sources and zeroed rows are distinct rows (two sources may be the same
// row). zero is +0 held in a variable, so that the stores stay in the
// sweep rather than becoming calls of memset.
template <int R, bool Odd, bool Zero>
[[gnu::always_inline]] inline void bank_images(double* __restrict t0, double* __restrict t1, double* __restrict t2,
                                               double* __restrict t3, const double* __restrict s0,
                                               const double* __restrict s1, const double* __restrict s2,
                                               const double* __restrict s3, double* __restrict z0,
                                               double* __restrict z1, double zero, int n) {
#pragma omp simd
  for (int q = 0; q < n; ++q) {
    if constexpr (Odd) {
      t0[q] = 0.0 - s0[q];
      t1[q] = 0.0 - s1[q];
      t2[q] = 0.0 - s2[q];
      if constexpr (R == 4) t3[q] = 0.0 - s3[q];
    } else {
      t0[q] = s0[q] + 0.0;
      t1[q] = s1[q] + 0.0;
      t2[q] = s2[q] + 0.0;
      if constexpr (R == 4) t3[q] = s3[q] + 0.0;
    }
    if constexpr (Zero) {
      z0[q] = zero;
      z1[q] = zero;
    }
  }
}

// The plain fill of level k of a (a level of the view: the callers check k).
// Always inlined into the row kernels below, which take their instruction
// set.
[[gnu::always_inline]] inline void plain_level_body(const View<double, 3>& a, const PlainFill& f, int k) {
  const int lb1 = a.lo(0), ub1 = a.hi(0), lb2 = a.lo(1), ub2 = a.hi(1);
  // Side walls on both banks of a level with the whole row range -1 ..
  // ny+1, at least four rows across: every ghost row (and, for an odd field
  // on the grid lines, each bank row) is written whole by the mirror, from
  // interior rows only. Its ends in i would be overwritten: only the rows
  // the mirror leaves take them, and then the images of both banks go in
  // one sweep.
  const bool both_banks = f.walls && !f.across && f.right && f.left && lb2 == -1 && ub2 == ny + 1 && ny >= 4 &&
                          (f.S_imr == 1.0 || f.S_imr == -1.0);
  const bool grid_odd = f.lj != 'C' && f.S_imr < 0.0;
  // Rows that take the ends in i: all, or those the mirror leaves.
  const int je0 = !both_banks ? lb2 : grid_odd ? 2 : 1;
  const int je1 = !both_banks ? ub2 : f.lj == 'C' || grid_odd ? int(ny) - 1 : int(ny);
  // Zero-gradient ends, row by row: the interior value next to each end,
  // where that column lies in the view, copied outwards. Rows are walked by
  // pointer (unit stride in i), the ends tested once for the level.
  const bool up = f.up && lb1 <= 1 && 1 <= ub1;
  const bool dn = f.dn && lb1 <= f.i_last && f.i_last <= ub1;
  if (up || dn) {
    double* const row = &a(lb1, je0, k);
    const std::ptrdiff_t sj = a.stride()[1];
    const int nrow = je1 - je0 + 1;
    const int nu = up ? 1 - lb1 : 0;          // ghosts before column 1, at offsets 0 .. nu-1
    const int e = f.i_last - lb1;             // offset of the last interior column
    const int ne = dn ? ub1 - f.i_last : 0;  // ghosts after it
    // The usual widths (two ghosts before column 1, one or two after the
    // last column) take loops of their own, without a test per row.
    if (nu == 2 && ne == 2) {
      end_rows<2, 2>(row, sj, nrow, nu, e, ne);
    } else if (nu == 2 && ne == 1) {
      end_rows<2, 1>(row, sj, nrow, nu, e, ne);
    } else if (nu == 2 && ne == 0) {
      end_rows<2, 0>(row, sj, nrow, nu, e, ne);
    } else if (nu == 0 && ne == 2) {
      end_rows<0, 2>(row, sj, nrow, nu, e, ne);
    } else if (nu == 0 && ne == 1) {
      end_rows<0, 1>(row, sj, nrow, nu, e, ne);
    } else {
      end_rows<-1, -1>(row, sj, nrow, nu, e, ne);
    }
  }
  if (both_banks) {
    const int n = ub1 - lb1 + 1;
    const int m = ny;
    auto at = [&](int j) { return &a(lb1, j, k); };
    const double zero = f.S_imr + 1.0;  // +0 for an odd field, the only one zeroed
    if (f.lj == 'C') {
      // a(0) = S a(1), a(-1) = S a(2), a(ny) = S a(ny-1), a(ny+1) = S a(ny-2).
      if (f.S_imr < 0.0) {
        bank_images<4, true, false>(at(0), at(-1), at(m), at(m + 1), at(1), at(2), at(m - 1), at(m - 2), nullptr,
                                    nullptr, zero, n);
      } else {
        bank_images<4, false, false>(at(0), at(-1), at(m), at(m + 1), at(1), at(2), at(m - 1), at(m - 2), nullptr,
                                     nullptr, zero, n);
      }
    } else {
      // a(0) = S a(2), a(-1) = S a(3), a(ny+1) = S a(ny-1); an odd field
      // vanishes on the bank rows 1 and ny.
      if (grid_odd) {
        bank_images<3, true, true>(at(0), at(-1), at(m + 1), nullptr, at(2), at(3), at(m - 1), nullptr, at(1), at(m),
                                   zero, n);
      } else {
        bank_images<3, false, false>(at(0), at(-1), at(m + 1), nullptr, at(2), at(3), at(m - 1), nullptr, nullptr,
                                     nullptr, zero, n);
      }
    }
    return;
  }
  if (f.across) {
    pbcy_level(a, k, lb1, ub1, lb2, ub2, 0.0);
  } else if (f.walls) {
    sbc_plain_level(a, k, lb1, ub1, lb2, ub2, f.lj, f.S_imr, f.right, f.left);
  }
}

FLUVIA_WIDE_LOOPS
void plain_level(View<double, 3> a, const PlainFill& f, int k) { plain_level_body(a, f, k); }

// The plain fill of the levels k0 .. k1 of a in one call (levels of the
// view): the same values as a call per level, without a call's setting-up
// for every level.
FLUVIA_WIDE_LOOPS
void plain_levels(const View<double, 3>& a, const PlainFill& f, int k0, int k1) {
  for (int k = k0; k <= k1; ++k) plain_level_body(a, f, k);
}

// walls = false: the ghost rows beyond a side wall are left to the caller.
void dispatch(View<double, 3> a, WorkingCodes& w, const char* cud, const char* cpos, const char* csig,
              bool walls = true) {
  const char c1 = code_at(csig, 0);
  const char c2 = code_at(csig, 1);
  const char c3 = code_at(csig, 2);

  // The reflection across the channel is the same in the mirrored periodic
  // boundary and at a side wall: its two signs must agree.
  if (c1 != c3) {
    print_line("csig(1)=", one_char(c1), "csig(3)=", one_char(c3));
    print_line("csig(1)/=csig(3) !!!!!!!");
    pause_enter();
  }

  char li;  // position letter in i
  char lj;  // position letter in j
  int i_last;
  if (same3(cpos, "grd") || same3(cpos, "uvp")) {
    li = 'G', lj = 'G', i_last = nx;
  } else if (same3(cpos, "cen") || same3(cpos, "wpp")) {
    li = 'C', lj = 'C', i_last = ni;
  } else if (same3(cpos, "upp") || same3(cpos, "wup")) {
    li = 'G', lj = 'C', i_last = nx;
  } else if (same3(cpos, "vpp") || same3(cpos, "vwp")) {
    li = 'C', lj = 'G', i_last = ni;
  } else {
    // Without a position there is no last interior index and no letter:
    // no fill is done in this call.
    message_and_pause("cpos value error in cBCn !!!!!!!");
    return;
  }

  if (is_sign(c1)) {
    w.x[0] = 'n', w.x[1] = 'n', w.x[2] = lj, w.x[3] = c1, w.x[4] = '\0';
  } else {
    message_and_pause("csig(1) error in cBCn !!!!!");
  }
  if (is_sign(c2)) {
    w.y[0] = 'n', w.y[1] = 'n', w.y[2] = li, w.y[3] = c2, w.y[4] = '\0';
  } else {
    message_and_pause("csig(2) error in cBCn !!!!!");
  }
  if (is_sign(c3)) {
    w.s[0] = 'n', w.s[1] = lj, w.s[2] = c3, w.s[3] = '\0';
  } else {
    message_and_pause("csig(3) error in cBCn !!!!!");
  }

  const int lb1 = a.lo(0), ub1 = a.hi(0);
  const int lb2 = a.lo(1), ub2 = a.hi(1);
  const int lb3 = a.lo(2), ub3 = a.hi(2);

  PlainFill f;
  if (plain_fill(cud, cpos, csig, walls, f)) {
    over_levels(plain_share(ghost_threads(ghost_values(a, lb3, ub3))), lb3, ub3, [a, f](int k) { plain_level(a, f, k); });
    return;
  }

  // First direction.
  if (i_REP == 1) {
    PBCx3D(a, lb1, ub1, lb2, ub2, lb3, ub3, w.x);
  } else if (i_REP == 0) {
    switch (code_at(cud, 0)) {
      case 'n':
        break;
      case 'u':
        ZGBCx3D_up(a, 1, ub1, ub2, ub3);
        break;
      case 'd':
        ZGBCx3D_dn(a, i_last, ub1, ub2, ub3);
        break;
      case 'b':
        ZGBCx3D_both(a, 1, i_last, ub1, ub2, ub3);
        break;
      default:
        message_and_pause("cud value error in cBCn !!!!!!");
        break;
    }
  } else {
    message_and_pause("i_REP error in cBCn !!!!!");
  }

  // Second direction, over the whole i range the first one has written.
  if (j_REP == 1) {
    PBCy3D(a, lb1, ub1, lb2, ub2, lb3, ub3, w.y);
  } else if (j_REP == 0) {
    if (j_SBC == 1 && walls) SBCy3D(a, lb1, ub1, lb2, ub2, lb3, ub3, w.s);
  } else {
    message_and_pause("j_REP error in cBCn !!!!!");
  }
}

// Position letters in i and j of a position code; false for an unknown code.
bool position_letters(const char* cpos, char& li, char& lj) {
  if (same3(cpos, "grd") || same3(cpos, "uvp")) {
    li = 'G', lj = 'G';
  } else if (same3(cpos, "cen") || same3(cpos, "wpp")) {
    li = 'C', lj = 'C';
  } else if (same3(cpos, "upp") || same3(cpos, "wup")) {
    li = 'G', lj = 'C';
  } else if (same3(cpos, "vpp") || same3(cpos, "vwp")) {
    li = 'C', lj = 'G';
  } else {
    return false;
  }
  return true;
}

// The level of the nodes the tangents are taken from: the bed's where the
// coordinate array holds it, else its lowest.
int tangent_level(const View<const double, 3>& X) { return (X.lo(2) <= 1 && X.hi(2) >= 1) ? 1 : X.lo(2); }

// Unit tangents of the bank node row b at the positions i0 .. i1 of letter li
// in i: from node i-1 to node i+1 at a grid line ("G"), from node i to node
// i+1 between two ("C"), one-sided where a node lies outside the coordinate
// array. The grid lines are vertical, so the bed level's nodes serve every
// level. Without coordinates, or on a bank edge of no length, the bank runs
// along x. Stored at tv[2 (i - i0)], tv[2 (i - i0) + 1].
void bank_tangents(std::vector<double>& tv, char li, int b, int i0, int i1) {
  const std::size_t n = std::size_t(2 * (i1 - i0 + 1));
  if (tv.size() < n) tv.resize(n);
  const bool have = XP.allocated() && YP.allocated();
  for (int i = i0; i <= i1; ++i) {
    double tx = 1.0, ty = 0.0;
    if (have) {
      const View<const double, 3> X = XP.view(), Y = YP.view();
      const int k = tangent_level(X);
      int a = li == 'G' ? i - 1 : i;
      int c = i + 1;
      if (c > X.hi(0)) c = X.hi(0);
      if (a < X.lo(0)) a = X.lo(0);
      if (a >= c) a = c - 1;
      if (b >= X.lo(1) && b <= X.hi(1) && a >= X.lo(0)) {
        const double dx = X(c, b, k) - X(a, b, k);
        const double dy = Y(c, b, k) - Y(a, b, k);
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len > 0.0 && std::isfinite(len)) tx = dx / len, ty = dy / len;
      }
    }
    tv[std::size_t(2 * (i - i0))] = tx;
    tv[std::size_t(2 * (i - i0) + 1)] = ty;
  }
}

// The tangents of one bank as a thread last formed them, with what they
// were formed from: the request and the bank's row of node coordinates
// (every value the tangents read lies on it). The plan coordinates mostly
// stand from one fill to the next, and every thread of a team forms the
// tangents it uses (a square root and two quotients per position): a
// request whose inputs match these bit for bit takes the kept tangents,
// which are then exactly what forming them again would give.
struct BankTangents {
  std::vector<double> t;   // tx, ty of each position
  std::vector<double> xy;  // the bank row of X, then of Y
  std::array<int, 8> key{};
  bool kept = false;
};
thread_local BankTangents bank_t[2];

void bank_tangents_kept(BankTangents& bt, char li, int b, int i0, int i1) {
  bool cached = false;
  if (XP.allocated() && YP.allocated()) {
    const View<const double, 3> X = XP.view(), Y = YP.view();
    const int k = tangent_level(X);
    const bool same_box = Y.lo(0) == X.lo(0) && Y.hi(0) == X.hi(0) && Y.lo(1) == X.lo(1) && Y.hi(1) == X.hi(1) &&
                          Y.lo(2) == X.lo(2) && Y.hi(2) == X.hi(2) && X.stride()[0] == 1 && Y.stride()[0] == 1;
    if (same_box && b >= X.lo(1) && b <= X.hi(1) && X.lo(0) <= X.hi(0)) {
      const std::array<int, 8> key{int(li), b, i0, i1, k, X.lo(0), X.hi(0), X.lo(1)};
      const std::size_t m = std::size_t(X.hi(0) - X.lo(0) + 1);
      const double* const xr = &X(X.lo(0), b, k);
      const double* const yr = &Y(X.lo(0), b, k);
      if (bt.kept && bt.key == key && bt.xy.size() == 2 * m && std::memcmp(bt.xy.data(), xr, m * sizeof(double)) == 0 &&
          std::memcmp(bt.xy.data() + m, yr, m * sizeof(double)) == 0)
        return;
      bt.xy.assign(xr, xr + m);
      bt.xy.insert(bt.xy.end(), yr, yr + m);
      bt.key = key;
      cached = true;
    }
  }
  bank_tangents(bt.t, li, b, i0, i1);
  bt.kept = cached;
}

// Side walls for a Cartesian pair (ax, ay): the horizontal x and y
// components of a vector, or of one row of a tensor whose other index is a
// grid direction. A wall reflects the plane in the bank's own tangent t,
// M v = 2 (v.t) t - v, whichever way the bank runs; p is the parity of the
// pair's grid index under the reflection across the channel (+1 for a
// vector, -1 for a j-direction index, which the reflection reverses). A
// ghost takes p M v of its mirror source; on a bank grid line ("G") the
// pair keeps the part the reflection leaves alone: the tangential part
// (v.t) t for p = +1, the normal part v - (v.t) t for p = -1. For a bank
// along x this is the sign rule of the x component (third sign of p) and of
// the y component (the opposite one).
struct PairWalls {
  int i0, i1, k0, k1, jlo, jhi;
  char lj;
  double p;
  const double* tb[2];  // bank tangents of the calling thread
};

// The common box of the pair and the tangents of both banks; false when
// the box is empty. Every thread that fills levels computes its own.
bool pair_walls(View<double, 3> ax, View<double, 3> ay, char li, char lj, double p, PairWalls& w) {
  w.i0 = max_of(ax.lo(0), ay.lo(0)), w.i1 = min_of(ax.hi(0), ay.hi(0));
  w.k0 = max_of(ax.lo(2), ay.lo(2)), w.k1 = min_of(ax.hi(2), ay.hi(2));
  w.jlo = max_of(ax.lo(1), ay.lo(1)), w.jhi = min_of(ax.hi(1), ay.hi(1));
  w.lj = lj;
  w.p = p;
  if (w.i1 < w.i0 || w.k1 < w.k0) return false;
  for (int bank = 0; bank < 2; ++bank) bank_tangents_kept(bank_t[bank], li, bank == 0 ? 1 : ny, w.i0, w.i1);
  w.tb[0] = bank_t[0].t.data();
  w.tb[1] = bank_t[1].t.data();
  return true;
}

// The side walls of level k of the pair: reads and writes that level only.
void sbc_pair_level(View<double, 3> ax, View<double, 3> ay, const PairWalls& w, int k) {
  const int i0 = w.i0, i1 = w.i1, jlo = w.jlo, jhi = w.jhi;
  const char lj = w.lj;
  const double p = w.p;
  for (int bank = 0; bank < 2; ++bank) {
    if (bank == 0 && j_SBCr != 1) continue;
    if (bank == 1 && j_SBCl != 1) continue;
    const int b = bank == 0 ? 1 : ny;
    const double* const t = w.tb[bank];
    // Ghost rows and their mirror sources.
    int g0, g1, m;
    if (bank == 0) {
      g0 = jlo, g1 = 0, m = lj == 'C' ? 1 : 2;
    } else {
      g0 = lj == 'C' ? ny : ny + 1, g1 = jhi, m = lj == 'C' ? 2 * ny - 1 : 2 * ny;
    }
    if (lj == 'G' && b >= jlo && b <= jhi) {
      for (int i = i0; i <= i1; ++i) {
        const double tx = t[2 * (i - i0)], ty = t[2 * (i - i0) + 1];
        const double x = ax(i, b, k), y = ay(i, b, k);
        const double d = x * tx + y * ty;
        if (p > 0.0) {
          ax(i, b, k) = d * tx;
          ay(i, b, k) = d * ty;
        } else {
          ax(i, b, k) = x - d * tx;
          ay(i, b, k) = y - d * ty;
        }
      }
    }
    for (int j = g0; j <= g1; ++j) {
      const int s = m - j;
      if (j < jlo || j > jhi || s < jlo || s > jhi) continue;
      for (int i = i0; i <= i1; ++i) {
        const double tx = t[2 * (i - i0)], ty = t[2 * (i - i0) + 1];
        const double x = ax(i, s, k), y = ay(i, s, k);
        const double d = x * tx + y * ty;
        ax(i, j, k) = p * (2.0 * d * tx - x);
        ay(i, j, k) = p * (2.0 * d * ty - y);
      }
    }
  }
}

void SBC_pair(View<double, 3> ax, View<double, 3> ay, char li, char lj, double p) {
  PairWalls w{};
  if (!pair_walls(ax, ay, li, lj, p, w)) return;
  over_levels(plain_share(ghost_threads(2 * ghost_values(ax, w.k0, w.k1))), w.k0, w.k1,
              [ax, ay, w](int k) { sbc_pair_level(ax, ay, w, k); });
}

// The plain path of every field of a set in one pass over (field, level),
// or false when a field takes another path or two share storage. k0 .. k1
// spans the levels of all fields; values counts the ghost values written.
constexpr int kMaxSet = 32;

bool plain_set(const GhostFill* set, int n, PlainFill* f, int& k0, int& k1, std::int64_t& values) {
  if (n < 1 || n > kMaxSet) return false;
  k0 = 0, k1 = -1, values = 0;
  for (int m = 0; m < n; ++m) {
    const GhostFill& g = set[m];
    if (!plain_fill(g.cud, g.cpos, g.csig, g.walls, f[m])) return false;
    for (int q = 0; q < m; ++q)
      if (set[q].a.base() == g.a.base()) return false;
    k0 = m == 0 ? g.a.lo(2) : min_of(k0, g.a.lo(2));
    k1 = m == 0 ? g.a.hi(2) : max_of(k1, g.a.hi(2));
    values += ghost_values(g.a, g.a.lo(2), g.a.hi(2));
  }
  // The working codes as the last field's fill leaves them.
  dispatch_codes(codes_cBCn, set[n - 1].cpos, set[n - 1].csig);
  return true;
}

// The fills of a set: s is team (every thread of a region calls), or region
// from the plain form (a region of the fill's own when the set is worth it).
// With wait unset a team ends without its barrier.
void fill_set(const GhostFill* set, int n, Share s, bool wait = true) {
  PlainFill f[kMaxSet];
  int k0 = 0, k1 = -1;
  std::int64_t values = 0;
  if (!plain_set(set, n, f, k0, k1, values)) {
    // Field after field on one thread; a fill inside it finds itself in a
    // region or on the calling thread.
    const auto each = [set, n] {
      for (int m = 0; m < n; ++m) dispatch(set[m].a, codes_cBCn, set[m].cud, set[m].cpos, set[m].csig, set[m].walls);
    };
    if (s == Share::team && !wait) {
#pragma omp single nowait
      each();
    } else {
      on_one_thread(s, each);
    }
    return;
  }
  over_fields_level_runs(
      share_if(s, ghost_threads(values)), n, k0, k1,
      [set, f](int m, int ka, int kb) {
        const View<double, 3>& v = set[m].a;
        ka = max_of(ka, v.lo(2));
        kb = min_of(kb, v.hi(2));
        if (ka <= kb) plain_levels(v, f[m], ka, kb);
      },
      wait);
}

// With wait unset a team ends without its barrier.
void fill_pair(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos, const char* csig_x,
               const char* csig_y, Share s, bool wait = true) {
  const GhostFill set[2] = {{ax, cud, cpos, csig_x, false}, {ay, cud, cpos, csig_y, false}};
  char li = 0, lj = 0;
  const bool walls = j_REP == 0 && j_SBC == 1 && position_letters(cpos, li, lj);
  const double p = code_at(csig_x, 2) == '-' ? -1.0 : 1.0;
  PlainFill f[kMaxSet];
  int k0 = 0, k1 = -1;
  std::int64_t values = 0;
  PairWalls w{};
  if (!plain_set(set, 2, f, k0, k1, values) || (walls && (ax.lo(2) != ay.lo(2) || ax.hi(2) != ay.hi(2)))) {
    // Both fields in turn, then the walls, on one thread.
    const auto both = [&] {
      fill_set(set, 2, Share::region);
      if (walls) SBC_pair(ax, ay, li, lj, p);
    };
    if (s == Share::team && !wait) {
#pragma omp single nowait
      both();
    } else {
      on_one_thread(s, both);
    }
    return;
  }
  // Each level of both fields takes its ends in i and its rows across, then
  // the walls of the pair: all of it reads and writes that level only. The
  // bank tangents are formed by each thread that calls (team) or by the
  // calling thread for all (their storage is only read meanwhile).
  const bool have_walls = walls && pair_walls(ax, ay, li, lj, p, w);
  over_levels(share_if(s, ghost_threads(have_walls ? 2 * values : values)), k0, k1,
              [ax, ay, f0 = f[0], f1 = f[1], have_walls, w](int k) {
                if (k >= ax.lo(2) && k <= ax.hi(2)) plain_level(ax, f0, k);
                if (k >= ay.lo(2) && k <= ay.hi(2)) plain_level(ay, f1, k);
                if (have_walls) sbc_pair_level(ax, ay, w, k);
              },
              wait);
}
}  // namespace

// ===========================================================================
// Dispatchers
// ===========================================================================

void cBCn(View<double, 3> a, const char* cud, const char* cpos, const char* csig) {
  dispatch(a, codes_cBCn, cud, cpos, csig);
}

void cBCn_set(const GhostFill* set, int n) { fill_set(set, n, Share::region); }

void cBCn_set_team(const GhostFill* set, int n) { fill_set(set, n, Share::team); }

void cBCn_set_team_nowait(const GhostFill* set, int n) { fill_set(set, n, Share::team, false); }

void cBCn_many(const View<double, 3>* a, const char* const* csig, int n, const char* cud, const char* cpos) {
  constexpr int kMax = 32;
  if (n > kMax) {
    for (int m = 0; m < n; ++m) cBCn(a[m], cud, cpos, csig[m]);
    return;
  }
  GhostFill set[kMax];
  for (int m = 0; m < n; ++m) set[m] = GhostFill{a[m], cud, cpos, csig[m]};
  cBCn_set(set, n);
}

bool cBCn_rows_of(const GhostFill& g, GhostRows& r) {
  PlainFill f;
  if (!plain_fill(g.cud, g.cpos, g.csig, g.walls, f)) return false;
  if (f.up || f.dn || f.across) return false;
  if (f.walls && ny < 4) return false;
  r.walls = f.walls;
  r.lj = f.lj;
  r.S = f.S_imr;
  r.right = f.right;
  r.left = f.left;
  return true;
}

bool cBCn_row_ends_of(const GhostFill& g, GhostRowEnds& r) {
  PlainFill f;
  if (!plain_fill(g.cud, g.cpos, g.csig, g.walls, f)) return false;
  const View<double, 3>& a = g.a;
  const int lb1 = a.lo(0), ub1 = a.hi(0);
  // The rows plain_level fills with the images of both banks in one sweep.
  if (!(f.walls && !f.across && f.right && f.left && a.lo(1) == -1 && a.hi(1) == ny + 1 && ny >= 4 &&
        (f.S_imr == 1.0 || f.S_imr == -1.0)))
    return false;
  if (f.lj != 'C' && f.S_imr < 0.0) return false;
  const bool up = f.up && lb1 <= 1 && 1 <= ub1;
  const bool dn = f.dn && lb1 <= f.i_last && f.i_last <= ub1;
  r.nu = up ? 1 - lb1 : 0;
  r.e = f.i_last - lb1;
  r.ne = dn ? ub1 - f.i_last : 0;
  r.j0 = 1;
  r.j1 = f.lj == 'C' ? int(ny) - 1 : int(ny);
  r.mirror = GhostRows{true, f.lj, f.S_imr, true, true};
  // The working codes as the fill leaves them.
  dispatch_codes(codes_cBCn, g.cpos, g.csig);
  return true;
}

// The targets of sbc_plain_level with row j as their source: a row kernel,
// compiled for both instruction sets as plain_level is.
namespace {
// Row j of level k copied (times S) to row t, when t lies in t0 .. t1 and
// both rows lie in the array.
[[gnu::always_inline]] inline void mirror_to(const View<double, 3>& a, int t, int t0, int t1, int j, int k, double S) {
  if (t >= t0 && t <= t1 && row_in(a, t) && row_in(a, j)) row_copy(a, t, j, k, a.lo(0), a.hi(0), S, 0.0);
}

// The mirror images of row j of level k of one field (cBCn_rows_mirror).
// Always inlined, so that it takes the instruction set of its caller.
[[gnu::always_inline]] inline void mirror_row(const View<double, 3>& a, const GhostRows& r, int j, int k) {
  if (!r.walls) return;
  const int i0 = a.lo(0), i1 = a.hi(0), lb2 = a.lo(1), ub2 = a.hi(1);
  if (r.lj == 'C') {
    if (r.right) mirror_to(a, 1 - j, lb2, 0, j, k, r.S);
    if (r.left) mirror_to(a, 2 * ny - 1 - j, ny, ub2, j, k, r.S);
  } else {
    const bool odd = r.S < 0.0;
    if (r.right) {
      if (odd && j == 1)
        for (int i = i0; i <= i1; ++i) a(i, 1, k) = 0.0;
      mirror_to(a, 2 - j, lb2, 0, j, k, r.S);
    }
    if (r.left) {
      if (odd && j == ny)
        for (int i = i0; i <= i1; ++i) a(i, ny, k) = 0.0;
      mirror_to(a, 2 * ny - j, ny + 1, ub2, j, k, r.S);
    }
  }
}
}  // namespace

FLUVIA_WIDE_LOOPS
void cBCn_rows_mirror(const View<double, 3>& a, const GhostRows& r, int j, int k) { mirror_row(a, r, j, k); }

FLUVIA_WIDE_LOOPS
void cBCn_rows_from_set(const View<double, 3>* a, const GhostRows* r, int n, int j, int k) {
  for (int m = 0; m < n; ++m) mirror_row(a[m], r[m], j, k);
}

void cBCn_pair(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos, const char* csig_x,
               const char* csig_y) {
  fill_pair(ax, ay, cud, cpos, csig_x, csig_y, Share::region);
}

void cBCn_pair_team(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos, const char* csig_x,
                    const char* csig_y) {
  fill_pair(ax, ay, cud, cpos, csig_x, csig_y, Share::team);
}

void cBCn_pair_team_nowait(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos,
                           const char* csig_x, const char* csig_y) {
  fill_pair(ax, ay, cud, cpos, csig_x, csig_y, Share::team, false);
}

void cBCn2D(View<double, 2> a, const char* cud, const char* cpos, const char* csig) {
  dispatch(as_level1(a), codes_cBCn2D, cud, cpos, csig);
}

}  // namespace fluvia
