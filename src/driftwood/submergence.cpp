// Submerged area and volume fractions of every sphere.
#include "driftwood/submergence.hpp"

#include <cmath>

#include "common/console.hpp"
#include "driftwood/wood.hpp"

namespace fluvia {

namespace {

constexpr double pi_sub = 3.14159265358979;
constexpr double half_pi = 1.570796326794895;

// Projected-area fraction below a chord at height u above the centre of a
// disc of radius r. Returns the arc-sine angle and the root for diagnostics.
// A NaN height fails the "below the top" test and counts as submerged, as
// in the volume fraction; the motion step reports the NaN position.
double area_fraction(double u, double r, double& theta, double& root) {
  if (!(u < r)) return 1.0;
  if (u <= -r) return 0.0;
  theta = std::asin(u / r);
  if (theta > half_pi || theta < -half_pi) {
    print_line("stheta exceed !!!!!!");
    fatal_stop("stheta= " + fmt_value(theta));
  }
  root = std::sqrt(r * r - u * u);
  return u * root / pi_sub / (r * r) + 0.5 + theta / pi_sub;
}

// Volume fraction of the spherical cap below the surface.
double volume_fraction(double u, double r) {
  if (!(u < r)) return 1.0;
  if (u <= -r) return 0.0;
  const double h = u + r;
  const double b2 = r * r - u * u;
  return 0.125 * h * (3.0 * b2 + h * h) / (r * r * r);
}

}  // namespace

void drift3d_lambda(double u, double r, double& a_lambda, double& v_lambda) {
  double theta = 0.0, root = 0.0;
  a_lambda = area_fraction(u, r, theta, root);
  v_lambda = volume_fraction(u, r);
}

void drift3d_submerge() {
  double theta = 0.0, root = 0.0;
  for (int n = 1; n <= n_dri; ++n) {
    wood_type& w = wood(n);
    const double r = w.dsp / 2.0;
    for (int s = 1; s <= w.nsp; ++s) {
      const double u = zpc(w.ipt(s), w.jpt(s)) - w.zs(s);
      const double a = area_fraction(u, r, theta, root);
      w.a_lambda(s) = a;
      if (std::isnan(a)) {
        print_line("a_lambda error", theta, u, r, root, pi_sub);
        pause_enter();
      }
      w.v_lambda(s) = volume_fraction(u, r);
    }
  }
}

}  // namespace fluvia
