#include "grid/weighted_vars.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/threads.hpp"

namespace fluvia {

void prim_to_cons() {
  const auto Uf = Uflx_up.view(), Vf = Vflx_vp.view(), Wf = Wflx_wp.view();
  const auto U = U_up.view(), V = V_vp.view(), W = W_wp.view();
  const auto ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view(), rc = rgd_c.view();
  const auto K = k_c.view(), E = eps_c.view();
  const auto rK = rgdk_c.view(), rE = rgdeps_c.view();
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        Uf(i, j, k) = U(i, j, k) * ru(i, j, k);
        Vf(i, j, k) = V(i, j, k) * rv(i, j, k);
        Wf(i, j, k) = W(i, j, k) * rw(i, j, k);
        rK(i, j, k) = K(i, j, k) * rc(i, j, k);
        rE(i, j, k) = E(i, j, k) * rc(i, j, k);
      }
  // The suspended-sediment concentration exists only with that module.
  if (!Cs_c.allocated()) return;
  const auto C = Cs_c.view();
  const auto rC = rgdCs_c.view();
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) rC(i, j, k) = C(i, j, k) * rc(i, j, k);
}

namespace {
// Set when a thread of cons_to_prim_team met a vertical velocity that is not
// a number; cleared by cons_to_prim_check.
std::atomic<bool> w_nan{false};
}  // namespace

namespace {

// x where the mask is all ones, +0 where it is zero: a select on the bits,
// which the compiler cannot turn back into a branch around the quotient.
inline double kept(double x, std::uint64_t keep) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & keep);
}

// Plain from weighted along the row (j, k), i = -1 .. nx+1 (q = i + 1): the
// faces divide by their weight plus 1e-16, the centres by theirs unless it
// is under 1e-8 in size (then 0). The quotients are formed at every cell
// and a select stores 0 where the weight is small (a row without a branch
// vectorises, and no second pass is needed). Returns the number of
// vertical velocities of the row that are not a number. Always inlined, so
// that the wide build of its caller covers the sweep.
template <bool Sed>
[[gnu::always_inline]] inline double plain_row(int j, int k) {
  const int n = nx + 3;
  const double* __restrict uf = &Uflx_up(-1, j, k);
  const double* __restrict vf = &Vflx_vp(-1, j, k);
  const double* __restrict wf = &Wflx_wp(-1, j, k);
  const double* __restrict ru = &rgd_up(-1, j, k);
  const double* __restrict rv = &rgd_vp(-1, j, k);
  const double* __restrict rw = &rgd_wp(-1, j, k);
  const double* __restrict rc = &rgd_c(-1, j, k);
  const double* __restrict rk = &rgdk_c(-1, j, k);
  const double* __restrict re = &rgdeps_c(-1, j, k);
  const double* __restrict rs = Sed ? &rgdCs_c(-1, j, k) : nullptr;
  double* __restrict u = &U_up(-1, j, k);
  double* __restrict v = &V_vp(-1, j, k);
  double* __restrict w = &W_wp(-1, j, k);
  double* __restrict kk = &k_c(-1, j, k);
  double* __restrict ee = &eps_c(-1, j, k);
  double* __restrict cs = Sed ? &Cs_c(-1, j, k) : nullptr;
  double nan_w = 0.0;
#pragma omp simd reduction(+ : nan_w)
  for (int q = 0; q < n; ++q) {
    u[q] = uf[q] / (ru[q] + 1e-16);
    v[q] = vf[q] / (rv[q] + 1e-16);
    const double wq = wf[q] / (rw[q] + 1e-16);
    w[q] = wq;
    nan_w += wq != wq ? 1.0 : 0.0;
    const double r = rc[q];
    const std::uint64_t keep = std::uint64_t(0) - std::uint64_t(!(std::fabs(r) < 1e-8));
    kk[q] = kept(rk[q] / r, keep);
    ee[q] = kept(re[q] / r, keep);
    if constexpr (Sed) cs[q] = kept(rs[q] / r, keep);
  }
  return nan_w;
}

}  // namespace

FLUVIA_WIDE_LOOPS
void cons_to_prim_team() {
  // The suspended-sediment concentration exists only with that module.
  const bool sed = Cs_c.allocated();
  // Rows go to the threads; a NaN vertical velocity is reported after the
  // region for the first such cell in (k, j, i) order, as on one thread.
  // Each thread raises the flag before the barrier that ends the loop, so
  // that a check on one thread after that barrier sees it even where no
  // other barrier follows in the region.
  double bad = 0.0;
  {
    const TeamRows rows(0, nl + 2, -1, ny + 1);
    int first = 0, end = 0;
    rows.mine(first, end);
    const ShareClock clock;
    for (int r = first; r < end; ++r) {
      const int k = rows.k_of(r), j = rows.j_of(r);
      bad += sed ? plain_row<true>(j, k) : plain_row<false>(j, k);
    }
  }
  if (bad != 0.0) w_nan.store(true, std::memory_order_relaxed);
#pragma omp barrier
}

void cons_to_prim_check() {
  if (!w_nan.exchange(false)) return;
  const auto Wf = Wflx_wp.view();
  const auto W = W_wp.view();
  const auto rw = rgd_wp.view();
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i)
        if (std::isnan(W(i, j, k))) {
          print_line("w flux nan", i, j, k, Wf(i, j, k), W(i, j, k), rw(i, j, k), LCB(i, j, k));
          stop_with_status(1);
        }
}

void cons_to_prim() {
#pragma omp parallel if (grid_threads())
  {
    cons_to_prim_team();
  }
  cons_to_prim_check();
}

}  // namespace fluvia
