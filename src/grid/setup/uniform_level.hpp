// Uniform-flow water level of a cross-section.
//
// The section is a row of n points (x, y, z) joined by n-1 strips; strip j
// lies between points j and j+1, has the width L_j (horizontal distance of
// its points), the Manning coefficient rman_j and, at the level H, the depth
// m_j = H - (z_j + z_{j+1})/2. Each strip is treated as wide (hydraulic
// radius = depth), so in uniform flow on the slope S it carries
//
//   q_j = sqrt(S) / rman_j * m_j * L_j * m_j^(2/3)      (m_j > 0, else 0)
//
// hend_eql2 finds the level H with sum_j q_j = Q to within Q/1000 by
// bisection on [-10000, 10000] m. Q <= 1e-12 gives the lowest bed point.
// No level after 10000 halvings (slope 0, fewer than two points, a
// discharge beyond any level) closes the project file fid and stops.
//
// Arguments: rman[0..n-2] holds strips 1..n-1; x, y, z [0..n-1] points 1..n.
#pragma once

#include <cstdint>

namespace fluvia {

void hend_eql2(std::int32_t n, double Q, double slope, const double* rman, const double* x,
               const double* y, const double* z, double& H, std::int32_t fid);

// hend_eql2 on the downstream end section: node row i = nx at the bed level
// (XP, YP), its Elevation attribute z8, the Manning coefficients RMAN of the
// last cell row and the end slope slope_out. H receives the level.
void hend_eql2_downstream(double Q, double& H);

// Equilibrium downstream levels of the hydrograph: WL_qht(m) becomes the
// uniform-flow level of Q_qht(m) on the downstream end section, m = 0..n_qht.
void WL_eql_set();

}  // namespace fluvia
