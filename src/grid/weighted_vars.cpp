#include "grid/weighted_vars.hpp"

#include <atomic>
#include <cmath>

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

void cons_to_prim_team() {
  const auto Uf = Uflx_up.view(), Vf = Vflx_vp.view(), Wf = Wflx_wp.view();
  const auto U = U_up.view(), V = V_vp.view(), W = W_wp.view();
  const auto ru = rgd_up.view(), rv = rgd_vp.view(), rw = rgd_wp.view(), rc = rgd_c.view();
  const auto K = k_c.view(), E = eps_c.view();
  const auto rK = rgdk_c.view(), rE = rgdeps_c.view();
  // The suspended-sediment concentration exists only with that module.
  const bool sed = Cs_c.allocated();
  const auto C = Cs_c.view();
  const auto rC = rgdCs_c.view();
  // Rows go to the threads; a NaN vertical velocity is reported after the
  // region for the first such cell in (k, j, i) order, as on one thread.
  bool bad = false;
#pragma omp for collapse(2) schedule(static)
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= nx + 1; ++i) {
        U(i, j, k) = Uf(i, j, k) / (ru(i, j, k) + 1e-16);
        V(i, j, k) = Vf(i, j, k) / (rv(i, j, k) + 1e-16);
        const double w = Wf(i, j, k) / (rw(i, j, k) + 1e-16);
        W(i, j, k) = w;
        const double r = rc(i, j, k);
        if (std::fabs(r) < 1e-8) {
          K(i, j, k) = 0.0;
          E(i, j, k) = 0.0;
          if (sed) C(i, j, k) = 0.0;
        } else {
          K(i, j, k) = rK(i, j, k) / r;
          E(i, j, k) = rE(i, j, k) / r;
          if (sed) C(i, j, k) = rC(i, j, k) / r;
        }
        if (std::isnan(w)) bad = true;
      }
  if (bad) w_nan.store(true, std::memory_order_relaxed);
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
