#include "boundary/ghost_fill.hpp"

#include <string>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"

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

// a(i, j, k) = r * a(s, js, k) + shift, when both lie in the array.
template <class T>
inline void copy_from(View<T, 3> a, int i, int j, int k, int s, int js, T r, T shift) {
  if (a.in_box(i, j, k) && a.in_box(s, js, k)) a(i, j, k) = r * a(s, js, k) + shift;
}

template <class T>
inline void copy_plain(View<T, 3> a, int i, int j, int k, int s, int js) {
  if (a.in_box(i, j, k) && a.in_box(s, js, k)) a(i, j, k) = a(s, js, k);
}

// Periodic fill in i of one row: the ghosts i = 0, -1, nx, nx+1 in this
// order from the source row js, times r, with the upstream and downstream
// shifts.
inline void pbcx_row(View<double, 3> a, int j, int k, int js, double r, double up, double dn) {
  copy_from(a, 0, j, k, nx - 1, js, r, up);
  copy_from(a, -1, j, k, nx - 2, js, r, up);
  copy_from(a, nx, j, k, 1, js, r, dn);
  copy_from(a, nx + 1, j, k, 2, js, r, dn);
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

void sbc_right(View<double, 3> a, STag tag, char letter, double sg, bool odd, int i, int k, int lb2) {
  if (tag == STag::n) {
    if (letter == 'C') {
      for (int j = lb2; j <= 0; ++j) copy_from(a, i, j, k, i, 1 - j, sg, 0.0);
    } else {
      if (odd && a.in_box(i, 1, k)) a(i, 1, k) = 0.0;
      for (int j = lb2; j <= 0; ++j) copy_from(a, i, j, k, i, 2 - j, sg, 0.0);
    }
    return;
  }
  for (int j = lb2; j <= 0; ++j) coord_ghost(a, tag, letter, i, j, k, letter == 'C' ? 1 - j : 2 - j, 1);
}

void sbc_left(View<double, 3> a, STag tag, char letter, double sg, bool odd, int i, int k, int ub2) {
  if (tag == STag::n) {
    if (letter == 'C') {
      for (int j = ny; j <= ub2; ++j) copy_from(a, i, j, k, i, 2 * ny - 1 - j, sg, 0.0);
    } else {
      if (odd && a.in_box(i, ny, k)) a(i, ny, k) = 0.0;
      for (int j = ny + 1; j <= ub2; ++j) copy_from(a, i, j, k, i, 2 * ny - j, sg, 0.0);
    }
    return;
  }
  if (letter == 'C') {
    for (int j = ny; j <= ub2; ++j) coord_ghost(a, tag, letter, i, j, k, 2 * ny - 1 - j, ny);
  } else {
    for (int j = ny + 1; j <= ub2; ++j) coord_ghost(a, tag, letter, i, j, k, 2 * ny - j, ny);
  }
}

// ---- Dispatcher ----

// Working codes of one dispatcher, kept from call to call: the periodic
// code in i, the periodic code in j and the side-wall code. All characters
// are zero until the first call that builds them.
struct WorkingCodes {
  char x[5];
  char y[5];
  char s[4];
};

WorkingCodes codes_cBCn{};
WorkingCodes codes_cBCn2D{};

bool is_sign(char c) { return c == '+' || c == '-'; }

bool same3(const char* s, const char* code) {
  return code_at(s, 0) == code[0] && code_at(s, 1) == code[1] && code_at(s, 2) == code[2];
}

void dispatch(View<double, 3> a, WorkingCodes& w, const char* cud, const char* cpos, const char* csig) {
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
    if (j_SBC == 1) SBCy3D(a, lb1, ub1, lb2, ub2, lb3, ub3, w.s);
  } else {
    message_and_pause("j_REP error in cBCn !!!!!");
  }
}

}  // namespace

// ===========================================================================
// Dispatchers
// ===========================================================================

void cBCn(View<double, 3> a, const char* cud, const char* cpos, const char* csig) {
  dispatch(a, codes_cBCn, cud, cpos, csig);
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

  for (int k = lb3; k <= ub3; ++k) {
    for (int j = lb2; j <= ub2; ++j) {
      if (i_MR == 0) {
        // One period along the channel; coordinates and elevations shift by
        // the period length or the drop over one period.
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
            message_and_pause("PBCx3D option error !!!");
            continue;
        }
        pbcx_row(a, j, k, j, 1.0, up, dn);
      } else if (i_MR == 1) {
        if (tag == PTag::bad || (letter != 'G' && letter != 'C')) {
          message_and_pause("PBCx3D option error !!!");
          continue;
        }
        // A coordinate reflected across the channel keeps x and z and turns
        // y into Ysum_mpbc - y: any other sign is suspicious.
        if (tag == PTag::Zn && sg == '-') message_and_pause("caution !! PBCx Z-dir R_imr = - 1 !!!");
        if (tag == PTag::nX && sg == '-') message_and_pause("caution !! PBCx X-dir R_imr = - 1 !!!");
        if (tag == PTag::nY && sg == '+') message_and_pause("caution !! PBCx Y-dir R_imr = + 1 !!!");
        int js;
        if (letter == 'G') {
          if (j < 0) continue;
          js = ny + 1 - j;
        } else {
          if (j < -1) continue;
          js = ny - j;
        }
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
        pbcx_row(a, j, k, js, R, up, dn);
      } else {
        message_and_pause("PBCx3D option error !!!");
      }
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
  const bool valid = tag == PTag::nn || tag == PTag::nX || tag == PTag::nY;
  const double s = tag == PTag::nY ? Ly_pbc : 0.0;

  for (int k = lb3; k <= ub3; ++k) {
    for (int i = lb1; i <= ub1; ++i) {
      if (!valid) {
        message_and_pause("PBCxYD option error !!!");
        continue;
      }
      for (int j = lb2; j <= 0; ++j) copy_from(a, i, j, k, i, j + nj, 1.0, -s);
      for (int j = ny; j <= ub2; ++j) copy_from(a, i, j, k, i, j - nj, 1.0, s);
    }
  }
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
  const bool odd = sg == '-';

  for (int k = lb3; k <= ub3; ++k) {
    for (int i = lb1; i <= ub1; ++i) {
      if (j_SBCr == 1) {
        if (tag == STag::bad) {
          print_line("SBC_R a_char error !!!!!!", code_text(a_char, 3));
          pause_enter();
        } else {
          sbc_right(a, tag, letter, S_imr, odd, i, k, lb2);
        }
      }
      if (j_SBCl == 1) {
        if (tag == STag::bad) {
          print_line("SBC_L a_char error !!!!!!", code_text(a_char, 3));
          pause_enter();
        } else {
          sbc_left(a, tag, letter, S_imr, odd, i, k, ub2);
        }
      }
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

inline int clip_hi(int ub, int hi) { return ub < hi ? ub : hi; }

}  // namespace

void ZGBCx3D_up(View<double, 3> a, int i_first, int /*ub1*/, int ub2, int ub3) {
  const int j1 = clip_hi(ub2, a.hi(1)), k1 = clip_hi(ub3, a.hi(2));
  for (int k = a.lo(2); k <= k1; ++k)
    for (int j = a.lo(1); j <= j1; ++j) zg_up_row(a, i_first, j, k);
}

void ZGBCx3D_dn(View<double, 3> a, int i_last, int ub1, int ub2, int ub3) {
  const int j1 = clip_hi(ub2, a.hi(1)), k1 = clip_hi(ub3, a.hi(2));
  for (int k = a.lo(2); k <= k1; ++k)
    for (int j = a.lo(1); j <= j1; ++j) zg_dn_row(a, i_last, ub1, j, k);
}

void ZGBCx3D_both(View<double, 3> a, int i_first, int i_last, int ub1, int ub2, int ub3) {
  const int j1 = clip_hi(ub2, a.hi(1)), k1 = clip_hi(ub3, a.hi(2));
  for (int k = a.lo(2); k <= k1; ++k)
    for (int j = a.lo(1); j <= j1; ++j) {
      zg_up_row(a, i_first, j, k);
      zg_dn_row(a, i_last, ub1, j, k);
    }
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
  for (int k = lb3; k <= ub3; ++k) {
    for (int i = lb1; i <= ub1; ++i) {
      if (lb2 <= 0)
        for (int j = lb2; j <= 0; ++j) copy_plain(a, i, j, k, i, j + nj);
      if (ub2 >= ny)
        for (int j = ny; j <= ub2; ++j) copy_plain(a, i, j, k, i, j - nj);
    }
  }
}

void PBCy3Di(View<std::int32_t, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char) {
  PBCy3Di(as_level1(a), lb1, ub1, lb2, ub2, 1, plan_ub3(lb3, ub3), a_char);
}

void SBCy3Di(IV3 a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char) {
  if (ub3 < lb3 || ub1 < lb1) return;
  const char letter = code_at(a_char, 0);
  for (int k = lb3; k <= ub3; ++k) {
    for (int i = lb1; i <= ub1; ++i) {
      if (j_SBCr == 1) {
        if (letter == 'C') {
          for (int j = lb2; j <= 0; ++j) copy_plain(a, i, j, k, i, 1 - j);
        } else if (letter == 'G') {
          for (int j = lb2; j <= 0; ++j) copy_plain(a, i, j, k, i, 2 - j);
        } else {
          print_line("SBC_R integer a_char error !!!!!!", one_char(letter));
          pause_enter();
        }
      }
      if (j_SBCl == 1) {
        if (letter == 'C') {
          for (int j = ny; j <= ub2; ++j) copy_plain(a, i, j, k, i, 2 * ny - 1 - j);
        } else if (letter == 'G') {
          for (int j = ny + 1; j <= ub2; ++j) copy_plain(a, i, j, k, i, 2 * ny - j);
        } else {
          print_line("SBC_L integer a_char error !!!!!!", one_char(letter));
          pause_enter();
        }
      }
    }
  }
}

void SBCy3Di(View<std::int32_t, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char) {
  SBCy3Di(as_level1(a), lb1, ub1, lb2, ub2, 1, plan_ub3(lb3, ub3), a_char);
}

}  // namespace fluvia
