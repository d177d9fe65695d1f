// Volume control of channels without inflow and outflow.
//
// The fluid volume is measured in index space: each fluid cell above the
// blocked bottom layers of its column contributes sqrt(g), its volume per
// unit index volume. It is recorded at the first step; a restore scales
// every node column beside a fluid top cell about its base node (the bed
// node, or the split node of a split column),
//   z(k) = z_base + (z(k) - z_base) V_ini / V,
// so that the volume returns to the recorded one. The open layers below the
// split nodes are measured apart: a change of theirs (the bed moving under
// a passage or plants, the split node at the top of vegetation moving with
// the water) is made up by the layers above.
#pragma once

#include <cstdint>

namespace fluvia {

// Fluid volume recorded at step 1 (index-space volume).
inline double VOL_ini = 0.0;

// Measures the fluid volume; records it when KT = 1; restores it when
// flag = 1. Q is not read. A zero or non-finite volume (measured or
// recorded) skips the restore with one console line.
void VOLUME(std::int64_t KT, std::int32_t flag, double Q);

}  // namespace fluvia
