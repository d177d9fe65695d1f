// Drag of the logs on the flow: cell sinks averaged onto the faces.
#include "driftwood/drift_drag.hpp"

#include <cmath>

#include "driftwood/wood.hpp"
#include "fields/fields.hpp"

namespace fluvia {

double drift3d_cd_flow(double Re) {
  const double r = std::max(Re, 1e-8);
  if (r < 1000.0) return (24.0 / r) * (1.0 + 0.15 * std::pow(r, 0.687));
  return 24.0 / r + 0.4;
}

namespace {

// Cell accumulators over (1..ni, 1..nj, 1..nl): sized at the first call and
// cleared at every call, so the sub-step loop does not allocate.
Array3<double> AU, AV, AW;

void clear_accumulators() {
  const Box<3> b = box3(1, ni, 1, nj, 1, nl);
  for (Array3<double>* a : {&AU, &AV, &AW}) {
    if (!a->allocated() || !(a->box() == b)) a->allocate("drift drag accumulator", b);
    a->fill(0.0);
  }
}

}  // namespace

void drift3d_drag_flow() {
  if (ni < 1 || nj < 1 || nl < 1) return;
  clear_accumulators();

  for (int n = 1; n <= n_dri; ++n) {
    const wood_type& w = wood(n);
    const double r = w.dsp / 2.0;
    const double A = 3.14159265359 * r * r;
    for (int s = 1; s <= w.nsp; ++s) {
      const int i = w.ipt(s), j = w.jpt(s), k = w.kpt(s);
      // In an open channel the inflow reach of five cells loads no drag.
      if (i <= 5 && i_REP == 0 && i_CLOSED == 0) continue;
      // Cells outside the grid hold no water to load (a sphere found beyond
      // an edge or in a ghost cell is about to leave or be wrapped).
      if (i < 1 || i > ni || j < 1 || j > nj || k < 1 || k > nl) continue;
      if (LCB(i, j, k) == 1 || w.a_lambda(s) < 1e-4) continue;

      const double us = w.us(s), vs = w.vs(s), ws = w.ws(s);
      const double dU = (U_up(i, j, k) + U_up(i + 1, j, k)) / 2.0 -
                        (DGUDXc(i, j, k) * us + DGUDYc(i, j, k) * vs + DGUDZc(i, j, k) * ws);
      const double dV = (V_vp(i, j, k) + V_vp(i, j + 1, k)) / 2.0 -
                        (DYIDXc(i, j, k) * us + DYIDYc(i, j, k) * vs + DYIDZc(i, j, k) * ws);
      const double dW = (W_wp(i, j, k) + W_wp(i, j, k + 1)) / 2.0 -
                        (DTUDXc(i, j, k) * us + DTUDYc(i, j, k) * vs + DTUDZc(i, j, k) * ws);
      const double q = std::sqrt(g11_c(i, j, k) * dU * dU + g22_c(i, j, k) * dV * dV +
                                 g33_c(i, j, k) * dW * dW +
                                 2.0 * (g12_c(i, j, k) * dU * dV + g31_c(i, j, k) * dU * dW +
                                        g23_c(i, j, k) * dV * dW));
      const double CD = (i_CD == 0) ? drift3d_cd_flow(w.dsp * 1e6 * q) : CD_drft;
      const double C = CD * 0.5 * w.a_lambda(s) * A / rgd_c(i, j, k);
      AU(i, j, k) -= dU * q * C;
      AV(i, j, k) -= dV * q * C;
    }
  }

  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= nx; ++i)
        Fdri_up(i, j, k) = 0.5 * (AU(std::max(i - 1, 1), j, k) + AU(std::min(i, ni), j, k));
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= ni; ++i)
        Fdri_vp(i, j, k) = 0.5 * (AV(i, std::max(j - 1, 1), k) + AV(i, std::min(j, nj), k));
  for (int k = 2; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) Fdri_wp(i, j, k) = 0.5 * (AW(i, j, k - 1) + AW(i, j, k));
}

}  // namespace fluvia
