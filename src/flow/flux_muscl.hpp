// Limited third-order advective flux through one face.
//
// The transported quantity q is known at four consecutive positions of one
// index direction, q1..q4 at m-1, m, m+1, m+2; the face lies between q2 and
// q3 and c is the advecting velocity there, positive from q2 towards q3.
// Each side of the face is reconstructed by MUSCL with kappa = 1/3,
//
//   qL = q2 + 1/4 [ (1-k) minmod(d1, b d2) + (1+k) minmod(d2, b d1) ]
//   qR = q3 - 1/4 [ (1+k) minmod(d2, b d3) + (1-k) minmod(d3, b d2) ]
//
// with d1 = q2-q1, d2 = q3-q2, d3 = q4-q3 and the compression factor
// b = (3-k)/(1-k) = 4, and the flux takes the upwind one of the two:
//
//   F = ((qL + qR) c - |c| (qR - qL)) / 2   (c qL for c > 0, c qR for c < 0).
//
// minmod(x, y) is 0 when x and y have opposite signs, else the one of smaller
// magnitude (x on a tie), so a local extremum falls back to first-order
// upwind and a step is carried without overshoot. The momentum right-hand
// sides, the k-epsilon transport and the suspended-sediment transport share
// this one operation; it is a pure function of its five inputs.
#pragma once

#include <cmath>

namespace fluvia {

// Minmod limiter: 0 when x*y < 0, else x when |x| <= |y|, else y.
inline double minmod(double x, double y) {
  if (x * y < 0.0) return 0.0;
  return (std::fabs(x) <= std::fabs(y)) ? x : y;
}

// Flux F (unit of q times unit of c) through the face between q2 and q3.
inline void flux_muscl(double q1, double q2, double q3, double q4, double c, double& F) {
  const double d1 = q2 - q1;
  const double d2 = q3 - q2;
  const double d3 = q4 - q3;
  const double qL =
      q2 + 0.25 * (0.6666666666666667 * minmod(d1, 4.0 * d2) + 1.3333333333333333 * minmod(d2, 4.0 * d1));
  const double qR =
      q3 - 0.25 * (1.3333333333333333 * minmod(d2, 4.0 * d3) + 0.6666666666666667 * minmod(d3, 4.0 * d2));
  F = ((qL + qR) * c - std::fabs(c) * (qR - qL)) * 0.5;
}

// The same flux as a value, for expressions.
inline double flux_muscl(double q1, double q2, double q3, double q4, double c) {
  double F;
  flux_muscl(q1, q2, q3, q4, c, F);
  return F;
}

}  // namespace fluvia
