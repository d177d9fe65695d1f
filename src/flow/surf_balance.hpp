// Near-dry surface balancing (i_WAD = 100).
//
// A wet cell beside a dry column is moved towards the weighted mean level of
// itself and its deep neighbours (face neighbours weight 1, diagonal ones
// 0.5); the volume it gains is taken from those neighbours in equal height
// shares, area2d(i,j) D = w A, so the sum of area x surface does not change.
// All surfaces are then floored at 0.01 H_min above the bed.
#pragma once

namespace fluvia {

void surf_balance_near_dry();

}  // namespace fluvia
