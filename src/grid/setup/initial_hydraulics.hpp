// Initial hydraulics of the channel at start-up.
//
// avgeo derives, from the bed elevations of the project grid and the
// calculation conditions:
//   - SDIST, the distance along the channel of every node row;
//   - the end and mean bed slopes (slope_in, slope_out, SLOPE, SI_ini,
//     SI_now) from a least-squares fit of the thalweg or the given slope;
//   - Q_hyd and WL_hyd of time zero (the downstream level given, from the
//     hydrograph table or the uniform-flow level of the end section);
//   - a provisional water level of every cross-section (a parabola through
//     WL_hyd with the end slopes, or the standard-step profile), and from it
//     the bed nodes (ZP level 1, zb0_g), the dry columns L_dry, the cell
//     flag (GRIDINI), the cell-centre bed zb, zb0 and the row thalweg Emin.
//
// CAL_hmean sets H_ave, the mean depth zpc - zb over the columns whose top
// cell is fluid.
#pragma once

#include "fields/mean_depth.hpp"

namespace fluvia {

void avgeo();
void CAL_hmean();

}  // namespace fluvia
