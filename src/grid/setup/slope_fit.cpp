#include "grid/setup/slope_fit.hpp"

#include "common/console.hpp"

namespace fluvia {

namespace {

// Floor of a fitted slope; a NaN is kept (the comparison fails for it).
double floor_slope(double v) { return v < 1e-8 ? 1e-8 : v; }

double det3x3(double a1, double a2, double a3, double a4, double a5, double a6, double a7,
              double a8, double a9) {
  return a1 * (a5 * a9 - a6 * a8) - a2 * (a4 * a9 - a6 * a7) + a3 * (a4 * a8 - a5 * a7);
}

}  // namespace

void slope_fit_lin(std::int32_t n, const double* s, const double* z, double& ave, double& s_in,
                   double& s_out) {
  double ss = 0.0, sz = 0.0, ss2 = 0.0, ssz = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    ss += s[k];
    sz += z[k];
    ss2 += s[k] * s[k];
    ssz += s[k] * z[k];
  }
  const double dn = double(n);
  const double b = (dn * ssz - ss * sz) / (dn * ss2 - ss * ss);
  // The fitted slope passes through single precision.
  const double slope = double(float(-b));
  ave = slope;
  s_in = slope;
  s_out = slope;
}

void slope_fit_quad(std::int32_t n, const double* s, const double* z, double& ave, double& s_in,
                    double& s_out) {
  double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, z0 = 0.0, z1 = 0.0, z2 = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    const double x = s[k];
    const double x2 = x * x;
    s1 += x;
    s2 += x2;
    s3 += x2 * x;
    s4 += x2 * x2;
    z0 += z[k];
    z1 += x * z[k];
    z2 += x2 * z[k];
  }
  const double dn = double(n);
  // Normal equations of z = c0 + c1 s + c2 s^2:
  //   | n  s1 s2 | |c0|   |z0|
  //   | s1 s2 s3 | |c1| = |z1|
  //   | s2 s3 s4 | |c2|   |z2|
  const double D = s2 * (2.0 * s1 * s3 - s2 * s2 + dn * s4) - dn * s3 * s3 - s1 * s1 * s4;
  const double c1 = det3x3(dn, z0, s2, s1, z1, s3, s2, z2, s4) / D;
  const double c2 = det3x3(dn, s1, z0, s1, s2, z1, s2, s3, z2) / D;

  double a_in = -c1;
  double a_out = -(c1 + 2.0 * c2 * (n > 0 ? s[n - 1] : 0.0));
  double a_ave = 0.5 * (a_in + a_out);
  print_line("slope in, out, ave=", a_in, a_out, a_ave);
  a_in = floor_slope(a_in);
  a_out = floor_slope(a_out);
  a_ave = floor_slope(a_ave);
  print_line("slope in, out, ave=", a_in, a_out, a_ave);
  ave = a_ave;
  s_in = a_in;
  s_out = a_out;
}

}  // namespace fluvia
