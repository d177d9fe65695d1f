// Dam gate at the downstream end.
//
// A fixed discharge Q_dam leaves the channel through the fluid cells of the
// last cell column (ni, j, k): each plan column (ni, j) lets out Q_dam /
// n_dam_cell for each of its fluid cells through its outlet faces (nx, j, k)
// and the ghost faces beyond, shared over its layers in proportion to the
// flow that reaches it through its upstream faces (ni, j, k), so that the
// outflow leaves with the velocity profile of the reach. The section
// discharge of the gate is exactly Q_dam; the cross and vertical fluxes of
// the two ghost columns beyond the end are set to zero, and the last column
// keeps the fluxes of the flow step. The gate cells are counted afresh at
// every step, so the gate follows wetting, drying and obstacles. The outlet
// faces are held at the gate flux through the pressure step too: the water
// the gate lets out is the water the surface update takes out of the last
// column, and the discharge monitor reports it.
#pragma once

#include <cstdint>

namespace fluvia {

inline std::int32_t i_DAM{};  // 1 = dam gate active
inline double Q_dam{};        // discharge through the gate (m3/s)

// Reads "i_DAM" and "Q_dam"; a key that cannot be read prints
// "i_DAM cannot!!" or "Q_dam cannot!!" and keeps its value.
void dam_read();

// Shares the gate outflow out among the gate cells before the pressure
// step, so that the pressure passes hold the outlet faces (nx, j, k) of the
// gate cells at their share: the surface update of the step then takes out
// of the last column exactly the water that leaves through the gate. A plan
// column (ni, j) gives no more than critical flow through its outlet section
// (the width of its outlet face times its depth) at its depth (the gate draws it no lower than the critical depth of the flow
// that reaches it), nor more than its water above twice the wet/dry depth
// H_min within the step (the gate never draws it dry); the first time a
// share is cut one line says so.
void dam_gate_prepare();
// The gate flux of the face (nx, j, k) at (k - 1) nj + (j - 1), not a number
// where the cell (ni, j, k) is closed; null when no gate was prepared for
// the step under way.
const double* dam_gate_faces();

// Writes the gate outflow into the stored fluxes of the outlet and ghost
// faces (the shares prepared for the step, or the uncut shares without a
// preparation); prints the gate cell count and Q_dam.
void dam_gate();

}  // namespace fluvia
