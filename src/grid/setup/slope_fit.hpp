// Least-squares bed slopes of the thalweg.
//
// The thalweg elevation z(s) of every node row is fitted against the
// distance s along the channel (s = 0 at the upstream end). A slope is
// positive when the bed falls downstream:
//
//   slope_fit_lin   straight line z = c0 + c1 s; all three slopes are -c1,
//                   rounded to single precision.
//   slope_fit_quad  parabola z = c0 + c1 s + c2 s^2 from the 3x3 normal
//                   equations (Cramer's rule); s_in = -c1 at s = 0,
//                   s_out = -(c1 + 2 c2 s_n) at the last point, ave their
//                   mean; each floored at 1e-8 (a NaN stays NaN).
//
// Arguments: n points; s[0..n-1] and z[0..n-1] hold points 1..n.
// ave, s_in, s_out receive the mean, upstream and downstream slope.
#pragma once

#include <cstdint>

namespace fluvia {

void slope_fit_lin(std::int32_t n, const double* s, const double* z, double& ave, double& s_in,
                   double& s_out);
void slope_fit_quad(std::int32_t n, const double* s, const double* z, double& ave, double& s_in,
                    double& s_out);

}  // namespace fluvia
