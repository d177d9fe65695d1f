#include "sediment/suspen_sed.hpp"

#include <cmath>

#include "boundary/ghost_fill.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "flow/flux_muscl.hpp"
#include "grid/cell_centre.hpp"
#include "sediment/sed_para.hpp"

namespace fluvia {

namespace {

// Work arrays on the standard box, kept between calls so that no bed step
// allocates; zeroed at the start of every call.
struct SuspendedWork {
  Array3<double> dcdgu_c, dcdyi_c, dcdtu_c, rgdCs_new;
};

SuspendedWork& work() {
  static SuspendedWork w;
  const Box<3> b = standard_box();
  if (!w.dcdgu_c.allocated() || !(w.dcdgu_c.box() == b)) {
    w.dcdgu_c.allocate("dcdgu_c", b);
    w.dcdyi_c.allocate("dcdyi_c", b);
    w.dcdtu_c.allocate("dcdtu_c", b);
    w.rgdCs_new.allocate("rgdCs_new", b);
  }
  return w;
}

// First-order upwind flux through a face, qL on the lower-index side.
inline double upwind(double qL, double qR, double u) { return 0.5 * ((qL + qR) * u - std::fabs(u) * (qR - qL)); }

}  // namespace

void SUSPEN_SED() {
  SuspendedWork& w = work();
  w.dcdgu_c.zero();
  w.dcdyi_c.zero();
  w.dcdtu_c.zero();
  w.rgdCs_new.zero();
  const auto Gx = w.dcdgu_c.view();
  const auto Gy = w.dcdyi_c.view();
  const auto Gz = w.dcdtu_c.view();
  const auto qn = w.rgdCs_new.view();

  const auto q = rgdCs_c.view();
  const auto c = Cs_c.view();
  const auto L = LCB.view();
  const auto FL = FLCB.view();
  const auto Nt = Nt_c.view();
  const auto dz = dzb_sus.view();

  const int i_in = (i_CLOSED == 1 || i_REP == 1) ? 1 : 2;

  // Diffusivity times half the centred difference of c along each grid
  // direction; a closed neighbour is replaced by the cell itself.
  for (int k = 1; k <= nl; ++k) {
    for (int j = 1; j <= nj; ++j) {
      for (int i = 1; i <= ni; ++i) {
        if (L(i, j, k) != 0) continue;
        const double D = Nt(i, j, k) / Sc_sus + 1e-6;
        const int ie = i + 1 - L(i + 1, j, k), iw = i - 1 + L(i - 1, j, k);
        const int jn = j + 1 - L(i, j + 1, k), js = j - 1 + L(i, j - 1, k);
        const int kt = k + 1 - L(i, j, k + 1), kb = k - 1 + L(i, j, k - 1);
        Gx(i, j, k) = 0.5 * D * (c(ie, j, k) - c(iw, j, k));
        Gy(i, j, k) = 0.5 * D * (c(i, jn, k) - c(i, js, k));
        Gz(i, j, k) = 0.5 * D * (c(i, j, kt) - c(i, j, kb));
      }
    }
  }
  cBCn(Gx, "b", "cen", "+-+");
  cBCn(Gy, "b", "cen", "-+-");
  cBCn(Gz, "b", "cen", "+++");
  if (j_REP == 0) {
    // Nothing is carried across the banks by the lateral differences.
    for (int k = Gy.lo(2); k <= Gy.hi(2); ++k)
      for (int j : {-1, 0, ny, ny + 1})
        for (int i = Gy.lo(0); i <= Gy.hi(0); ++i) Gy(i, j, k) = 0.0;
  }

  // Inflow concentration of the first column of an open channel.
  if (i_REP == 0) {
    if (i_SUSin == 0) {
      for (int j = 1; j <= nj; ++j) {
        const double Z = w0 / (0.41 * us_bed(1, j) * Sc_sus);
        const double h = zpc(1, j) - zb(1, j);
        for (int k = 2; k <= nl; ++k) {
          if (L(1, j, k) != 0) continue;
          const double zc = cell_centre_z(ZP, 1, j, k);
          // The profile vanishes at the surface. Where the surface slopes
          // steeply at the inlet its corner nodes lift a centre above the
          // centre surface: that cell carries none (a negative depth below
          // the surface has no real power).
          const double below = zpc(1, j) - zc;
          const double r = (below > 0.0 && h > 0.0) ? below / (19.0 * h) : 0.0;
          qn(1, j, k) = pkup(1, j) * rgd_c(1, j, k) * std::pow(r, Z);
        }
        qn(1, j, 1) = pkup(1, j) * rgd_c(1, j, 1);
      }
    } else if (i_SUSin == 1) {
      for (int j = 1; j <= nj; ++j)
        for (int k = 1; k <= nl; ++k) qn(1, j, k) = CSS_in * rgd_c(1, j, k);
    } else {
      fatal_stop("i_SUSin value error in SUSPEN_SED !!!!");
    }
  } else if (i_REP != 1) {
    fatal_stop("i_REP value error in SUSPEN_SED !!!!");
  }

  const bool limited = i_SCHEME != 1;
  const bool per_i = i_REP == 1;
  const bool per_j = j_REP == 1;

  for (int k = 1; k <= nl; ++k) {
    for (int j = 1; j <= nj; ++j) {
      for (int i = i_in; i <= ni; ++i) {
        if (L(i, j, k) != 0) {
          qn(i, j, k) = 0.0;
          if (k == 1) dz(i, j) = 0.0;
          continue;
        }
        // Face velocities relative to the moving grid; settling on the
        // vertical faces, none through the water surface. The bed is
        // impermeable: no water crosses its face, whatever the vertical
        // velocity there holds, so the bed face carries the settling alone.
        // (Where the flow follows the bed the two agree to round-off; in a
        // column on its film, or one whose bed has moved far from its
        // nodes, the flow's velocity at the bed face may differ from the
        // bed's own by orders of magnitude, and the sediment would be traded
        // with the bed by water that does not pass.)
        const double ue = U_up(i + 1, j, k), uw = U_up(i, j, k);
        const double vn = V_vp(i, j + 1, k), vs = V_vp(i, j, k);
        const double Wb =
            (k == 1) ? -w0 * rsg33_wp(i, j, k) : W_wp(i, j, k) - Wgvel_wp(i, j, k) - w0 * rsg33_wp(i, j, k);
        const double Wt =
            (k == nl) ? 0.0 : W_wp(i, j, k + 1) - Wgvel_wp(i, j, k + 1) - w0 * rsg33_wp(i, j, k + 1);

        // Advective fluxes: limited where the four-cell stencil is open.
        double Fe, Fw, Fn, Fs, Ft, Fb;
        if (limited && (per_i || (i >= 2 && i <= ni - 2)) && L(i - 1, j, k) + L(i + 1, j, k) + L(i + 2, j, k) == 0)
          Fe = flux_muscl(q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), q(i + 2, j, k), ue);
        else
          Fe = upwind(q(i, j, k), q(i + 1, j, k), ue);
        if (limited && (per_i || (i >= 3 && i <= ni - 1)) && L(i - 2, j, k) + L(i - 1, j, k) + L(i + 1, j, k) == 0)
          Fw = flux_muscl(q(i - 2, j, k), q(i - 1, j, k), q(i, j, k), q(i + 1, j, k), uw);
        else
          Fw = upwind(q(i - 1, j, k), q(i, j, k), uw);
        if (limited && (per_j || (j >= 2 && j <= nj - 2)) && L(i, j - 1, k) + L(i, j + 1, k) + L(i, j + 2, k) == 0)
          Fn = flux_muscl(q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), q(i, j + 2, k), vn);
        else
          Fn = upwind(q(i, j, k), q(i, j + 1, k), vn);
        if (limited && (per_j || (j >= 3 && j <= nj - 1)) && L(i, j - 2, k) + L(i, j - 1, k) + L(i, j + 1, k) == 0)
          Fs = flux_muscl(q(i, j - 2, k), q(i, j - 1, k), q(i, j, k), q(i, j + 1, k), vs);
        else
          Fs = upwind(q(i, j - 1, k), q(i, j, k), vs);
        if (limited && k >= 2 && k <= nl - 2 && L(i, j, k - 1) + L(i, j, k + 1) + L(i, j, k + 2) == 0)
          Ft = flux_muscl(q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), q(i, j, k + 2), Wt);
        else
          Ft = upwind(q(i, j, k), q(i, j, k + 1), Wt);
        if (limited && k >= 3 && k <= nl - 1 && L(i, j, k - 2) + L(i, j, k - 1) + L(i, j, k + 1) == 0)
          Fb = flux_muscl(q(i, j, k - 2), q(i, j, k - 1), q(i, j, k), q(i, j, k + 1), Wb);
        else
          Fb = upwind(q(i, j, k - 1), q(i, j, k), Wb);

        // Face diffusivities.
        const double N0 = Nt(i, j, k);
        const double De = 0.5 * (N0 + Nt(i + 1, j, k)) / Sc_sus + 1e-6;
        const double Dw = 0.5 * (N0 + Nt(i - 1, j, k)) / Sc_sus + 1e-6;
        const double Dn = 0.5 * (N0 + Nt(i, j + 1, k)) / Sc_sus + 1e-6;
        const double Ds = 0.5 * (N0 + Nt(i, j - 1, k)) / Sc_sus + 1e-6;
        const double Dt = 0.5 * (N0 + Nt(i, j, k + 1)) / Sc_sus + 1e-6;
        const double Db = 0.5 * (N0 + Nt(i, j, k - 1)) / Sc_sus + 1e-6;

        // Normal diffusion; a closed neighbour gives no difference.
        const double c0 = c(i, j, k);
        const int ie = i + 1 - L(i + 1, j, k), iw = i - 1 + L(i - 1, j, k);
        const int jn = j + 1 - L(i, j + 1, k), js = j - 1 + L(i, j - 1, k);
        const int kt = k + 1 - L(i, j, k + 1), kb = k - 1 + L(i, j, k - 1);
        const double dif1 = De * gi11_up(i + 1, j, k) * rgd_up(i + 1, j, k) * (c(ie, j, k) - c0) +
                            Dw * gi11_up(i, j, k) * rgd_up(i, j, k) * (c(iw, j, k) - c0);
        const double dif2 = Dn * gi22_vp(i, j + 1, k) * rgd_vp(i, j + 1, k) * (c(i, jn, k) - c0) +
                            Ds * gi22_vp(i, j, k) * rgd_vp(i, j, k) * (c(i, js, k) - c0);
        const double top = Dt * gi33_wp(i, j, k + 1) * rgd_wp(i, j, k + 1) * (c(i, j, kt) - c0);
        // Through the bed only entrainment, no gradient diffusion.
        const double bot = (k == 1) ? std::sqrt(gi33_g(i, j, 1)) * w0 * pkup(i, j) * rgd_c(i, j, 1)
                                    : Db * gi33_wp(i, j, k) * rgd_wp(i, j, k) * (c(i, j, kb) - c0);
        const double dif3 = top + bot;

        // Cross diffusion from the tangential differences, none towards a
        // closed neighbour.
        const double x1y = 0.5 * (Gy(i, j, k) + Gy(i + 1, j, k)) * rgd_up(i + 1, j, k) * gi21_up(i + 1, j, k) * FL(i + 1, j, k) -
                           0.5 * (Gy(i - 1, j, k) + Gy(i, j, k)) * rgd_up(i, j, k) * gi21_up(i, j, k) * FL(i - 1, j, k);
        const double x1z = 0.5 * (Gz(i, j, k) + Gz(i + 1, j, k)) * rgd_up(i + 1, j, k) * gi31_up(i + 1, j, k) * FL(i + 1, j, k) -
                           0.5 * (Gz(i - 1, j, k) + Gz(i, j, k)) * rgd_up(i, j, k) * gi31_up(i, j, k) * FL(i - 1, j, k);
        const double x2x = 0.5 * (Gx(i, j, k) + Gx(i, j + 1, k)) * rgd_vp(i, j + 1, k) * gi12_vp(i, j + 1, k) * FL(i, j + 1, k) -
                           0.5 * (Gx(i, j - 1, k) + Gx(i, j, k)) * rgd_vp(i, j, k) * gi12_vp(i, j, k) * FL(i, j - 1, k);
        const double x2z = 0.5 * (Gz(i, j, k) + Gz(i, j + 1, k)) * rgd_vp(i, j + 1, k) * gi32_vp(i, j + 1, k) * FL(i, j + 1, k) -
                           0.5 * (Gz(i, j - 1, k) + Gz(i, j, k)) * rgd_vp(i, j, k) * gi32_vp(i, j, k) * FL(i, j - 1, k);
        double x3x = 0.5 * (Gx(i, j, k) + Gx(i, j, k + 1)) * rgd_wp(i, j, k + 1) * gi13_wp(i, j, k + 1) * FL(i, j, k + 1);
        double x3y = 0.5 * (Gy(i, j, k) + Gy(i, j, k + 1)) * rgd_wp(i, j, k + 1) * gi23_wp(i, j, k + 1) * FL(i, j, k + 1);
        if (k > 1) {
          x3x -= 0.5 * (Gx(i, j, k - 1) + Gx(i, j, k)) * rgd_wp(i, j, k) * gi13_wp(i, j, k) * FL(i, j, k - 1);
          x3y -= 0.5 * (Gy(i, j, k - 1) + Gy(i, j, k)) * rgd_wp(i, j, k) * gi23_wp(i, j, k) * FL(i, j, k - 1);
        }

        double S = -(Fe - Fw);
        S -= Fn;
        S += Fs;
        S -= Ft;
        S += dif1;
        S += dif2;
        S += Fb;
        S += dif3;
        S += x1y;
        S += x1z;
        S += x2x;
        S += x2z;
        S += x3x;
        S += x3y;
        qn(i, j, k) = q(i, j, k) + dt * S;
        // The bed gains what settled through the bed face and loses what
        // was entrained, exactly as the concentration counted them.
        if (k == 1) dz(i, j) = -(Fb + bot) / (area2d(i, j) * (1.0 - PORO));
      }
    }
  }

  // A column closed for another reason than a fixed obstacle (dried out)
  // is not transported: the sediment its closed cells held settles onto its
  // bed in this step.
  for (int j = 1; j <= nj; ++j)
    for (int i = i_in; i <= ni; ++i) {
      if (L(i, j, 1) == 0 || icb_fx(i, j, 1) != 0) continue;
      double held = 0.0;
      for (int k = 1; k <= nl; ++k)
        if (L(i, j, k) != 0) held += q(i, j, k);
      dz(i, j) = held / (dt * area2d(i, j) * (1.0 - PORO));
    }

  // New concentration, negative undershoots clipped.
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i) {
        const double v = qn(i, j, k);
        q(i, j, k) = (v < 0.0) ? 0.0 : v;
      }
  cBCn(q, "b", "cen", "+++");

  // Bed rate of the inflow column, which is not transported: deposition of
  // its prescribed bottom concentration minus pick-up.
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i < i_in; ++i)
      dz(i, j) = (L(i, j, 1) == 0) ? (q(i, j, 1) / rgd_c(i, j, 1) - pkup(i, j)) * w0 / (1.0 - PORO) : 0.0;
  cBCn2D(dz, "b", "cen", "+++");
}

}  // namespace fluvia
