// Momentum right-hand sides with upwind or limited third-order advection.
#include "flow/momentum.hpp"

#include <cmath>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"
#include "flow/flux_muscl.hpp"
#include "flow/momentum_terms.hpp"
#include "flow/wind.hpp"

namespace fluvia {

namespace {

// The views of momentum_ctx, with the flat strides of the common field box
// already taken.
MomentumCtx momentum_views() {
  MomentumCtx c;
  c.U = U_up.view();
  c.V = V_vp.view();
  c.W = W_wp.view();
  c.Uf = Uflx_up.view();
  c.Vf = Vflx_vp.view();
  c.Wf = Wflx_wp.view();
  c.Wg_up = Wgvel_up.view();
  c.Wg_vp = Wgvel_vp.view();
  c.Wg_wp = Wgvel_wp.view();
  c.L = LCB.view();
  c.Lart = LCB_art.view();
  c.rgd_up = rgd_up.view();
  c.rgd_vp = rgd_vp.view();
  c.rgd_wp = rgd_wp.view();
  c.rgd_c = rgd_c.view();
  c.rgd_g = rgd_g.view();
  {
    Array3<double>* const u[6] = {&gam111_c, &gam112_c, &gam113_c, &gam122_c, &gam123_c, &gam133_c};
    Array3<double>* const v[6] = {&gam211_c, &gam212_c, &gam213_c, &gam222_c, &gam223_c, &gam233_c};
    Array3<double>* const w[6] = {&gam311_c, &gam312_c, &gam313_c, &gam322_c, &gam323_c, &gam333_c};
    for (int m = 0; m < 6; ++m) {
      c.gam_u[m] = u[m]->view();
      c.gam_v[m] = v[m]->view();
      c.gam_w[m] = w[m]->view();
    }
  }
  c.FL = FLCB.view();
  c.Lrow = LCB.view();
  c.g11_up = g11_up.view();
  c.g12_up = g12_up.view();
  c.g13_up = g13_up.view();
  c.g22_up = g22_up.view();
  c.g33_up = g33_up.view();
  c.gi22_up = gi22_up.view();
  c.gi33_up = gi33_up.view();
  c.g11_vp = g11_vp.view();
  c.g21_vp = g21_vp.view();
  c.g22_vp = g22_vp.view();
  c.g23_vp = g23_vp.view();
  c.g33_vp = g33_vp.view();
  c.gi11_vp = gi11_vp.view();
  c.gi33_vp = gi33_vp.view();
  c.g11_wp = g11_wp.view();
  c.g22_wp = g22_wp.view();
  c.g31_wp = g31_wp.view();
  c.g32_wp = g32_wp.view();
  c.g33_wp = g33_wp.view();
  c.gi11_wp = gi11_wp.view();
  c.gi22_wp = gi22_wp.view();
  c.RSGG = RSGG.view();
  c.RSYY = RSYY.view();
  c.RSTT = RSTT.view();
  c.RSGY = RSGY.view();
  c.RSYG = RSYG.view();
  c.RSGT = RSGT.view();
  c.RSTG = RSTG.view();
  c.RSYT = RSYT.view();
  c.RSTY = RSTY.view();
  c.S11 = S11_c.view();
  c.S22 = S22_c.view();
  c.S33 = S33_c.view();
  c.S12 = S12_uv.view();
  c.S21 = S21_uv.view();
  c.S13 = S13_wu.view();
  c.S31 = S31_wu.view();
  c.S23 = S23_vw.view();
  c.S32 = S32_vw.view();
  c.ks = ks.view();
  c.RMAN = RMAN.view();
  c.wind = (i_wind != 0);
  if (c.wind) {
    c.twu = twind_up.view();
    c.twv = twind_vp.view();
  }
  c.ZP = ZP.view();
  c.fuold = fuold.view();
  c.funew = funew.view();
  c.fvnew = fvnew.view();
  c.fwnew = fwnew.view();
  c.wsh_up = wsh_up.view();
  c.wsh_vp = wsh_vp.view();
  c.wsh_wp = wsh_wp.view();
  c.ni = ni;
  c.nj = nj;
  c.nl = nl;
  c.nz = nz;
  c.irep = i_REP;
  c.jrep = j_REP;
  c.wallslip = static_cast<double>(i_WALLSLIP);
  c.debug_stop = (i_debug_stop == 1);
  return c;
}

}  // namespace

MomentumCtx momentum_ctx() {
  FlatStrides::take(U_up.view());
  return momentum_views();
}

namespace {
MomentumCtx step_ctx;
}  // namespace

// On one thread of a region while others may still be forming views: the
// strides, taken before the region, are only read here.
void momentum_prepare() { step_ctx = momentum_views(); }
const MomentumCtx& momentum_step_ctx() { return step_ctx; }

void report_stress_nan(const MomentumCtx& c, int i, int j, int k) {
  const ReportLock lock;
  print_line("re_stress nan", i, j, k, c.RSGG(i, j, k), c.RSGG(i - 1, j, k), c.RSGY(i, j, k),
             c.RSGY(i, j + 1, k));
  print_line(c.RSGT(i, j, k), c.RSGT(i, j, k + 1));
  print_line(c.S12(i, j + 1, k), c.S13(i, j, k + 1));
  if (c.debug_stop) stop_with_status(1);
}

void report_funew_nan(const MomentumCtx& c, int i, int j, int k, double A, double D, double C) {
  const ReportLock lock;
  const auto depth = [&](int ii, int jj) { return c.ZP(ii, jj, c.nz) - c.ZP(ii, jj, 1); };
  print_line("depth i  ,j  ", i, j, depth(i, j));
  print_line("depth i  ,j+1", i, j, depth(i, j + 1));
  print_line("depth i-1,j  ", i, j, depth(i - 1, j));
  print_line("depth i-1,j+1", i, j, depth(i - 1, j + 1));
  print_line("funew nan", i, j, k, A, D, c.rgd_up(i, j, k), C, c.wsh_up(i, j, k), c.Uf(i, j, k));
  c.funew(i, j, k) = c.fuold(i, j, k);
  if (c.debug_stop) stop_with_status(1);
}

namespace {

// Advection with first-order upwind side fluxes, limited third order where
// i_SCHEME = 2 and the stencil allows it. In the two cross directions of an
// equation the flux through a side whose neighbouring face is solid is 0.
// The horizontal sides of the top layer (and of the highest w-faces) are
// always first order, the free surface giving no stencil above them.
struct AdvMuscl {
  bool lim;  // i_SCHEME = 2

  // First order (i_SCHEME /= 2) gives a face whose cross-direction
  // neighbouring faces are all open the six upwind fluxes alone: the term
  // below, the same as u(), v(), w() for such a face, which the momentum
  // steps form for a whole row of faces in a loop without choices. The
  // fluxes along i come formed (f1m, f1p), one per side shared by the two
  // faces beside it, and so do those along k (f3m, f3p): the flux through
  // the upper side of a face is that through the lower side of the face
  // above it, formed once for both. The two along j from the advecting
  // velocities c2m, c2p.
  bool open_form() const { return !lim; }
  [[gnu::always_inline]] static double open_sides(MomentumCtx::R3 q, int i, int j, int k, double f1m, double f1p,
                                                  double c2m, double c2p, double f3m, double f3p) {
    return -((f1p - f1m) +
             (upwind_flux(q(i, j, k), q(i, j + 1, k), c2p) - upwind_flux(q(i, j - 1, k), q(i, j, k), c2m)) +
             (f3p - f3m));
  }

  double u(const MomentumCtx& c, int i, int j, int k, double c1m, double c1p, double c2m, double c2p,
           double c3m, double c3p) const {
    const auto q = c.Uf;
    const auto L = c.L;
    const bool hz = lim && k != c.nl;  // horizontal sides may be limited
    // First direction (own): the cell beyond the neighbouring face must be fluid.
    const double f1p = (hz && in_range(c.irep, i, 2, c.ni - 1) && L(i + 1, j, k) == 0)
                           ? flux_muscl(q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), q(i + 2, j, k), c1p)
                           : upwind_flux(q(i, j, k), q(i + 1, j, k), c1p);
    const double f1m = (hz && in_range(c.irep, i, 3, c.ni) && L(i - 2, j, k) == 0)
                           ? flux_muscl(q(i - 2, j, k), q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), c1m)
                           : upwind_flux(q(i - 1, j, k), q(i, j, k), c1m);
    // Second direction.
    const bool sjm = c.solid_u(i, j - 1, k), sjp = c.solid_u(i, j + 1, k);
    double f2p = 0.0, f2m = 0.0;
    if (!sjp)
      f2p = (hz && in_range(c.jrep, j, 2, c.nj - 2) && !sjm && !c.solid_u(i, j + 2, k))
                ? flux_muscl(q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), q(i, j + 2, k), c2p)
                : upwind_flux(q(i, j, k), q(i, j + 1, k), c2p);
    if (!sjm)
      f2m = (hz && in_range(c.jrep, j, 3, c.nj - 1) && !sjp && !c.solid_u(i, j - 2, k))
                ? flux_muscl(q(i, j - 2, k), q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), c2m)
                : upwind_flux(q(i, j - 1, k), q(i, j, k), c2m);
    // Vertical.
    const bool skm = c.solid_u(i, j, k - 1), skp = c.solid_u(i, j, k + 1);
    double f3p = 0.0, f3m = 0.0;
    if (!skp)
      f3p = (lim && 2 <= k && k <= c.nl - 2 && !skm && !c.solid_u(i, j, k + 2))
                ? flux_muscl(q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), q(i, j, k + 2), c3p)
                : upwind_flux(q(i, j, k), q(i, j, k + 1), c3p);
    if (!skm)
      f3m = (lim && 3 <= k && k <= c.nl - 1 && !skp && !c.solid_u(i, j, k - 2))
                ? flux_muscl(q(i, j, k - 2), q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), c3m)
                : upwind_flux(q(i, j, k - 1), q(i, j, k), c3m);
    return -((f1p - f1m) + (f2p - f2m) + (f3p - f3m));
  }

  double v(const MomentumCtx& c, int i, int j, int k, double c1m, double c1p, double c2m, double c2p,
           double c3m, double c3p) const {
    const auto q = c.Vf;
    const auto L = c.L;
    const bool hz = lim && k != c.nl;
    // First direction.
    const bool sim = c.solid_v(i - 1, j, k), sip = c.solid_v(i + 1, j, k);
    double f1p = 0.0, f1m = 0.0;
    if (!sip)
      f1p = (hz && in_range(c.irep, i, 2, c.ni - 2) && !sim && !c.solid_v(i + 2, j, k))
                ? flux_muscl(q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), q(i + 2, j, k), c1p)
                : upwind_flux(q(i, j, k), q(i + 1, j, k), c1p);
    if (!sim)
      f1m = (hz && in_range(c.irep, i, 3, c.ni - 1) && !sip && !c.solid_v(i - 2, j, k))
                ? flux_muscl(q(i - 2, j, k), q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), c1m)
                : upwind_flux(q(i - 1, j, k), q(i, j, k), c1m);
    // Second direction (own).
    const double f2p = (hz && in_range(c.jrep, j, 2, c.nj - 1) && L(i, j + 1, k) == 0)
                           ? flux_muscl(q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), q(i, j + 2, k), c2p)
                           : upwind_flux(q(i, j, k), q(i, j + 1, k), c2p);
    const double f2m = (hz && in_range(c.jrep, j, 3, c.nj) && L(i, j - 2, k) == 0)
                           ? flux_muscl(q(i, j - 2, k), q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), c2m)
                           : upwind_flux(q(i, j - 1, k), q(i, j, k), c2m);
    // Vertical.
    const bool skm = c.solid_v(i, j, k - 1), skp = c.solid_v(i, j, k + 1);
    double f3p = 0.0, f3m = 0.0;
    if (!skp)
      f3p = (lim && 2 <= k && k <= c.nl - 2 && !skm && !c.solid_v(i, j, k + 2))
                ? flux_muscl(q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), q(i, j, k + 2), c3p)
                : upwind_flux(q(i, j, k), q(i, j, k + 1), c3p);
    if (!skm)
      f3m = (lim && 3 <= k && k <= c.nl - 1 && !skp && !c.solid_v(i, j, k - 2))
                ? flux_muscl(q(i, j, k - 2), q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), c3m)
                : upwind_flux(q(i, j, k - 1), q(i, j, k), c3m);
    return -((f1p - f1m) + (f2p - f2m) + (f3p - f3m));
  }

  double w(const MomentumCtx& c, int i, int j, int k, double c1m, double c1p, double c2m, double c2p,
           double c3m, double c3p) const {
    const auto q = c.Wf;
    const auto L = c.L;
    const bool hz = lim && k != c.nl;
    // First direction.
    const bool sim = c.solid_w(i - 1, j, k), sip = c.solid_w(i + 1, j, k);
    double f1p = 0.0, f1m = 0.0;
    if (!sip)
      f1p = (hz && in_range(c.irep, i, 2, c.ni - 2) && !sim && !c.solid_w(i + 2, j, k))
                ? flux_muscl(q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), q(i + 2, j, k), c1p)
                : upwind_flux(q(i, j, k), q(i + 1, j, k), c1p);
    if (!sim)
      f1m = (hz && in_range(c.irep, i, 3, c.ni - 1) && !sip && !c.solid_w(i - 2, j, k))
                ? flux_muscl(q(i - 2, j, k), q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), c1m)
                : upwind_flux(q(i - 1, j, k), q(i, j, k), c1m);
    // Second direction.
    const bool sjm = c.solid_w(i, j - 1, k), sjp = c.solid_w(i, j + 1, k);
    double f2p = 0.0, f2m = 0.0;
    if (!sjp)
      f2p = (hz && in_range(c.jrep, j, 2, c.nj - 2) && !sjm && !c.solid_w(i, j + 2, k))
                ? flux_muscl(q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), q(i, j + 2, k), c2p)
                : upwind_flux(q(i, j, k), q(i, j + 1, k), c2p);
    if (!sjm)
      f2m = (hz && in_range(c.jrep, j, 3, c.nj - 1) && !sjp && !c.solid_w(i, j - 2, k))
                ? flux_muscl(q(i, j - 2, k), q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), c2m)
                : upwind_flux(q(i, j - 1, k), q(i, j, k), c2m);
    // Vertical (own).
    const double f3p = (lim && 2 <= k && k <= c.nl - 1 && L(i, j, k + 1) == 0)
                           ? flux_muscl(q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), q(i, j, k + 2), c3p)
                           : upwind_flux(q(i, j, k), q(i, j, k + 1), c3p);
    const double f3m = (lim && 3 <= k && k <= c.nl && L(i, j, k - 2) == 0)
                           ? flux_muscl(q(i, j, k - 2), q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), c3m)
                           : upwind_flux(q(i, j, k - 1), q(i, j, k), c3m);
    return -((f1p - f1m) + (f2p - f2m) + (f3p - f3m));
  }
};

}  // namespace

void MOMENTUM() {
  const MomentumCtx c = momentum_ctx();
  const AdvMuscl adv{i_SCHEME == 2};
  momentum_equations<true>(c, adv);
}

void MOMENTUM_team() {
  const AdvMuscl adv{i_SCHEME == 2};
  momentum_equations_team<true>(step_ctx, adv);
}

}  // namespace fluvia
