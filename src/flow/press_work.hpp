// The pressure step's own parts, shared by its three files:
//
//   press_setup.cpp   what a step prepares before its passes: the
//                     provisional fluxes, the pressure coefficients, the face
//                     masks, and per series of passes the gradient steps, the
//                     main coefficients of the column solves and the runs of
//                     faces of one form
//   press_passes.cpp  the passes: every face flux from the pressure, the
//                     divergence test and the column sweeps
//   press.cpp         the surface flux, the storing of the fluxes, the
//                     coupled iteration and the entry points
//
// Threads: a name X_team is called by every thread of an open region and
// shares out its work by worksharing loops, barriers and the rows of a
// TeamRows (fields/threads.hpp); it opens no region. A plain name is called
// from serial code; where it shares out work it opens a region of its own
// (when the grid is large enough).
// press_dyn runs its whole step in one region: prepare_team, then
// hsmac_passes_team, then its tail.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

#include "common/array.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "fields/threads.hpp"
#include "flow/surf_update.hpp"

namespace fluvia::hsmac {

// A half row of faces of one direction is described once per series of
// passes as runs of consecutive faces that share one form (see
// describe_faces): at most kMaxRuns runs, their first faces (and the end),
// and their forms, in kRunSlots integers per half row and direction.
constexpr int kMaxRuns = 7;
constexpr int kRunSlots = 2 * kMaxRuns + 2;
static_assert(kMaxRuns >= 3, "a half row of many runs is described by three");

// Work arrays of the pressure steps. The full-size real arrays are slots of
// the step work space (fields/step_work.hpp): each is written where it is
// read within the same step (the working fluxes are copied whole from the
// stored ones, the other arrays are formed over the faces and cells the
// passes read). The coupled form's own arrays, the face masks and the
// elimination factors are allocated at the first call (or when the grid size
// or the thread count changes) and reused, so no time step allocates.
struct PressWork {
  Array3<double>& uf = *kStepWork[0];  // working fluxes
  Array3<double>& vf = *kStepWork[1];
  Array3<double>& wf = *kStepWork[2];
  Array3<double>& Uprv = *kStepWork[3];  // provisional fluxes
  Array3<double>& Vprv = *kStepWork[4];
  Array3<double>& Wprv = *kStepWork[5];
  Array3<double>& Fslp_up = *kStepWork[6];  // driving-slope source
  Array3<double>& Fslp_vp = *kStepWork[7];
  // The elimination factors of the column solves, fixed for a series of
  // passes (column_factors_team): the upper factor and the pivot of every
  // cell below the top layer. Only the provisional fluxes read the slope
  // source, before any series, so the two share its slots.
  Array3<double>& col_up = *kStepWork[6];
  Array3<double>& col_piv = *kStepWork[7];
  // Pressure coefficient per cell; in the dynamic form, once the elimination
  // factors have read it, the divergence of each cell as a pass tested it.
  Array3<double>& cpr = *kStepWork[8];
  Array3<double>& step_u = *kStepWork[9];  // pressure-gradient step times sqrt(g)
  Array3<double>& step_v = *kStepWork[10];
  Array3<double>& step_w = *kStepWork[11];
  Array3<double>& coef_u = *kStepWork[12];  // main coefficients of the column solves
  Array3<double>& coef_v = *kStepWork[13];
  Array3<double>& coef_w = *kStepWork[14];
  // Coupled form only (allocated at its first step).
  Array3<double> Uhyd, Vhyd;          // provisional fluxes with the slope force
  Array3<double> DP_old;              // pressure at entry
  Array2<double> zpc_old, zpc_new, r_dep, dep_pc;
  Array2<std::int32_t> L_near_dry;
  Array2<double> pst;                 // surface-tension share
  Array3<std::uint16_t> mask_u, mask_v, mask_w;  // face masks of the passes
  // The bits of the masks of row (j, k) of direction d (0 u, 1 v, 2 w) that
  // the last build changed, at (d, j, k): only rows whose runs read such a
  // bit are described again.
  Array3<std::int32_t> mask_moved;
  // The settings the runs of faces were described under (the periodic
  // directions, the wall option, faces one by one, the grid); a series under
  // other settings describes every half row (describe_all).
  std::int64_t runs_key = -1;
  bool describe_all = true;
  // Eliminated right-hand sides of the columns of one colour of a half row,
  // (place of the column in its colour, k, thread); the row of the top layer
  // holds the unrelaxed changes of the layer above during the back substitution.
  Array3<double> tri_d;
  Array3<std::int32_t> face_runs;  // runs of faces of one form per half row, (slot, k, half row)
  Array2<int> pass_counts;      // per thread: cells over the tolerance, cells not a number
  // What a nest hands to a later one with no barrier between: the face
  // masks to the main coefficients, the runs of faces to the passes.
  RowsHandover masks_u{"pressure step, u-face masks"};
  RowsHandover masks_v{"pressure step, v-face masks"};
  RowsHandover masks_w{"pressure step, w-face masks"};
  RowsHandover runs{"pressure step, runs of faces"};
};

// coupled: the arrays of the coupled form are wanted too.
PressWork& work(bool coupled);

// Describes the faces ia..ib of the row of masks m (face i at m[i]) as runs
// of one form into d (kRunSlots integers; see press_setup.cpp).
void describe_faces(std::int32_t* d, const std::uint16_t* m, int ia, int ib, bool wall_zero, bool one_by_one);

// Every half row described as one mixed run (see press_faces_one_by_one).
extern bool faces_one_by_one;
// The ghost faces of u and v and the ghost cells of the pressure filled
// after every pass (see press_ghosts_by_fill).
extern bool ghosts_by_fill;

// The rows of the face loops of a pressure step, split once among the
// threads (fields/threads.hpp): the rows (j, k) of the u-, v- and w-faces
// the passes correct, and the half rows h = 0 .. 2 nj - 1 of the cells (as
// the rows of one plane, k = 0). The face masks and the main coefficients
// loop over the first three, the description of the faces, the passes and
// the column sweeps over the half rows.
struct PressRows {
  TeamRows u, v, w, halves;
};
inline PressRows press_rows() {
  return {TeamRows(1, nl, 1, nj), TeamRows(1, nl, 2 - j_REP, nj), TeamRows(2, nl, 1, nj),
          TeamRows(0, 0, 0, 2 * nj - 1)};
}

// Half row h of the cells: row j = 1 + h / 2, its columns ia..ib, the first
// half 1..imid (h even) or the last half imid + 1..ni (h odd), imid =
// (1 + ni) / 2. Rows go to the threads in halves so that a few rows still
// share out evenly.
struct HalfRow {
  int j;
  bool last;
  int ia, ib;
};
inline HalfRow half_row(int h) {
  const int imid = (1 + ni) / 2;
  const bool last = h % 2 == 1;
  return {1 + h / 2, last, last ? imid + 1 : 1, last ? ni : imid};
}

// x1 where the mask s has every bit set, x0 where it has none.
[[gnu::always_inline]] inline double pick(std::uint64_t s, double x1, double x0) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x1) & s) | (std::bit_cast<std::uint64_t>(x0) & ~s));
}

// All bits set where c holds, none where it does not.
[[gnu::always_inline]] inline std::uint64_t bits_if(bool c) { return std::uint64_t(0) - std::uint64_t(c); }

// Face masks of one pressure step: everything a pass needs from the cell
// flags and the signs of the node metric, packed per face, so that a pass
// reads no flag and no node metric. Layout of a mask:
//   bits 0-1  face class (flag sum 0, 1, 2; 3 for any other sum)
//   bits 2-5  first cross direction: plus side open, minus side open,
//             metric sum on the +edge below 0, on the -edge below 0
//   bits 6-9  second cross direction, the same
//   bit 10    no cross derivative along xi (column 1 of an open channel)
constexpr unsigned kXiCut = 1u << 10;

// An open interior face: the face itself open (class 0), both cross
// directions open on both sides, and its cross derivative along xi not cut
// (kXiCut clear). Its cross derivatives are the two-sided ones, which pick
// their pairs by the sign bits alone, so a row of such faces is formed
// without branches (and vectorised).
constexpr unsigned kOpenFaceBits = 3u | (3u << 2) | (3u << 6) | kXiCut;
constexpr unsigned kOpenFace = (3u << 2) | (3u << 6);
[[gnu::always_inline]] inline bool open_face(unsigned m) { return (m & kOpenFaceBits) == kOpenFace; }

// Forms of a face in a pass, as a run of faces shares them: an open face
// (both cross derivatives two-sided), a face of the fluid with only its
// first or only its second cross derivative two-sided and the other zero,
// or neither (one-sided cross derivatives are zero with wall option 0; the
// xi cut gives zero too), a face that carries the flux of the moving grid
// (class 1), a closed face (class 2), and any other face (the one-sided
// forms of wall options 1 and 2, and faces of no valid class), formed face
// by face as the masks say.
enum FaceForm : std::int32_t { kFormOpen, kFormFirst, kFormSecond, kFormNone, kFormGrid, kFormClosed, kFormMixed };

// The sign bits of the node metric sums in a mask: the +edge and the -edge
// of the first cross direction, and of the second.
constexpr unsigned kSignP1 = 1u << 4, kSignM1 = 1u << 5, kSignP2 = 1u << 8, kSignM2 = 1u << 9;

// In the code of a run: its faces share the sign bits its form reads, held
// from bit kSignShift up, so that its two-sided cross derivatives pick
// their pairs once for the run.
constexpr std::int32_t kSignsFixed = 1 << 8;
constexpr int kSignShift = 12;
// A run may also leave one of its sign bits to each face (the edge whose
// metric sum is a rounding residue of either sign, as on the middle line of
// a straight channel): its number, 1..4 for kSignP1, kSignM1, kSignP2,
// kSignM2 (0: none), at bits kFreeShift..kSignShift-1 of the code; the
// shared sign bits then leave that bit clear.
constexpr int kFreeShift = 9;
constexpr unsigned kSignBits = kSignP1 | kSignM1 | kSignP2 | kSignM2;

// Whole-array copies (distinct destinations, none of them a source), in
// blocks shared out among the threads: copy_all opens a region of its own,
// copy_all_team is run by the team of the caller (no barrier at the end).
struct ArrayCopy {
  Array3<double>& dst;
  const Array3<double>& src;
};
void copy_all_team(std::initializer_list<ArrayCopy> copies);
void copy_all(std::initializer_list<ArrayCopy> copies);
void copy_all(Array2<double>& dst, const Array2<double>& src);
void copy_all(Array3<double>& dst, const Array3<double>& src);

// Everything a pressure step prepares from the provisional state (see
// press_setup.cpp). prepare_team: by the team of press_dyn (dyn) or of
// prepare (no barrier at the end); prepare_dyn_end_team: after the passes of
// press_dyn; prepare: the coupled form's, in a region of its own.
void prepare_team(PressWork& w, std::int64_t kt, bool dyn, const PressRows& rows);
void prepare_dyn_end_team(PressWork& w);
void prepare(PressWork& w, std::int64_t kt, const PressRows& rows);

// Extra streamwise body force of a periodic channel driven by the slope
// (zero otherwise), by the team of the caller (no barrier at the end).
void slope_src_team(View<double, 3> Fslp_up, View<double, 3> Fslp_vp);

// The set-up of a series of passes, by the team of the passes: the
// gradient steps and the main coefficients of the faces, then (after a
// barrier) the periodic seams and the runs of faces of every half row. No
// barrier at the end: the passes read the runs of their own half rows.
template <bool Coupled>
void pass_setup_team(PressWork& w, const PressRows& rows);

// What a series of passes ended with: the passes run and the fluid cells
// whose divergence was not a number in the last of them (the same on every
// thread of the team).
struct PassOutcome {
  int passes = 0;
  int nan_cells = 0;
};

// HSMAC passes (press_passes.cpp). passes_ready: the checks of the serial
// code before a series (the common box of the arrays, the wall option).
// hsmac_passes_team: by every thread of an open region, after the
// preparation; hsmac_passes: the coupled form's, in a region of its own.
void passes_ready(PressWork& w, bool coupled);
template <bool Coupled>
PassOutcome hsmac_passes_team(PressWork& w, const PressRows& rows);
PassOutcome hsmac_passes(PressWork& w, const PressRows& rows);

}  // namespace fluvia::hsmac
