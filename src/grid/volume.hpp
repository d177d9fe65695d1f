// Volume control of channels without inflow and outflow.
//
// The fluid volume is measured in index space: each fluid cell contributes
// sqrt(g), its volume per unit index volume, the fluid cells below the held
// node of a split column included (a bed moving under the node changes
// them). It is recorded at the first step; a restore scales every node
// column beside a fluid top cell about its base node (the bed node, or the
// split node of a split column),
//   z(k) = z_base + (z(k) - z_base) f,   f = (V_up + V_ini - V) / V_up,
// V_up the fluid volume above the split levels (the part that stretches),
// so that the volume returns to the recorded one (f = V_ini / V where no
// column is split).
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
