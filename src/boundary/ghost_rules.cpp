// The single-rule ghost fills: periodic in i, periodic in j, the side-wall
// mirror, the zero-gradient ends, and their integer forms for the cell
// flags and column maps. The dispatcher (ghost_fill.cpp) picks among them.
#include <cmath>
#include <string>

#include "boundary/ghost_fill.hpp"
#include "boundary/ghost_levels.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"
#include "fields/threads.hpp"

namespace fluvia {

using namespace ghost;

namespace {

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

[[noreturn]] void sign_stop(const char* text, const char* code, int n) {
  print_line(text, code_text(code, n));
  stop_with_status(1);
}

// Level range of a plan-view call: the single level 1, or none when the
// caller's level range is empty.
int plan_ub3(int lb3, int ub3) { return ub3 < lb3 ? 0 : 1; }

// a(i, j, k) = a(s, js, k), when both lie in the array.
template <class T>
inline void copy_plain(View<T, 3> a, int i, int j, int k, int s, int js) {
  if (a.in_box(i, j, k) && a.in_box(s, js, k)) a(i, j, k) = a(s, js, k);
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

// The plain side-wall mirror of one level, compiled for both instruction
// sets (the row copies vectorise).
FLUVIA_WIDE_LOOPS
void sbc_plain_one_level(View<double, 3> a, int k, int i0, int i1, int lb2, int ub2, char letter, double S_imr,
                         bool right, bool left) {
  sbc_plain_level(a, k, i0, i1, lb2, ub2, letter, S_imr, right, left);
}

}  // namespace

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
    over_levels(plain_share(ghost_threads(ghost_values(a, k0, k1))), k0, k1,
                [=](int k) { sbc_plain_one_level(a, k, i0, i1, lb2, ub2, letter, S_imr, right, left); });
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
  over_levels(plain_share(ghost_threads(ghost_values(a, a.lo(2), k1))), a.lo(2), k1, [=](int k) {
    for (int j = a.lo(1); j <= j1; ++j) zg_up_row(a, i_first, j, k);
  });
}

void ZGBCx3D_dn(View<double, 3> a, int i_last, int ub1, int ub2, int ub3) {
  const int j1 = clip_hi(ub2, a.hi(1)), k1 = clip_hi(ub3, a.hi(2));
  over_levels(plain_share(ghost_threads(ghost_values(a, a.lo(2), k1))), a.lo(2), k1, [=](int k) {
    for (int j = a.lo(1); j <= j1; ++j) zg_dn_row(a, i_last, ub1, j, k);
  });
}

void ZGBCx3D_both(View<double, 3> a, int i_first, int i_last, int ub1, int ub2, int ub3) {
  const int j1 = clip_hi(ub2, a.hi(1)), k1 = clip_hi(ub3, a.hi(2));
  over_levels(plain_share(ghost_threads(ghost_values(a, a.lo(2), k1))), a.lo(2), k1, [=](int k) {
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
