// Bank collapse: the bed slumps where it is steeper than the angle of repose.
//
// Sweeps over the open bottom cells P. For each, the slope towards every open
// neighbour N (west, east, south, north) is s = (zb(P) - zb(N))/d_PN, d_PN
// the plan distance of the cell centres. When the steepest |s| exceeds
// S_c = 1.001 tan(TH_REP) the pair (P, N) of that direction slumps: the
// higher cell D gives a layer dz to the lower cell R,
//
//   zb(D) -= dz,   zb(R) += dz area2d(D)/area2d(R)      (volume kept)
//
// with dz the layer that brings the pair to the angle of repose,
//
//   dz = (zb(D) - zb(R) - d tan(TH_REP)) / (1 + area2d(D)/area2d(R)),
//
// but no more than the erodible layer zb - zb0 a non-erodible donor still
// holds. Changes are seen by the cells that follow. A neighbour beyond a
// periodic end is the interior cell it images: it is read with its current
// bed and receives or gives the sediment itself, so a slump across the
// period keeps the volume; a side-wall mirror neighbour is never steeper than
// its image. Sweeps repeat until no cell is too steep or i_cBANK_loop sweeps
// have run; the erodible-layer thickness ELB is then rebuilt.
#pragma once

#include <cstdint>

namespace fluvia {

// One bank-collapse pass over the bed. kt is the time-step counter; every
// k_disp-th step prints "cBANK LOOP = " with the sweep number, and
// " IBANK  = " and " SLPMAX = " after each sweep. Invalid i_REP, j_REP or
// j_SBC values print "i_REP error in cBANK !!!!!!", "j_REP error in cBANK
// !!!!!!" or "j_SBC error in cBANK !!!!!!", close the project file and stop.
// Returns the number of slumps of the pass (0 when no cell was too steep).
int cBANK(std::int32_t kt);

}  // namespace fluvia
