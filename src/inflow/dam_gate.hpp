// Dam gate at the downstream end.
//
// A fixed discharge Q_dam leaves the channel through the fluid cells of the
// last cell column (ni, j, k), shared equally: each gate cell's downstream
// and upstream u-faces (nx, ni) and the ghost face nx+1 carry
//
//   Uflx_up = Q_dam / n_dam_cell,
//
// so the section discharge of the gate is exactly Q_dam; the cross and
// vertical fluxes of those cells are set to zero. The gate cells are counted
// afresh at every call, so the gate follows wetting, drying and obstacles.
#pragma once

#include <cstdint>

namespace fluvia {

inline std::int32_t i_DAM{};  // 1 = dam gate active
inline double Q_dam{};        // discharge through the gate (m3/s)

// Reads "i_DAM" and "Q_dam"; a key that cannot be read prints
// "i_DAM cannot!!" or "Q_dam cannot!!" and keeps its value.
void dam_read();

// Imposes the gate outflow; prints the gate cell count and Q_dam.
void dam_gate();

}  // namespace fluvia
