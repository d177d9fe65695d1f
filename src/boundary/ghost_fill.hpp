// Ghost layers of the horizontal grid directions.
//
// Every field carries ghost entries beyond its interior in i (along the
// channel) and j (across it): indices -1, 0 before the first interior index
// and the indices after the last interior one up to nx+1 (ny+1). Where a
// field lives on the staggered grid decides which indices are interior:
//
//   position   letter i/j   interior i      position   letter i/j   interior i
//   "grd"      G / G        1 .. nx         "wpp"      C / C        1 .. ni
//   "cen"      C / C        1 .. ni         "uvp"      G / G        1 .. nx
//   "upp"      G / C        1 .. nx         "vwp"      C / G        1 .. ni
//   "vpp"      C / G        1 .. ni         "wup"      G / C        1 .. nx
//
// (G on the grid lines of that direction, C between them; in j the interior
// is 1 .. ny for G and 1 .. nj for C.)
//
// Ghost treatments:
//   open ends in i      zero-gradient copy of the first / last interior value
//   periodic in i       copy from one period (nx-1 cells) away; in the
//                       mirrored form the channel continues as its own
//                       reflection across the channel, so the source lies on
//                       the mirrored row j' and odd fields change sign
//   periodic in j       copy from one period (ny-1 cells) away
//   side walls          mirror about the bank (j = 1, j = ny); odd fields
//                       change sign, and vanish on a bank grid line
// Coordinates and elevations shift by the period length or the elevation
// drop over one period (tags "nX", "nY", "Zn"), or are reflected through the
// bank point (side-wall tags "X", "Y").
//
// Fills run in i first, then in j over the whole i range, so that corner
// ghosts take the j treatment of the columns the i fill has just written.
// Vertical ghost levels are never computed here; they are copied along like
// any other level.
//
// Arrays are passed as views that keep their parent's indices: a whole
// array, one level (a 2-D view), or a window. The explicit-box fills take
// the array together with the box (lb1:ub1, lb2:ub2, lb3:ub3) to treat; a
// plan-view array or one level is passed as a 2-D view with lb3 = ub3 = 1.
// Source values are read from the array passed, also outside the box where
// the mirror needs that. A value whose source or target lies outside the
// array is left as it is (very narrow grids); nothing outside an array is
// read or written.
//
// Bad codes or options print a message and wait for Enter, then go on; a
// sign character other than "+" or "-" handed to a real-valued fill closes
// the project file and ends the run.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "common/array.hpp"
#include "fields/conditions.hpp"

namespace fluvia {

// ---- Dispatchers ----
// cud   "n" no end treatment, "u" upstream, "d" downstream, "b" both ends
//       (zero-gradient copies, only where i_REP = 0)
// cpos  one of the eight position codes above
// csig  parity under (1) the reflection across the channel of the mirrored
//       periodic boundary in i, (2) the reflection along the channel, (3) the
//       side-wall reflection; each "+" or "-", (1) and (3) agree. Scalars and
//       vertical components "+++", i components "+-+", j components "-+-",
//       mixed i-j components "---".
// The box treated is the view's own box (the standard box (-1:nx+1,
// -1:ny+1, 0:nl+2) for a whole field, (-1:nx+1, -1:ny+1) in plan view).
void cBCn(View<double, 3> a, const char* cud, const char* cpos, const char* csig);
void cBCn2D(View<double, 2> a, const char* cud, const char* cpos, const char* csig);
// cBCn of the n fields a[0..n-1] at one position, each with its own sign
// pattern: the same values as n calls in turn, in one pass of the threads
// over the levels of every field where the fields have open ends (or none)
// and side walls or rows periodic across.
void cBCn_many(const View<double, 3>* a, const char* const* csig, int n, const char* cud, const char* cpos);
// One field of a set of fills: the field and its codes as cBCn takes them
// (walls = false leaves the ghost rows beyond a side wall to the caller).
struct GhostFill {
  View<double, 3> a;
  const char* cud;
  const char* cpos;
  const char* csig;
  bool walls = true;
};
// cBCn of the fields of a set, each with its own codes: the same values as
// one call per field in turn, in one pass of the threads over the levels of
// every field when each takes the plain path (open ends or none, side walls
// or rows periodic across) and no two share storage; field after field
// otherwise.
void cBCn_set(const GhostFill* set, int n);
inline void cBCn_set(std::initializer_list<GhostFill> set) { cBCn_set(set.begin(), int(set.size())); }
// cBCn_set from inside a parallel region, so that the loop that produces
// the fields fills their ghosts without a region of its own: every thread of
// the team calls it with the same set, after a barrier that ends the writes
// of the interior; the levels are shared among the team and the fill ends in
// a barrier. Outside a region it runs on the calling thread.
void cBCn_set_team(const GhostFill* set, int n);
inline void cBCn_set_team(std::initializer_list<GhostFill> set) { cBCn_set_team(set.begin(), int(set.size())); }
// cBCn_set_team without the barrier at the end, for a caller whose next
// barrier comes before any reader of the ghosts: the threads that run out of
// levels go on to the caller's next work.
void cBCn_set_team_nowait(const GhostFill* set, int n);
inline void cBCn_set_team_nowait(std::initializer_list<GhostFill> set) {
  cBCn_set_team_nowait(set.begin(), int(set.size()));
}
// The ghost rows of a fill row by row, for a routine that writes the
// interior rows of a level one at a time and fills their ghosts while the
// rows are still in cache. cBCn_rows_of tells whether the fill g does
// nothing but mirror whole rows about the side walls (no ends in i, no rows
// periodic across, a grid wide enough that every mirror source is an
// interior row: ny >= 4), or nothing at all; then cBCn_rows_from(g.a, r, j,
// k), called once the row j of level k holds its final values, writes the
// ghost rows that mirror row j (and zeroes row j when it is a bank grid
// line of an odd field). Called for every interior row of a level, it
// leaves that level as the fill would.
struct GhostRows {
  bool walls = false;  // side-wall mirror (else the fill leaves the rows)
  char lj = 'C';       // position letter in j
  double S = 1.0;      // parity under the side-wall reflection
  bool right = false, left = false;
};
bool cBCn_rows_of(const GhostFill& g, GhostRows& r);
void cBCn_rows_mirror(const View<double, 3>& a, const GhostRows& r, int j, int k);
// Only the rows within reach of a bank have mirror images (rows 1 .. 2 - lb2
// and min(2 ny - 1 - ub2, ny) .. ny for the rows lb2 .. ub2 of a): the test
// is made where the row is formed, so that the rows in between cost no call.
inline void cBCn_rows_from(const View<double, 3>& a, const GhostRows& r, int j, int k) {
  if (!r.walls) return;
  const int low_reach = 2 - a.lo(1), high_reach = 2 * ny - 1 - a.hi(1);
  if (j > low_reach && j < high_reach && j < ny) return;
  cBCn_rows_mirror(a, r, j, k);
}
// cBCn_rows_from of row j of level k for the n fields a[0..n-1] (distinct
// storage), each with its own row codes r[m], in one call: the same values
// as n calls in turn. A row out of reach of a field's banks leaves it.
void cBCn_rows_from_set(const View<double, 3>* a, const GhostRows* r, int n, int j, int k);
// The same with the zero-gradient ends in i, for a routine that writes the
// interior columns of the rows j0 .. j1 of a level and no other row.
// cBCn_row_ends_of tells whether the fill g gives those rows their ends in
// i and writes every ghost row whole as a mirror image about a side wall
// (walls on both banks, the full row range -1 .. ny+1, ny >= 4, nothing
// periodic, no odd field on grid lines); then cBCn_row_ends(g.a, r, j, k),
// called once row j of level k holds its interior values, gives the row its
// ends and writes the ghost rows that mirror it. Called for every row
// j0 .. j1 of a level, it leaves that level as the fill would.
struct GhostRowEnds {
  GhostRows mirror;
  int nu = 0;  // ghosts before column 1, at offsets 0 .. nu-1 from the row's first column
  int e = 0;   // offset of the last interior column
  int ne = 0;  // ghosts after it
  int j0 = 0, j1 = -1;
};
bool cBCn_row_ends_of(const GhostFill& g, GhostRowEnds& r);
inline void cBCn_row_ends(View<double, 3> a, const GhostRowEnds& r, int j, int k) {
  double* const row = &a(a.lo(0), j, k);
  if (r.nu > 0) {
    const double v = row[r.nu];
    for (int q = 0; q < r.nu; ++q) row[q] = v;
  }
  if (r.ne > 0) {
    const double v = row[r.e];
    for (int q = 1; q <= r.ne; ++q) row[r.e + q] = v;
  }
  cBCn_rows_from(a, r.mirror, j, k);
}
// The horizontal Cartesian pair (ax, ay) of a vector, or of one row of a
// tensor whose other index is a grid direction (base vectors, inverse base
// vectors), each with its sign pattern for a bank along x. The fills in i
// and the periodic fill in j are cBCn's; a side wall reflects the pair in
// the bank's own tangent from the grid coordinates XP, YP (along x when
// they are missing): ghost = p (2 (v.t) t - v) of the mirror source, p the
// third sign of csig_x, and on a bank grid line the pair keeps only its
// tangential part (p = +1) or its normal part (p = -1). For a bank along x
// this is exactly cBCn with the two patterns.
void cBCn_pair(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos, const char* csig_x,
               const char* csig_y);
// cBCn_pair called by every thread of a parallel region, as cBCn_set_team.
void cBCn_pair_team(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos, const char* csig_x,
                    const char* csig_y);
// The same without the barrier at the end: the caller's next barrier
// completes the pair.
void cBCn_pair_team_nowait(View<double, 3> ax, View<double, 3> ay, const char* cud, const char* cpos,
                           const char* csig_x, const char* csig_y);

// ---- Periodic fill in i ----
// Code: tag ("nn", "Zn" elevation, "nX" x, "nY" y), the position letter in j
// ("G" or "C"), the sign ("+" or "-"). Writes i = 0, -1, nx, nx+1 of every
// row (j, k) of the box. Plain periodic (i_MR = 0): a(0) = a(nx-1),
// a(-1) = a(nx-2), a(nx) = a(1), a(nx+1) = a(2), plus the tag's shift.
// Mirrored (i_MR = 1): the source row is ny+1-j ("G", rows j >= 0) or ny-j
// ("C", rows j >= -1), times the sign.
void PBCx3D(View<double, 3> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char);
void PBCx3D(View<double, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char);

// ---- Periodic fill in j ----
// Rows lb2 .. 0 take the row ny-1 further on, rows ny .. ub2 the row ny-1
// before; tag "nY" shifts by Ly_pbc, "nn" and "nX" copy plainly. The letter
// is not used; the sign must be "+" or "-" and changes nothing.
void PBCy3D(View<double, 3> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char);
void PBCy3D(View<double, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char);

// ---- Side-wall mirror ----
// Code: tag ("n" the field, "X"/"Y" a coordinate reflected through the bank
// point), the position letter in j, the sign. Accepted: "nC+", "nC-", "nG+",
// "nG-", "XC+", "XG+", "YC+", "YG+". Bank j = 1 when j_SBCr = 1, bank j = ny
// when j_SBCl = 1. "C": a(0) = s a(1), a(-1) = s a(2), a(ny) = s a(ny-1),
// a(ny+1) = s a(ny-2); "G": a(0) = s a(2), a(-1) = s a(3), a(ny+1) =
// s a(ny-1), and with "-" the bank rows 1 and ny are set to 0.
void SBCy3D(View<double, 3> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char);
void SBCy3D(View<double, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3, const char* a_char);

// ---- Zero-gradient end fills (open ends in i) ----
// Every row (j, k) of the view from its lower bounds up to ub2, ub3: the
// upstream ghosts i < i_first take a(i_first), the downstream ghosts
// i_last < i <= ub1 take a(i_last).
void ZGBCx3D_up(View<double, 3> a, int i_first, int ub1, int ub2, int ub3);
void ZGBCx3D_dn(View<double, 3> a, int i_last, int ub1, int ub2, int ub3);
void ZGBCx3D_both(View<double, 3> a, int i_first, int i_last, int ub1, int ub2, int ub3);
void ZGBCx2D_up(View<double, 2> a, int i_first, int ub1, int ub2);
void ZGBCx2D_dn(View<double, 2> a, int i_last, int ub1, int ub2);
void ZGBCx2D_both(View<double, 2> a, int i_first, int i_last, int ub1, int ub2);

// ---- Integer fills for cell flags and column maps ----
// Plain copies, no sign or shift; a_char is the position letter in j, "C"
// (cells) or "G" (nodes). The box may be a window of whole rows or levels:
// only the window is written, the mirror rows are read from the array.
//   PBCx3Di  periodic in i, period nx-1, ghosts lb1 .. 0 and nx .. ub1;
//            mirrored (i_MR = 1) from row ny+1-j ("G", rows j >= 0) or ny-j
//            ("C", rows j >= -1)
//   PBCy3Di  periodic in j, period ny-1, rows lb2 .. 0 and ny .. ub2
//   SBCy3Di  side walls: "C" a(j) = a(1-j), a(j) = a(2ny-1-j); "G" a(j) =
//            a(2-j), a(j) = a(2ny-j); the bank rows keep their values
void PBCx3Di(View<std::int32_t, 3> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char);
void PBCx3Di(View<std::int32_t, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char);
void PBCy3Di(View<std::int32_t, 3> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char);
void PBCy3Di(View<std::int32_t, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char);
void SBCy3Di(View<std::int32_t, 3> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char);
void SBCy3Di(View<std::int32_t, 2> a, int lb1, int ub1, int lb2, int ub2, int lb3, int ub3,
             const char* a_char);

}  // namespace fluvia
