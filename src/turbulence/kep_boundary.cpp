#include "turbulence/kep_boundary.hpp"

#include <cmath>

#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "common/flat_view.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "turbulence/work_arrays.hpp"

namespace fluvia {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void stop_line_close(const char* text) {
  print_line(text);
  stop_with_status(1);
}

// Cell-centre contravariant velocity (cells per second).
struct CentreVelocity {
  double u, v, w;
};

inline CentreVelocity centre_velocity(int i, int j, int k) {
  return {0.5 * (U_up(i, j, k) + U_up(i + 1, j, k)), 0.5 * (V_vp(i, j, k) + V_vp(i, j + 1, k)),
          0.5 * (W_wp(i, j, k) + W_wp(i, j, k + 1))};
}

// Speed (m/s) parallel to a bed or ceiling.
inline double speed_vertical(int i, int j, int k, const CentreVelocity& c) {
  return std::sqrt(g11_c(i, j, k) * c.u * c.u + g22_c(i, j, k) * c.v * c.v + 2.0 * g12_c(i, j, k) * c.u * c.v);
}

// Friction velocity at a side wall (lateral, in j) or an obstacle face in i
// (streamwise): the neighbours (i1,j1) and (i2,j2) are the two cells across.
// ye: the wall distance of the dissipation (see rough_wall_distance).
double ustar_side(double S, double y, int i1, int j1, int i2, int j2, int k, double& ye) {
  const FrictionLaw law = wall_law();
  if (!known_law(law)) stop_line_close("!!!!! i_WFRI ERROR !!!!!");
  // The roughness height is the mean of the closed cells across (LCB 1); a
  // structure among them gives the wall the structures' Manning coefficient.
  const double l1 = LCB(i1, j1, k), l2 = LCB(i2, j2, k);
  const WallRoughness w{(l1 * ks(i1, j1) + l2 * ks(i2, j2)) / (l1 + l2),
                        (LCB_art(i1, j1, k) + LCB_art(i2, j2, k) == 0) ? AN_wll : AN_art};
  ye = dissipation_distance(law, y, w);
  return ustar_layered(law, S, y, w);
}

}  // namespace

void kep_background(int i, int j, int k) {
  qk_new(i, j, k) = AK_bg * rgd_c(i, j, k);
  qe_new(i, j, k) = EP_bg * rgd_c(i, j, k);
}

void kep_wall(int i, int j, int k) {
  const CentreVelocity c = centre_velocity(i, j, k);
  // y: half the cell size across the wall, where the speed is taken; ye: the
  // distance of the equilibrium dissipation u*^3/(kappa ye), which inside the
  // roughness layer of a rough wall follows the velocity law there.
  double us = 0.0, y = 0.0, ye = 0.0;
  const int lb = LCB(i, j, k - 1), lt = LCB(i, j, k + 1);
  if (lb + lt != 0) {
    const double S = speed_vertical(i, j, k, c);
    y = 0.5 / std::sqrt(gi33_c(i, j, k));
    if (lb == 1) {
      // Bed (or blocked layer) below; a structure there has the structures'
      // Manning coefficient.
      const FrictionLaw law = bed_law();
      if (!known_law(law)) stop_line_close("!!!!! i_UFRI ERROR !!!!!");
      const WallRoughness w{ks(i, j), (LCB_art(i, j, k - 1) != 0) ? AN_art : RMAN(i, j)};
      us = ustar_layered(law, S, y, w);
      ye = dissipation_distance(law, y, w);
    } else if (lt == 1) {
      // Ceiling above: a structure.
      const FrictionLaw law = wall_law();
      if (!known_law(law)) stop_line_close("!!!!! i_WFRI ERROR !!!!!");
      const WallRoughness w{ks(i, j), AN_art};
      us = ustar_layered(law, S, y, w);
      ye = dissipation_distance(law, y, w);
    } else {
      stop_line_close("!!!!! LCB check error in TKEPHY !!!!!");
    }
  } else if (LCB(i, j - 1, k) + LCB(i, j + 1, k) != 0) {
    const double g11 = g11_c(i, j, k), g33 = g33_c(i, j, k), g13 = g13_c(i, j, k);
    const double S = std::sqrt(g11 * c.u * c.u + g33 * c.w * c.w + 2.0 * g13 * c.u * c.w);
    y = 0.5 / std::sqrt(gi22_c(i, j, k));
    us = ustar_side(S, y, i, j - 1, i, j + 1, k, ye);
  } else {
    // Closed neighbour in i (the caller found at least one closed face).
    const double g22 = g22_c(i, j, k), g33 = g33_c(i, j, k), g23 = g23_c(i, j, k);
    const double S = std::sqrt(g22 * c.v * c.v + g33 * c.w * c.w + 2.0 * g23 * c.v * c.w);
    y = 0.5 / std::sqrt(gi11_c(i, j, k));
    us = ustar_side(S, y, i - 1, j, i + 1, j, k, ye);
  }
  const double r = rgd_c(i, j, k);
  const double a = std::fabs(us);
  qk_new(i, j, k) = r * (us * us) / 0.3;
  qe_new(i, j, k) = r * (a * a * a) / (0.4 * ye);
}

void kep_surface(int i, int j) {
  const double q = qk_new(i, j, nl - 1);
  qk_new(i, j, nl) = q;
  if (q >= 0.0) {
    const double r = rgd_c(i, j, nl);
    // A cell without volume carries no turbulence (k would be 0/0).
    const double ks_ = (std::fabs(r) < 1e-8) ? 0.0 : q / r;
    const double ys = 0.5 / std::sqrt(gi33_c(i, j, nl));
    qe_new(i, j, nl) = r * 0.410791918 * std::sqrt(ks_) * ks_ / ys;
  } else {
    qe_new(i, j, nl) = qe_new(i, j, nl - 1);
  }
}

void kep_1layer(int i, int j) {
  if (LCB(i, j, 1) != 0) {
    kep_background(i, j, 1);
    return;
  }
  const CentreVelocity c = centre_velocity(i, j, 1);
  const double S = speed_vertical(i, j, 1, c);
  const double h = 1.0 / std::sqrt(gi33_c(i, j, 1));
  const FrictionLaw law = bed_law();
  if (!known_law(law)) stop_line_close("!!!!! i_UFRI ERROR !!!!!");
  const double us = ustar_one_layer(law, S, h, {ks(i, j), RMAN(i, j)});
  const double r = rgd_c(i, j, 1);
  const double qk = 2.07 * r * (us * us);
  qk_new(i, j, 1) = qk;
  // Without friction (water at rest) there is no turbulence: k = 0 and
  // epsilon = 0 instead of 0/0.
  qe_new(i, j, 1) = (us > 0.0) ? 0.09 * (qk * qk) / 0.2 / h / us / r : 0.0;
}

void kep_wallslip_level(int k) {
  const FlagView L = LCB.view();
  const auto qk = qk_new.view(), qe = qe_new.view();
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) {
      const int lm = L(i, j - 1, k), lp = L(i, j + 1, k);
      if (lm + lp != 1) continue;
      qk(i, j, k) = lp * qk(i, j - 1, k) + lm * qk(i, j + 1, k);
      qe(i, j, k) = lp * qe(i, j - 1, k) + lm * qe(i, j + 1, k);
    }
}

}  // namespace fluvia
