#include "turbulence/kep_gradflux.hpp"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "boundary/ghost_fill.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"
#include "turbulence/work_arrays.hpp"

namespace fluvia {

namespace {

// The flags of row (j, k) of cells and of its four neighbouring rows:
// centre, north (j + 1), south (j - 1), top (k + 1), bottom (k - 1).
struct FlagRows {
  const std::int32_t *c, *n, *s, *t, *b;
};

FlagRows flag_rows(int j, int k) {
  const auto L = LCB.view();
  return {&L(0, j, k), &L(0, j + 1, k), &L(0, j - 1, k), &L(0, j, k + 1), &L(0, j, k - 1)};
}

// Whether row (j, k) lies on the bed: its cells i0..i1, their neighbours
// in i and j and the cells above them all open, and every cell below closed
// with the flag 1. Each cell's neighbour below is then replaced by the cell
// itself and no other one is, without a choice per cell.
FLUVIA_WIDE_LOOPS
bool bed_row(int i0, int i1, int j, int k) {
  const auto [c, n, s, t, b] = flag_rows(j, k);
  std::int32_t off = c[i0 - 1] | c[i1 + 1];
  for (int i = i0; i <= i1; ++i) off |= c[i] | n[i] | s[i] | t[i] | (b[i] ^ 1);
  return off == 0;
}

}  // namespace

// An OR over the five rows of flags involved, without a branch per cell.
FLUVIA_WIDE_LOOPS
bool closed_near_row(int i0, int i1, int j, int k) {
  const auto [c, n, s, t, b] = flag_rows(j, k);
  std::int32_t any = c[i0 - 1] | c[i1 + 1];
#pragma omp simd reduction(| : any)
  for (int i = i0; i <= i1; ++i) any |= c[i] | n[i] | s[i] | t[i] | b[i];
  return any != 0;
}

// An AND over the cells of an OR over the seven flags of each, without a
// branch per cell.
FLUVIA_WIDE_LOOPS
bool walled_row(int i0, int i1, int j, int k) {
  const auto [c, n, s, t, b] = flag_rows(j, k);
  std::int32_t all = 1;
#pragma omp simd reduction(& : all)
  for (int i = i0; i <= i1; ++i)
    all &= std::int32_t((c[i - 1] | c[i] | c[i + 1] | n[i] | s[i] | t[i] | b[i]) != 0);
  return all != 0;
}

namespace {

// Whether a team scan of the flags is readied (closed_rows_prepare, serial),
// and whether a row changed in it: each thread that found a change sets
// the bit before the barrier that ends the scans; the settling thread reads
// and clears it after that barrier. An OR of whole numbers, the same in any
// order.
bool scan_ready = false;
std::atomic<std::int32_t> scan_changed{0};

// The rows of flags r0..r1-1 (row r = k pitch + j, j = 0..nj+1, k =
// 0..nl+1) into shut_ and open_; returns not 0 where a row's entry changed.
FLUVIA_WIDE_LOOPS
std::int32_t scan_rows(ClosedRows& c, std::size_t r0, std::size_t r1) {
  const auto L = LCB.view();
  const std::size_t pitch = c.pitch;
  std::int32_t diff = 0;
  for (std::size_t r = r0; r < r1; ++r) {
    const int k = int(r / pitch), j = int(r % pitch);
    const std::int32_t* const l = &L(0, j, k);
    // Plain ORs of the words, which the vectoriser takes by itself (a
    // simd reduction's vector form is dropped in the clones of the wide
    // loops).
    std::int32_t any = 0;
    for (int i = 0; i <= ni + 1; ++i) any |= l[i];
    // A row without a closed cell is open; only the others are searched
    // for an open one.
    std::int32_t some_open = 1;
    if (any != 0) {
      some_open = 0;
      for (int i = 0; i <= ni + 1; ++i) some_open |= std::int32_t(l[i] == 0);
    }
    diff |= (c.shut_[r] ^ any) | (c.open_[r] ^ some_open);
    c.shut_[r] = any;
    c.open_[r] = some_open;
  }
  return diff;
}

// The costs of the rows of the team loops, from the rows of flags and the
// loop bounds.
void form_row_costs(ClosedRows& c) {
  c.bounds_ = row_bounds();
  form_gradient_costs(c);
  form_edge_costs(c);
  // The centre fluxes, in tenths of a plain row: a row with a closed cell
  // near it takes the two row tests (about half a plain row) and then the
  // masked pass (about three plain rows), or on the bed the plain pass.
  c.fluxes.form(1, nl, 1, nj, [&c](int j, int k) {
    if (!c.shut_near(j, k)) return 10;
    return bed_row(1, ni, j, k) ? 16 : 33;
  });
}

}  // namespace

void form_closed_rows() {
  ClosedRows& c = closed_rows;
  const std::size_t pitch = std::size_t(nj) + 2;
  const std::size_t n = pitch * (std::size_t(nl) + 2);
  // The costs of the rows follow from the two row flags and the bounds of
  // the loops: they are formed again only where one of them changed.
  const bool changed = c.pitch != pitch || c.shut_.size() != n || c.open_.size() != n || c.bounds_ != row_bounds();
  c.pitch = pitch;
  if (c.shut_.size() != n) c.shut_.assign(n, 0);
  if (c.open_.size() != n) c.open_.assign(n, 0);
  const std::int32_t diff = scan_rows(c, 0, n);
  if (!changed && diff == 0) return;
  form_row_costs(c);
}

void closed_rows_prepare() {
  const ClosedRows& c = closed_rows;
  const std::size_t pitch = std::size_t(nj) + 2;
  const std::size_t n = pitch * (std::size_t(nl) + 2);
  scan_ready = c.pitch == pitch && c.shut_.size() == n && c.open_.size() == n && c.bounds_ == row_bounds();
  if (!scan_ready) form_closed_rows();
}

void closed_rows_scan_team() {
  if (!scan_ready) return;
  ClosedRows& c = closed_rows;
  int first = 0, end = 0;
  static_block(int(c.shut_.size()), omp_get_thread_num(), omp_get_num_threads(), first, end);
  if (scan_rows(c, std::size_t(first), std::size_t(end)) != 0) scan_changed.store(1, std::memory_order_relaxed);
}

void closed_rows_settle() {
  if (!scan_ready) return;
  scan_ready = false;
  if (scan_changed.exchange(0, std::memory_order_relaxed) != 0) form_row_costs(closed_rows);
}

namespace {

// The levels of v up to k_last (all of them where k_last is above the top).
View<double, 3> up_to(const View<double, 3>& v, int k_last) {
  if (k_last >= v.hi(2)) return v;
  return v.window(box3(v.lo(0), v.hi(0), v.lo(1), v.hi(1), v.lo(2), k_last));
}

}  // namespace

FLUVIA_WIDE_LOOPS
void kep_gradflux_team(View<double, 3> dfk_gu, View<double, 3> dfk_yi, View<double, 3> dfk_tu,
                       View<double, 3> dfe_gu, View<double, 3> dfe_yi, View<double, 3> dfe_tu, int k_last) {
  dfk_gu = up_to(dfk_gu, k_last), dfk_yi = up_to(dfk_yi, k_last), dfk_tu = up_to(dfk_tu, k_last);
  dfe_gu = up_to(dfe_gu, k_last), dfe_yi = up_to(dfe_yi, k_last), dfe_tu = up_to(dfe_tu, k_last);
  const FlagView L = LCB.view();
  const FlatView K = k_c.view(), E = eps_c.view(), nt = Nt_c.view();
  // Closed cells take 0, and the ghosts and the levels outside the layers
  // keep 0 until the fills below: the loop writes every cell of the layers,
  // the rest is cleared at the same time.
  //
  // Where the ghosts of a row follow from that row alone (open ends, side
  // walls on both banks: rows_fill_ghosts), the thread that forms a row
  // fills them at once: the ends in i of every field, and the bank images
  // of the i and vertical fluxes (the j fluxes carry none across a side
  // wall: their ghost rows stay 0). The clearing then leaves out what those
  // fills write (the ends of the rows, the ghost rows of the i and vertical
  // fluxes in the layers), so that it writes apart from the loop, and the
  // barrier that ends the loop completes everything; the fills of the
  // cleared levels and rows would copy zeros onto zeros. Otherwise the
  // whole fill follows the loop's barrier.
  const auto same_box = [&dfk_gu](const View<double, 3>& v) { return v.box() == dfk_gu.box(); };
  const bool by_rows = rows_fill_ghosts(dfk_gu) && same_box(dfk_yi) && same_box(dfk_tu) && same_box(dfe_gu) &&
                       same_box(dfe_yi) && same_box(dfe_tu);
  if (by_rows) {
    const View<double, 3> f[6] = {dfk_gu, dfe_gu, dfk_tu, dfe_tu, dfk_yi, dfe_yi};
#pragma omp for collapse(2) schedule(static) nowait
    for (int m = 0; m < 6; ++m)
      for (int k = dfk_gu.lo(2); k <= dfk_gu.hi(2); ++k) {
        const View<double, 3>& v = f[m];
        if (k < 1 || k > nl) {
          detail::zero_rows(v, k, v.lo(1), v.hi(1));
        } else if (m >= 4) {
          detail::zero_rows(v, k, v.lo(1), 0);
          detail::zero_rows(v, k, nj + 1, v.hi(1));
        }
      }
  } else {
    clear_outside_team({OuterClear{dfk_gu, 1, ni, 1, nj, 1, nl}, OuterClear{dfk_yi, 1, ni, 1, nj, 1, nl},
                        OuterClear{dfk_tu, 1, ni, 1, nj, 1, nl}, OuterClear{dfe_gu, 1, ni, 1, nj, 1, nl},
                        OuterClear{dfe_yi, 1, ni, 1, nj, 1, nl}, OuterClear{dfe_tu, 1, ni, 1, nj, 1, nl}});
  }
  const FlatView kgu = dfk_gu, kyi = dfk_yi, ktu = dfk_tu, egu = dfe_gu, eyi = dfe_yi, etu = dfe_tu;
  const auto fill_row = [&](int j, int k) __attribute__((always_inline)) {
    if (!by_rows) return;
    row_ghosts(dfk_gu, j, k);
    row_ghosts(dfe_gu, j, k);
    row_ghosts<false>(dfk_yi, j, k);
    row_ghosts<false>(dfe_yi, j, k);
    row_ghosts(dfk_tu, j, k);
    row_ghosts(dfe_tu, j, k);
  };
  closed_rows.fluxes.each(1, nl, 1, nj, [&](int j, int k) __attribute__((always_inline)) {
    // A row without closed cells and closed neighbours (most rows away
    // from the bed and the banks) takes the plain central differences; a
    // row on the bed the same but for the vertical ones, whose lower value
    // is the cell's own (as the choices below make it for every cell of
    // such a row).
    const bool plain = !closed_rows.shut_near(j, k) || !closed_near_row(1, ni, j, k);
    if (plain || bed_row(1, ni, j, k)) {
      const int kb = plain ? k - 1 : k;
#pragma omp simd
      for (int i = 1; i <= ni; ++i) {
        const double Dk = nt(i, j, k) + 1e-6;
        const double De = nt(i, j, k) / 1.3 + 1e-6;
        kgu(i, j, k) = 0.5 * (K(i + 1, j, k) - K(i - 1, j, k)) * Dk;
        kyi(i, j, k) = 0.5 * (K(i, j + 1, k) - K(i, j - 1, k)) * Dk;
        ktu(i, j, k) = 0.5 * (K(i, j, k + 1) - K(i, j, kb)) * Dk;
        egu(i, j, k) = 0.5 * (E(i + 1, j, k) - E(i - 1, j, k)) * De;
        eyi(i, j, k) = 0.5 * (E(i, j + 1, k) - E(i, j - 1, k)) * De;
        etu(i, j, k) = 0.5 * (E(i, j, k + 1) - E(i, j, kb)) * De;
      }
      fill_row(j, k);
      return;
    }
    // Every cell formed and the closed ones then given 0, so that the
    // loop has no branch (vectorised); the neighbour choices are choices
    // of values.
#pragma omp simd
    for (int i = 1; i <= ni; ++i) {
      const bool closed = L(i, j, k) != 0;
      const double Dk = nt(i, j, k) + 1e-6;
      const double De = nt(i, j, k) / 1.3 + 1e-6;
      // Upper and lower neighbour in each direction; a closed one is
      // replaced by the cell itself.
      const bool cip = L(i + 1, j, k) == 1, cim = L(i - 1, j, k) == 1;
      const bool cjp = L(i, j + 1, k) == 1, cjm = L(i, j - 1, k) == 1;
      const bool ckp = L(i, j, k + 1) == 1, ckm = L(i, j, k - 1) == 1;
      const double kP = K(i, j, k), eP = E(i, j, k);
      // Both values of each choice are read, so that the choice is a
      // selection (a read under a condition would keep the branch).
      const double Kip = K(i + 1, j, k), Kim = K(i - 1, j, k), Kjp = K(i, j + 1, k), Kjm = K(i, j - 1, k);
      const double Kkp = K(i, j, k + 1), Kkm = K(i, j, k - 1);
      const double Eip = E(i + 1, j, k), Eim = E(i - 1, j, k), Ejp = E(i, j + 1, k), Ejm = E(i, j - 1, k);
      const double Ekp = E(i, j, k + 1), Ekm = E(i, j, k - 1);
      const double kip = cip ? kP : Kip, kim = cim ? kP : Kim;
      const double kjp = cjp ? kP : Kjp, kjm = cjm ? kP : Kjm;
      const double kkp = ckp ? kP : Kkp, kkm = ckm ? kP : Kkm;
      const double eip = cip ? eP : Eip, eim = cim ? eP : Eim;
      const double ejp = cjp ? eP : Ejp, ejm = cjm ? eP : Ejm;
      const double ekp = ckp ? eP : Ekp, ekm = ckm ? eP : Ekm;
      // A closed cell keeps none of the bits (0.0): a mask rather than a
      // choice, since the compiler would turn a choice back into a branch
      // around the whole body.
      const std::uint64_t keep = closed ? 0 : ~std::uint64_t(0);
      auto kept = [keep](double v) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & keep); };
      kgu(i, j, k) = kept(0.5 * (kip - kim) * Dk);
      kyi(i, j, k) = kept(0.5 * (kjp - kjm) * Dk);
      ktu(i, j, k) = kept(0.5 * (kkp - kkm) * Dk);
      egu(i, j, k) = kept(0.5 * (eip - eim) * De);
      eyi(i, j, k) = kept(0.5 * (ejp - ejm) * De);
      etu(i, j, k) = kept(0.5 * (ekp - ekm) * De);
    }
    fill_row(j, k);
  });
#pragma omp barrier
  if (by_rows) return;
  // Side walls: no lateral diffusive flux is carried by the ghost rows
  // beside them. The fill leaves the rows beyond a side wall (walls unset)
  // as the clearing above left them, 0, and takes the ends in i of those
  // rows from their own zeros; rows periodic across are filled.
  cBCn_set_team({{dfk_gu, "b", "cen", "+-+"},
                 {dfe_gu, "b", "cen", "+-+"},
                 {dfk_yi, "b", "cen", "-+-", false},
                 {dfe_yi, "b", "cen", "-+-", false},
                 {dfk_tu, "b", "cen", "+++"},
                 {dfe_tu, "b", "cen", "+++"}});
}

void kep_gradflux(View<double, 3> dfk_gu, View<double, 3> dfk_yi, View<double, 3> dfk_tu,
                  View<double, 3> dfe_gu, View<double, 3> dfe_yi, View<double, 3> dfe_tu) {
  FlatStrides::take(U_up.view());
  form_closed_rows();
#pragma omp parallel if (grid_threads())
  kep_gradflux_team(dfk_gu, dfk_yi, dfk_tu, dfe_gu, dfe_yi, dfe_tu, dfk_gu.hi(2));
}

}  // namespace fluvia
