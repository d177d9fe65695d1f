#include "boundary/ghost_fill.hpp"

#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "fields/threads.hpp"

namespace fluvia {

namespace {

// Character n (from 0) of a code; '\0' past the end of a shorter text.
char code_at(const char* s, int n) {
  if (s == nullptr) return '\0';
  for (int p = 0; p < n; ++p)
    if (s[p] == '\0') return '\0';
  return s[n];
}

// The first n characters of a code as a message shows them (blanks past the
// end of a shorter text).
std::string code_text(const char* s, int n) {
  std::string t(std::size_t(n), ' ');
  for (int p = 0; p < n; ++p) {
    const char c = code_at(s, p);
    if (c == '\0') break;
    t[std::size_t(p)] = c;
  }
  return t;
}

std::string one_char(char c) { return c == '\0' ? std::string(" ") : std::string(1, c); }

void message_and_pause(const char* text) {
  print_line(text);
  pause_enter();
}

[[noreturn]] void sign_stop(const char* text, const char* code, int n) {
  print_line(text, code_text(code, n));
  stop_with_status(1);
}

// A plan-view array (or one level of a 3-D array) as a 3-D view with the
// single level k = 1, indices and strides unchanged.
template <class T>
View<T, 3> as_level1(View<T, 2> v) {
  return View<T, 3>(v.base(), box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), 1, 1),
                    {v.stride()[0], v.stride()[1], 0}, v.name());
}

// Level range of a plan-view call: the single level 1, or none when the
// caller's level range is empty.
int plan_ub3(int lb3, int ub3) { return ub3 < lb3 ? 0 : 1; }

// a(i, j, k) = a(s, js, k), when both lie in the array.
template <class T>
inline void copy_plain(View<T, 3> a, int i, int j, int k, int s, int js) {
  if (a.in_box(i, j, k) && a.in_box(s, js, k)) a(i, j, k) = a(s, js, k);
}

inline int max_of(int p, int q) { return p > q ? p : q; }
inline int min_of(int p, int q) { return p < q ? p : q; }

// Who runs the levels of a fill: the calling thread alone, a parallel
// region of the fill's own, or the threads of the region the caller is in
// (every thread calls the fill; the levels are shared with an orphaned
// worksharing loop that ends in a barrier). A fill too small to pay for the
// start of the threads, or called from inside a region by one thread, runs
// on the calling thread without entering the OpenMP runtime at all.
enum class Share { serial, region, team };

inline Share share_for(bool threads) { return threads && !omp_in_parallel() ? Share::region : Share::serial; }

// body(m, k) for the fields m = 0 .. n-1 and the levels k = k0 .. k1. Each
// thread works on its own copy of the body (and of the views it holds), so
// that the loops read the views from registers.
template <class F>
void over_fields_levels(Share s, int n, int k0, int k1, const F& body) {
  if (s == Share::serial) {
    for (int m = 0; m < n; ++m)
      for (int k = k0; k <= k1; ++k) body(m, k);
  } else if (s == Share::region) {
#pragma omp parallel
    {
      const F b = body;
#pragma omp for collapse(2) schedule(guided)
      for (int m = 0; m < n; ++m)
        for (int k = k0; k <= k1; ++k) b(m, k);
    }
  } else {
    const F b = body;
#pragma omp for collapse(2) schedule(guided)
    for (int m = 0; m < n; ++m)
      for (int k = k0; k <= k1; ++k) b(m, k);
  }
}

template <class F>
void over_levels(Share s, int k0, int k1, const F& body) {
  over_fields_levels(s, 1, k0, k1, [body](int, int k) { body(k); });
}

// Ghost values a fill of levels k0 .. k1 of a writes, about: two columns at
// each end of every row and two rows beyond each bank of every column.
template <class T>
std::int64_t ghost_values(const View<T, 3>& a, int k0, int k1) {
  if (k1 <= k0) return 0;  // one level: nothing to share out
  return std::int64_t(k1 - k0 + 1) * 4 * ((a.hi(0) - a.lo(0) + 1) + (a.hi(1) - a.lo(1) + 1));
}
template <class T>
inline bool row_in(const View<T, 3>& a, int j) {
  return j >= a.lo(1) && j <= a.hi(1);
}

// Whole-row copies over the columns i0 .. i1 of level k, i innermost:
// a(i, j, k) = r * a(i, js, k) + shift (real fields), a(i, j, k) = a(i, js, k)
// (integer maps). Rows and columns are already clipped to the array.
// The two rows are distinct rows of one level, so they never overlap.
inline void row_copy(View<double, 3> a, int j, int js, int k, int i0, int i1, double r, double shift) {
  if (i1 < i0) return;
  double* __restrict d = &a(i0, j, k);
  const double* __restrict s = &a(i0, js, k);
  const int n = i1 - i0 + 1;
#pragma omp simd
  for (int q = 0; q < n; ++q) d[q] = r * s[q] + shift;
}
inline void row_copy_plain(View<std::int32_t, 3> a, int j, int js, int k, int i0, int i1) {
  for (int i = i0; i <= i1; ++i) a(i, j, k) = a(i, js, k);
}

// The four ghost columns of the periodic fill in i with their source
// columns, each pair usable when both lie in the array's i range.
struct PeriodicColumns {
  bool c0, cm1, cnx, cnx1;  // i = 0 from nx-1, -1 from nx-2, nx from 1, nx+1 from 2
  template <class T>
  explicit PeriodicColumns(const View<T, 3>& a) {
    auto in = [&](int i) { return i >= a.lo(0) && i <= a.hi(0); };
    c0 = in(0) && in(nx - 1);
    cm1 = in(-1) && in(nx - 2);
    cnx = in(nx) && in(1);
    cnx1 = in(nx + 1) && in(2);
  }
};

// Periodic fill in i of one row: the ghosts i = 0, -1, nx, nx+1 in this
// order from the source row js, times r, with the upstream and downstream
// shifts. Row j, source row js and level k lie in the array.
inline void pbcx_row(View<double, 3> a, const PeriodicColumns& c, int j, int k, int js, double r, double up,
                     double dn) {
  if (c.c0) a(0, j, k) = r * a(nx - 1, js, k) + up;
  if (c.cm1) a(-1, j, k) = r * a(nx - 2, js, k) + up;
  if (c.cnx) a(nx, j, k) = r * a(1, js, k) + dn;
  if (c.cnx1) a(nx + 1, j, k) = r * a(2, js, k) + dn;
}

enum class PTag { nn, Zn, nX, nY, bad };

PTag periodic_tag(char t1, char t2) {
  if (t1 == 'n' && t2 == 'n') return PTag::nn;
  if (t1 == 'Z' && t2 == 'n') return PTag::Zn;
  if (t1 == 'n' && t2 == 'X') return PTag::nX;
  if (t1 == 'n' && t2 == 'Y') return PTag::nY;
  return PTag::bad;
}

// ---- Side-wall mirror of one column (i, k) ----

enum class STag { n, X, Y, bad };

// Bank point of the coordinate P for a ghost mirrored about bank row b:
// the bank node of column i ("G"), or the midpoint of the bank edge of cell
// column i ("C"). The last node column has no node i+1; there the missing
// node is continued linearly from the two before it. False when a needed
// node lies outside the coordinate array.
bool bank_point(const Array3<double>& P, char letter, int i, int b, int k, double& w) {
  if (!P.allocated()) return false;
  const View<const double, 3> v = P.view();
  if (!v.in_box(i, b, k)) return false;
  if (letter == 'G') {
    w = v(i, b, k);
    return true;
  }
  if (v.in_box(i + 1, b, k)) {
    w = 0.5 * (v(i, b, k) + v(i + 1, b, k));
    return true;
  }
  if (!v.in_box(i - 1, b, k)) return false;
  const double next = 2.0 * v(i, b, k) - v(i - 1, b, k);
  w = 0.5 * (v(i, b, k) + next);
  return true;
}

// Mirror image of the coordinate for the ghost (i, j, k) with source row s
// about bank row b: a(i, s, k) + 2 (w - c), c the coordinate of the source
// position. The ghost keeps its value when a coordinate is missing.
void coord_ghost(View<double, 3> a, STag tag, char letter, int i, int j, int k, int s, int b) {
  if (!a.in_box(i, j, k) || !a.in_box(i, s, k)) return;
  const Array3<double>& P = tag == STag::X ? XP : YP;
  const Array2<double>& p = tag == STag::X ? xpc : ypc;
  double c = 0.0;
  if (letter == 'G') {
    if (!P.allocated() || !P.view().in_box(i, s, k)) return;
    c = P(i, s, k);
  } else {
    if (!p.allocated() || !p.view().in_box(i, s)) return;
    c = p(i, s);
  }
  double w = 0.0;
  if (!bank_point(P, letter, i, b, k, w)) return;
  a(i, j, k) = a(i, s, k) + 2.0 * (w - c);
}

// ---- Per-level bodies of the plain fills ----

// Zero-gradient ends of one row: the ghosts before the first interior index
// f, or after the last one e up to ub1.
inline void zg_up_row(View<double, 3> a, int f, int j, int k) {
  if (!a.in_box(f, j, k)) return;
  const double v = a(f, j, k);
  for (int i = a.lo(0); i < f; ++i) a(i, j, k) = v;
}

inline void zg_dn_row(View<double, 3> a, int e, int ub1, int j, int k) {
  if (!a.in_box(e, j, k)) return;
  const double v = a(e, j, k);
  const int last = ub1 < a.hi(0) ? ub1 : a.hi(0);
  for (int i = e + 1; i <= last; ++i) a(i, j, k) = v;
}

// Plain side-wall mirror (no coordinate tag) of level k over the columns
// i0 .. i1 and the rows lb2 .. ub2: the bank j = 1 first, then the bank
// j = ny, whole rows with i innermost. Reads and writes level k only, so
// that levels may go to different threads.
void sbc_plain_level(View<double, 3> a, int k, int i0, int i1, int lb2, int ub2, char letter, double S_imr,
                     bool right, bool left) {
  const bool odd = S_imr < 0.0;
  if (right) {
    if (letter == 'C') {
      for (int j = lb2; j <= 0; ++j)
        if (row_in(a, j) && row_in(a, 1 - j)) row_copy(a, j, 1 - j, k, i0, i1, S_imr, 0.0);
    } else {
      // An odd field vanishes on the bank grid line.
      if (odd && row_in(a, 1))
        for (int i = i0; i <= i1; ++i) a(i, 1, k) = 0.0;
      for (int j = lb2; j <= 0; ++j)
        if (row_in(a, j) && row_in(a, 2 - j)) row_copy(a, j, 2 - j, k, i0, i1, S_imr, 0.0);
    }
  }
  if (left) {
    if (letter == 'C') {
      for (int j = ny; j <= ub2; ++j)
        if (row_in(a, j) && row_in(a, 2 * ny - 1 - j)) row_copy(a, j, 2 * ny - 1 - j, k, i0, i1, S_imr, 0.0);
    } else {
      if (odd && row_in(a, ny))
        for (int i = i0; i <= i1; ++i) a(i, ny, k) = 0.0;
      for (int j = ny + 1; j <= ub2; ++j)
        if (row_in(a, j) && row_in(a, 2 * ny - j)) row_copy(a, j, 2 * ny - j, k, i0, i1, S_imr, 0.0);
    }
  }
}

// Periodic rows across the channel of level k over the columns i0 .. i1:
// the lower ghost rows in ascending order, then the upper ones, each from
// one period away with the shift s.
void pbcy_level(View<double, 3> a, int k, int i0, int i1, int lb2, int ub2, double s) {
  for (int j = lb2; j <= 0; ++j)
    if (row_in(a, j) && row_in(a, j + nj)) row_copy(a, j, j + nj, k, i0, i1, 1.0, -s);
  for (int j = ny; j <= ub2; ++j)
    if (row_in(a, j) && row_in(a, j - nj)) row_copy(a, j, j - nj, k, i0, i1, 1.0, s);
}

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

bool is_sign(char c) { return c == '+' || c == '-'; }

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

// The plain fill of level k of a.
inline void plain_level(View<double, 3> a, const PlainFill& f, int k) {
  const int lb1 = a.lo(0), ub1 = a.hi(0), lb2 = a.lo(1), ub2 = a.hi(1);
  if (f.up || f.dn)
    for (int j = lb2; j <= ub2; ++j) {
      if (f.up) zg_up_row(a, 1, j, k);
      if (f.dn) zg_dn_row(a, f.i_last, ub1, j, k);
    }
  if (f.across) {
    pbcy_level(a, k, lb1, ub1, lb2, ub2, 0.0);
  } else if (f.walls) {
    sbc_plain_level(a, k, lb1, ub1, lb2, ub2, f.lj, f.S_imr, f.right, f.left);
  }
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
    over_levels(share_for(ghost_threads(ghost_values(a, lb3, ub3))), lb3, ub3, [a, f](int k) { plain_level(a, f, k); });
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

// Unit tangents of the bank node row b at the positions i0 .. i1 of letter li
// in i: from node i-1 to node i+1 at a grid line ("G"), from node i to node
// i+1 between two ("C"), one-sided where a node lies outside the coordinate
// array. The grid lines are vertical, so the bed level's nodes serve every
// level. Without coordinates, or on a bank edge of no length, the bank runs
// along x. Stored at tv[2 (i - i0)], tv[2 (i - i0) + 1]; one store per
// bank and calling thread.
thread_local std::vector<double> bank_t[2];

void bank_tangents(std::vector<double>& tv, char li, int b, int i0, int i1) {
  const std::size_t n = std::size_t(2 * (i1 - i0 + 1));
  if (tv.size() < n) tv.resize(n);
  const bool have = XP.allocated() && YP.allocated();
  for (int i = i0; i <= i1; ++i) {
    double tx = 1.0, ty = 0.0;
    if (have) {
      const View<const double, 3> X = XP.view(), Y = YP.view();
      const int k = (X.lo(2) <= 1 && X.hi(2) >= 1) ? 1 : X.lo(2);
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
  for (int bank = 0; bank < 2; ++bank) bank_tangents(bank_t[bank], li, bank == 0 ? 1 : ny, w.i0, w.i1);
  w.tb[0] = bank_t[0].data();
  w.tb[1] = bank_t[1].data();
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
  over_levels(share_for(ghost_threads(2 * ghost_values(ax, w.k0, w.k1))), w.k0, w.k1,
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

void fill_set(const GhostFill* set, int n, bool team) {
  PlainFill f[kMaxSet];
  int k0 = 0, k1 = -1;
  std::int64_t values = 0;
  if (!plain_set(set, n, f, k0, k1, values)) {
    // Field after field on one thread; a fill inside it finds itself in a
    // region and stays on that thread.
    if (team) {
#pragma omp single
      for (int m = 0; m < n; ++m) dispatch(set[m].a, codes_cBCn, set[m].cud, set[m].cpos, set[m].csig, set[m].walls);
    } else {
      for (int m = 0; m < n; ++m) dispatch(set[m].a, codes_cBCn, set[m].cud, set[m].cpos, set[m].csig, set[m].walls);
    }
    return;
  }
  over_fields_levels(team ? Share::team : share_for(ghost_threads(values)), n, k0, k1, [set, f](int m, int k) {
    const View<double, 3> v = set[m].a;
    if (k >= v.lo(2) && k <= v.hi(2)) plain_level(v, f[m], k);
  });
}

void fill_pair(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos, const char* csig_x,
               const char* csig_y, bool team) {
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
    if (team) {
#pragma omp single
      {
        fill_set(set, 2, false);
        if (walls) SBC_pair(ax, ay, li, lj, p);
      }
    } else {
      fill_set(set, 2, false);
      if (walls) SBC_pair(ax, ay, li, lj, p);
    }
    return;
  }
  // Each level of both fields takes its ends in i and its rows across, then
  // the walls of the pair: all of it reads and writes that level only. The
  // bank tangents are formed by each thread that calls (team) or by the
  // calling thread for all (their storage is only read meanwhile).
  const bool have_walls = walls && pair_walls(ax, ay, li, lj, p, w);
  const Share s = team ? Share::team : share_for(ghost_threads(have_walls ? 2 * values : values));
  over_levels(s, k0, k1, [ax, ay, f0 = f[0], f1 = f[1], have_walls, w](int k) {
    if (k >= ax.lo(2) && k <= ax.hi(2)) plain_level(ax, f0, k);
    if (k >= ay.lo(2) && k <= ay.hi(2)) plain_level(ay, f1, k);
    if (have_walls) sbc_pair_level(ax, ay, w, k);
  });
}
}  // namespace

// ===========================================================================
// Dispatchers
// ===========================================================================

void cBCn(View<double, 3> a, const char* cud, const char* cpos, const char* csig) {
  dispatch(a, codes_cBCn, cud, cpos, csig);
}

void cBCn_set(const GhostFill* set, int n) { fill_set(set, n, false); }

void cBCn_set_team(const GhostFill* set, int n) { fill_set(set, n, true); }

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

// The targets of sbc_plain_level with row j as their source.
void cBCn_rows_from(View<double, 3> a, const GhostRows& r, int j, int k) {
  if (!r.walls) return;
  const int i0 = a.lo(0), i1 = a.hi(0), lb2 = a.lo(1), ub2 = a.hi(1);
  auto copy_to = [&](int t, int t0, int t1) {
    if (t >= t0 && t <= t1 && row_in(a, t) && row_in(a, j)) row_copy(a, t, j, k, i0, i1, r.S, 0.0);
  };
  if (r.lj == 'C') {
    if (r.right) copy_to(1 - j, lb2, 0);
    if (r.left) copy_to(2 * ny - 1 - j, ny, ub2);
  } else {
    const bool odd = r.S < 0.0;
    if (r.right) {
      if (odd && j == 1)
        for (int i = i0; i <= i1; ++i) a(i, 1, k) = 0.0;
      copy_to(2 - j, lb2, 0);
    }
    if (r.left) {
      if (odd && j == ny)
        for (int i = i0; i <= i1; ++i) a(i, ny, k) = 0.0;
      copy_to(2 * ny - j, ny + 1, ub2);
    }
  }
}

void cBCn_pair(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos, const char* csig_x,
               const char* csig_y) {
  fill_pair(ax, ay, cud, cpos, csig_x, csig_y, false);
}

void cBCn_pair_team(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos, const char* csig_x,
                    const char* csig_y) {
  fill_pair(ax, ay, cud, cpos, csig_x, csig_y, true);
}

void cBCn2D(View<double, 2> a, const char* cud, const char* cpos, const char* csig) {
  dispatch(as_level1(a), codes_cBCn2D, cud, cpos, csig);
}

// ===========================================================================
// Periodic fill in i
// ===========================================================================

void PBCx3D(View<double, 3> a, int /*lb1*/, int /*ub1*/, int lb2, int ub2, int lb3, int ub3,
            const char* a_char) {
  const char sg = code_at(a_char, 3);
  double R = 1.0;
  if (sg == '+') {
    R = 1.0;
  } else if (sg == '-') {
    R = -1.0;
  } else {
    sign_stop("R_imr error in PBCx3D !!!!, a_char=", a_char, 4);
  }
  if (ub3 < lb3) return;

  const PTag tag = periodic_tag(code_at(a_char, 0), code_at(a_char, 1));
  const char letter = code_at(a_char, 2);
  const PeriodicColumns cols(a);

  if (i_MR == 0) {
    // One period along the channel; coordinates and elevations shift by the
    // period length or the drop over one period. Tag alone decides.
    double up = 0.0, dn = 0.0;
    switch (tag) {
      case PTag::nn:
      case PTag::nY:
        break;
      case PTag::Zn:
        up = dz_x_pbc, dn = -dz_x_pbc;
        break;
      case PTag::nX:
        up = -Lx_pbc, dn = Lx_pbc;
        break;
      case PTag::bad:
        for (int k = lb3; k <= ub3; ++k)
          for (int j = lb2; j <= ub2; ++j) message_and_pause("PBCx3D option error !!!");
        return;
    }
    const int k0 = max_of(lb3, a.lo(2)), k1 = min_of(ub3, a.hi(2));
    const int j0 = max_of(lb2, a.lo(1)), j1 = min_of(ub2, a.hi(1));
    for (int k = k0; k <= k1; ++k)
      for (int j = j0; j <= j1; ++j) pbcx_row(a, cols, j, k, j, 1.0, up, dn);
    return;
  }

  if (i_MR != 1 || tag == PTag::bad || (letter != 'G' && letter != 'C')) {
    for (int k = lb3; k <= ub3; ++k)
      for (int j = lb2; j <= ub2; ++j) message_and_pause("PBCx3D option error !!!");
    return;
  }

  // Mirrored periodic: the source lies on the row mirrored across the
  // channel, times the field's parity under that reflection.
  double up = 0.0, dn = 0.0;
  switch (tag) {
    case PTag::nn:
    case PTag::bad:
      break;
    case PTag::Zn:
      up = dz_x_pbc, dn = -dz_x_pbc;
      break;
    case PTag::nX:
      up = -Lx_mpbc, dn = Lx_mpbc;
      break;
    case PTag::nY:
      up = Ysum_mpbc, dn = Ysum_mpbc;
      break;
  }
  // A coordinate reflected across the channel keeps x and z and turns y into
  // Ysum_mpbc - y: any other sign is suspicious, and said for every row.
  const char* caution = nullptr;
  if (tag == PTag::Zn && sg == '-') caution = "caution !! PBCx Z-dir R_imr = - 1 !!!";
  if (tag == PTag::nX && sg == '-') caution = "caution !! PBCx X-dir R_imr = - 1 !!!";
  if (tag == PTag::nY && sg == '+') caution = "caution !! PBCx Y-dir R_imr = + 1 !!!";
  const int first_row = letter == 'G' ? 0 : -1;  // rows below keep their values
  const int mirror = letter == 'G' ? ny + 1 : ny;  // js = mirror - j
  for (int k = lb3; k <= ub3; ++k) {
    const bool level_in = k >= a.lo(2) && k <= a.hi(2);
    for (int j = lb2; j <= ub2; ++j) {
      if (caution != nullptr) message_and_pause(caution);
      if (j < first_row || !level_in) continue;
      const int js = mirror - j;
      if (row_in(a, j) && row_in(a, js)) pbcx_row(a, cols, j, k, js, R, up, dn);
    }
  }
}

void PBCx3D(View<double, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char) {
  PBCx3D(as_level1(a), lb1, ub1, lb2, ub2, 1, plan_ub3(lb3, ub3), a_char);
}

// ===========================================================================
// Periodic fill in j
// ===========================================================================

void PBCy3D(View<double, 3> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char) {
  if (!is_sign(code_at(a_char, 3))) sign_stop("R_imr error in PBCy3D !!!!, a_char=", a_char, 4);
  if (ub3 < lb3) return;

  const PTag tag = periodic_tag(code_at(a_char, 0), code_at(a_char, 1));
  if (tag != PTag::nn && tag != PTag::nX && tag != PTag::nY) {
    for (int k = lb3; k <= ub3; ++k)
      for (int i = lb1; i <= ub1; ++i) message_and_pause("PBCxYD option error !!!");
    return;
  }
  const double s = tag == PTag::nY ? Ly_pbc : 0.0;

  // Whole rows, i innermost; within each column the lower rows go in
  // ascending order, then the upper rows, as a source row can itself be a
  // ghost row on a grid of at most two cells across.
  const int i0 = max_of(lb1, a.lo(0)), i1 = min_of(ub1, a.hi(0));
  const int k0 = max_of(lb3, a.lo(2)), k1 = min_of(ub3, a.hi(2));
  for (int k = k0; k <= k1; ++k) pbcy_level(a, k, i0, i1, lb2, ub2, s);
}

void PBCy3D(View<double, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char) {
  PBCy3D(as_level1(a), lb1, ub1, lb2, ub2, 1, plan_ub3(lb3, ub3), a_char);
}

// ===========================================================================
// Side-wall mirror
// ===========================================================================

void SBCy3D(View<double, 3> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char) {
  const char sg = code_at(a_char, 2);
  double S_imr = 1.0;
  if (sg == '+') {
    S_imr = 1.0;
  } else if (sg == '-') {
    S_imr = -1.0;
  } else {
    sign_stop("S_imr error in SBCy3D !!!!, a_char=", a_char, 3);
  }

  const char t = code_at(a_char, 0);
  const char letter = code_at(a_char, 1);
  STag tag = STag::bad;
  if (t == 'n' && (letter == 'C' || letter == 'G')) {
    tag = STag::n;
  } else if ((t == 'X' || t == 'Y') && (letter == 'C' || letter == 'G') && sg == '+') {
    tag = t == 'X' ? STag::X : STag::Y;
  }

  const bool right = j_SBCr == 1, left = j_SBCl == 1;
  if (tag == STag::bad) {
    // Reported for every column and bank that is on; nothing is filled.
    for (int k = lb3; k <= ub3; ++k)
      for (int i = lb1; i <= ub1; ++i) {
        if (right) {
          print_line("SBC_R a_char error !!!!!!", code_text(a_char, 3));
          pause_enter();
        }
        if (left) {
          print_line("SBC_L a_char error !!!!!!", code_text(a_char, 3));
          pause_enter();
        }
      }
    return;
  }

  // Every column is mirrored on its own, so whole rows go at once (i
  // innermost): the bank j = 1 first, then the bank j = ny, each level.
  const int i0 = max_of(lb1, a.lo(0)), i1 = min_of(ub1, a.hi(0));
  const int k0 = max_of(lb3, a.lo(2)), k1 = min_of(ub3, a.hi(2));
  // Levels are independent: the plain fills share them out among the threads.
  if (tag == STag::n) {
    over_levels(share_for(ghost_threads(ghost_values(a, k0, k1))), k0, k1,
                [=](int k) { sbc_plain_level(a, k, i0, i1, lb2, ub2, letter, S_imr, right, left); });
    return;
  }
  for (int k = k0; k <= k1; ++k) {
    // Coordinates (once at start-up), reflected through the bank point of
    // each column, column by column: a bank point of column i reads node
    // i+1 of the bank row.
    const int right_mirror = letter == 'C' ? 1 : 2;
    const int left_first = letter == 'C' ? ny : ny + 1;
    const int left_mirror = letter == 'C' ? 2 * ny - 1 : 2 * ny;
    for (int i = i0; i <= i1; ++i) {
      if (right)
        for (int j = lb2; j <= 0; ++j) coord_ghost(a, tag, letter, i, j, k, right_mirror - j, 1);
      if (left)
        for (int j = left_first; j <= ub2; ++j) coord_ghost(a, tag, letter, i, j, k, left_mirror - j, ny);
    }
  }
}

void SBCy3D(View<double, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char) {
  SBCy3D(as_level1(a), lb1, ub1, lb2, ub2, 1, plan_ub3(lb3, ub3), a_char);
}

// ===========================================================================
// Zero-gradient end fills
// ===========================================================================

namespace {

inline int clip_hi(int ub, int hi) { return ub < hi ? ub : hi; }

}  // namespace

void ZGBCx3D_up(View<double, 3> a, int i_first, int /*ub1*/, int ub2, int ub3) {
  const int j1 = clip_hi(ub2, a.hi(1)), k1 = clip_hi(ub3, a.hi(2));
  over_levels(share_for(ghost_threads(ghost_values(a, a.lo(2), k1))), a.lo(2), k1, [=](int k) {
    for (int j = a.lo(1); j <= j1; ++j) zg_up_row(a, i_first, j, k);
  });
}

void ZGBCx3D_dn(View<double, 3> a, int i_last, int ub1, int ub2, int ub3) {
  const int j1 = clip_hi(ub2, a.hi(1)), k1 = clip_hi(ub3, a.hi(2));
  over_levels(share_for(ghost_threads(ghost_values(a, a.lo(2), k1))), a.lo(2), k1, [=](int k) {
    for (int j = a.lo(1); j <= j1; ++j) zg_dn_row(a, i_last, ub1, j, k);
  });
}

void ZGBCx3D_both(View<double, 3> a, int i_first, int i_last, int ub1, int ub2, int ub3) {
  const int j1 = clip_hi(ub2, a.hi(1)), k1 = clip_hi(ub3, a.hi(2));
  over_levels(share_for(ghost_threads(ghost_values(a, a.lo(2), k1))), a.lo(2), k1, [=](int k) {
    for (int j = a.lo(1); j <= j1; ++j) {
      zg_up_row(a, i_first, j, k);
      zg_dn_row(a, i_last, ub1, j, k);
    }
  });
}

void ZGBCx2D_up(View<double, 2> a, int i_first, int ub1, int ub2) { ZGBCx3D_up(as_level1(a), i_first, ub1, ub2, 1); }

void ZGBCx2D_dn(View<double, 2> a, int i_last, int ub1, int ub2) { ZGBCx3D_dn(as_level1(a), i_last, ub1, ub2, 1); }

void ZGBCx2D_both(View<double, 2> a, int i_first, int i_last, int ub1, int ub2) {
  ZGBCx3D_both(as_level1(a), i_first, i_last, ub1, ub2, 1);
}

// ===========================================================================
// Integer fills for cell flags and column maps
// ===========================================================================

using IV3 = View<std::int32_t, 3>;

void PBCx3Di(IV3 a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char) {
  if (ub3 < lb3 || ub2 < lb2) return;
  const char letter = code_at(a_char, 0);
  for (int k = lb3; k <= ub3; ++k) {
    for (int j = lb2; j <= ub2; ++j) {
      int js = j;
      if (i_MR == 0) {
        js = j;
      } else if (i_MR == 1 && (letter == 'G' || letter == 'C')) {
        if (letter == 'G') {
          if (j < 0) continue;
          js = ny + 1 - j;
        } else {
          if (j < -1) continue;
          js = ny - j;
        }
      } else {
        message_and_pause("PBCx3Di option error !!!");
        continue;
      }
      if (lb1 <= 0)
        for (int i = lb1; i <= 0; ++i) copy_plain(a, i, j, k, i + ni, js);
      if (ub1 >= nx)
        for (int i = nx; i <= ub1; ++i) copy_plain(a, i, j, k, i - ni, js);
    }
  }
}

void PBCx3Di(View<std::int32_t, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char) {
  PBCx3Di(as_level1(a), lb1, ub1, lb2, ub2, 1, plan_ub3(lb3, ub3), a_char);
}

void PBCy3Di(IV3 a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* /*a_char*/) {
  if (ub3 < lb3 || ub1 < lb1) return;
  // Whole rows, i innermost; within each column the rows go in ascending
  // order as written.
  const int i0 = max_of(lb1, a.lo(0)), i1 = min_of(ub1, a.hi(0));
  const int k0 = max_of(lb3, a.lo(2)), k1 = min_of(ub3, a.hi(2));
  for (int k = k0; k <= k1; ++k) {
    for (int j = lb2; j <= 0; ++j)
      if (row_in(a, j) && row_in(a, j + nj)) row_copy_plain(a, j, j + nj, k, i0, i1);
    for (int j = ny; j <= ub2; ++j)
      if (row_in(a, j) && row_in(a, j - nj)) row_copy_plain(a, j, j - nj, k, i0, i1);
  }
}

void PBCy3Di(View<std::int32_t, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char) {
  PBCy3Di(as_level1(a), lb1, ub1, lb2, ub2, 1, plan_ub3(lb3, ub3), a_char);
}

void SBCy3Di(IV3 a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char) {
  if (ub3 < lb3 || ub1 < lb1) return;
  const char letter = code_at(a_char, 0);
  const bool right = j_SBCr == 1, left = j_SBCl == 1;
  if (letter != 'C' && letter != 'G') {
    for (int k = lb3; k <= ub3; ++k)
      for (int i = lb1; i <= ub1; ++i) {
        if (right) {
          print_line("SBC_R integer a_char error !!!!!!", one_char(letter));
          pause_enter();
        }
        if (left) {
          print_line("SBC_L integer a_char error !!!!!!", one_char(letter));
          pause_enter();
        }
      }
    return;
  }
  // Every column is mirrored on its own: whole rows, i innermost, the bank
  // j = 1 first, then the bank j = ny; the bank rows keep their values.
  const int i0 = max_of(lb1, a.lo(0)), i1 = min_of(ub1, a.hi(0));
  const int k0 = max_of(lb3, a.lo(2)), k1 = min_of(ub3, a.hi(2));
  const int right_mirror = letter == 'C' ? 1 : 2;            // source row right_mirror - j
  const int left_first = letter == 'C' ? ny : ny + 1;        // first ghost row of the bank j = ny
  const int left_mirror = letter == 'C' ? 2 * ny - 1 : 2 * ny;  // source row left_mirror - j
  for (int k = k0; k <= k1; ++k) {
    if (right)
      for (int j = lb2; j <= 0; ++j)
        if (row_in(a, j) && row_in(a, right_mirror - j)) row_copy_plain(a, j, right_mirror - j, k, i0, i1);
    if (left)
      for (int j = left_first; j <= ub2; ++j)
        if (row_in(a, j) && row_in(a, left_mirror - j)) row_copy_plain(a, j, left_mirror - j, k, i0, i1);
  }
}

void SBCy3Di(View<std::int32_t, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char) {
  SBCy3Di(as_level1(a), lb1, ub1, lb2, ub2, 1, plan_ub3(lb3, ub3), a_char);
}

}  // namespace fluvia
