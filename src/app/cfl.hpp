// Adaptive time step from the Courant condition.
//
// In every column whose top cell holds water the step must let neither the
// flow nor a shallow-water surface wave cross more than c_CFL cells, in each
// of the three grid directions:
//
//   c  = sqrt(9.81 h),  h = zpc - zb               wave speed (m/s)
//   a_m = c / sqrt(g_mm)                           wave speed in cells per second
//   s1 = |U(i) + U(i+1)|/2 + a1,  s2 = |V(j) + V(j+1)|/2 + a2,
//   s3 = max((|W(k) + W(k+1)| + a3)/2, 1e-8)
//   dt = min( min over cells of c_CFL / max(s1, s2, s3),  1e8,  etime/1000 )
//
// the metric and the wave speed taken from the top cell of the column, the
// velocities from every layer of it.
#pragma once

#include <cstdint>

namespace fluvia {

// Sets dt for the next step; prints "dt_new=" when KT is a multiple of k_disp.
// A column whose surface lies below its bed counts with zero depth. A velocity
// or level that is not a number makes dt not a number (the caller stops).
void CFL_dt(std::int64_t KT);
// CFL_dt in parts, so that the rows share a parallel region with the steps
// around them: the calling thread sizes the store of the row minima before
// the region (CFL_rows_prepare); every thread of the team calls
// CFL_rows_team (the row minima, shared among the team), which returns
// without a barrier: the caller's next barrier completes the minima; one
// thread calls CFL_finish after that barrier (the minimum over the rows in
// row order, dt and the console line). The fields the rows read must not
// change until that barrier.
void CFL_rows_prepare();
void CFL_rows_team();
void CFL_finish(std::int64_t KT);

}  // namespace fluvia
