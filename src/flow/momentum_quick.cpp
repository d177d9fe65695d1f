// Momentum right-hand sides with QUICK-type advection.
#include "flow/momentum_quick.hpp"

#include "flow/momentum_terms.hpp"

namespace fluvia {

namespace {

// Quadratic upwind flux a*q_f from the upwind, downwind and far values.
inline double quick_flux(double qU, double qD, double qF, double a) {
  return a * ((qU + qD) * 0.5 - (qD - 2.0 * qU + qF) * 0.125);
}

// Own direction, + side between faces m (q0) and m+1 (qp1); wall: the cell
// beyond m+1 is closed.
inline double own_plus(double qm1, double q0, double qp1, double qp2, bool wall, double a) {
  if (a >= 0.0) return quick_flux(q0, qp1, qm1, a);
  if (wall) return upwind_flux(q0, qp1, a);
  return quick_flux(qp1, q0, qp2, a);
}

// Own direction, - side between faces m-1 (qm1) and m (q0); wall: the cell
// beyond m-1 is closed.
inline double own_minus(double qm2, double qm1, double q0, double qp1, bool wall, double a) {
  if (a < 0.0) return quick_flux(q0, qm1, qp1, a);
  if (wall) return upwind_flux(qm1, q0, a);
  return quick_flux(qm1, q0, qm2, a);
}

// Cross direction, + side; the caller has ruled out a solid face m+1.
// sF(m-1) / sF(m+2): whether the far face of the flow's sense is solid.
template <class SolidAt>
inline double cross_plus(double qm1, double q0, double qp1, double qp2, const SolidAt& solid_at,
                         double a) {
  if (a >= 0.0) return solid_at(-1) ? upwind_flux(q0, qp1, a) : quick_flux(q0, qp1, qm1, a);
  return solid_at(2) ? upwind_flux(q0, qp1, a) : quick_flux(qp1, q0, qp2, a);
}

// Cross direction, - side; the caller has ruled out a solid face m-1.
template <class SolidAt>
inline double cross_minus(double qm2, double qm1, double q0, double qp1, const SolidAt& solid_at,
                          double a) {
  if (a >= 0.0) return solid_at(-2) ? upwind_flux(qm1, q0, a) : quick_flux(qm1, q0, qm2, a);
  return solid_at(1) ? upwind_flux(qm1, q0, a) : quick_flux(q0, qm1, qp1, a);
}

// First-direction limits of the cross directions (v- and w-equations) with
// closed ends: QUICK for the + side at 2..ni-3, the - side at 3..ni-2.
inline bool cross_i_plus(const MomentumCtx& c, int i) { return c.irep != 0 || (2 <= i && i <= c.ni - 3); }
inline bool cross_i_minus(const MomentumCtx& c, int i) { return c.irep != 0 || (3 <= i && i <= c.ni - 2); }

struct AdvQuick {
  double u(const MomentumCtx& c, int i, int j, int k, double c1m, double c1p, double c2m, double c2p,
           double c3m, double c3p) const {
    const auto q = c.Uf;
    const auto L = c.L;
    // First direction (own); with closed ends QUICK at the centres 2..ni-1.
    const double f1p = (c.irep != 0 || (2 <= i && i <= c.ni - 1))
                           ? own_plus(q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), q(i + 2, j, k),
                                      L(i + 1, j, k) != 0, c1p)
                           : upwind_flux(q(i, j, k), q(i + 1, j, k), c1p);
    const double f1m = (c.irep != 0 || (3 <= i && i <= c.ni))
                           ? own_minus(q(i - 2, j, k), q(i - 1, j, k), q(i, j, k), q(i + 1, j, k),
                                       L(i - 2, j, k) != 0, c1m)
                           : upwind_flux(q(i - 1, j, k), q(i, j, k), c1m);
    // Second direction.
    const auto sj = [&](int d) { return c.solid_u(i, j + d, k); };
    const double f2p =
        sj(1) ? 0.0 : cross_plus(q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), q(i, j + 2, k), sj, c2p);
    const double f2m =
        sj(-1) ? 0.0 : cross_minus(q(i, j - 2, k), q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), sj, c2m);
    // Vertical.
    const auto sk = [&](int d) { return c.solid_u(i, j, k + d); };
    const double f3p =
        sk(1) ? 0.0 : cross_plus(q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), q(i, j, k + 2), sk, c3p);
    const double f3m =
        sk(-1) ? 0.0 : cross_minus(q(i, j, k - 2), q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), sk, c3m);
    return -((f1p - f1m) + (f2p - f2m) + (f3p - f3m));
  }

  double v(const MomentumCtx& c, int i, int j, int k, double c1m, double c1p, double c2m, double c2p,
           double c3m, double c3p) const {
    const auto q = c.Vf;
    const auto L = c.L;
    // First direction.
    const auto si = [&](int d) { return c.solid_v(i + d, j, k); };
    double f1p = 0.0, f1m = 0.0;
    if (!si(1))
      f1p = cross_i_plus(c, i)
                ? cross_plus(q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), q(i + 2, j, k), si, c1p)
                : upwind_flux(q(i, j, k), q(i + 1, j, k), c1p);
    if (!si(-1))
      f1m = cross_i_minus(c, i)
                ? cross_minus(q(i - 2, j, k), q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), si, c1m)
                : upwind_flux(q(i - 1, j, k), q(i, j, k), c1m);
    // Second direction (own), no index limits.
    const double f2p =
        own_plus(q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), q(i, j + 2, k), L(i, j + 1, k) != 0, c2p);
    const double f2m =
        own_minus(q(i, j - 2, k), q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), L(i, j - 2, k) != 0, c2m);
    // Vertical.
    const auto sk = [&](int d) { return c.solid_v(i, j, k + d); };
    const double f3p =
        sk(1) ? 0.0 : cross_plus(q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), q(i, j, k + 2), sk, c3p);
    const double f3m =
        sk(-1) ? 0.0 : cross_minus(q(i, j, k - 2), q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), sk, c3m);
    return -((f1p - f1m) + (f2p - f2m) + (f3p - f3m));
  }

  double w(const MomentumCtx& c, int i, int j, int k, double c1m, double c1p, double c2m, double c2p,
           double c3m, double c3p) const {
    const auto q = c.Wf;
    const auto L = c.L;
    const bool top = (k == c.nl);  // highest w-face: horizontal sides first order
    // First direction.
    const auto si = [&](int d) { return c.solid_w(i + d, j, k); };
    double f1p = 0.0, f1m = 0.0;
    if (!si(1))
      f1p = (!top && cross_i_plus(c, i))
                ? cross_plus(q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), q(i + 2, j, k), si, c1p)
                : upwind_flux(q(i, j, k), q(i + 1, j, k), c1p);
    if (!si(-1))
      f1m = (!top && cross_i_minus(c, i))
                ? cross_minus(q(i - 2, j, k), q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), si, c1m)
                : upwind_flux(q(i - 1, j, k), q(i, j, k), c1m);
    // Second direction.
    const auto sj = [&](int d) { return c.solid_w(i, j + d, k); };
    double f2p = 0.0, f2m = 0.0;
    if (!sj(1))
      f2p = !top ? cross_plus(q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), q(i, j + 2, k), sj, c2p)
                 : upwind_flux(q(i, j, k), q(i, j + 1, k), c2p);
    if (!sj(-1))
      f2m = !top ? cross_minus(q(i, j - 2, k), q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), sj, c2m)
                 : upwind_flux(q(i, j - 1, k), q(i, j, k), c2m);
    // Vertical (own), no index limits.
    const double f3p =
        own_plus(q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), q(i, j, k + 2), L(i, j, k + 1) != 0, c3p);
    const double f3m =
        own_minus(q(i, j, k - 2), q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), L(i, j, k - 2) != 0, c3m);
    return -((f1p - f1m) + (f2p - f2m) + (f3p - f3m));
  }
};

}  // namespace

void MOMENTUM_QUICK() {
  const MomentumCtx c = momentum_ctx();
  const AdvQuick adv;
  momentum_equations<false>(c, adv);
}

void MOMENTUM_QUICK_team() {
  const AdvQuick adv;
  momentum_equations_team<false>(momentum_step_ctx(), adv);
}

}  // namespace fluvia
