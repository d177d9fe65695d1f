// Start-up checks of the turbulence closure options and of the sediment
// inputs of a movable bed.
//
// A closure option outside its set would leave the eddy viscosity unformed
// (the stress step would only print and go on), and a sediment input outside
// its physical range makes the settling velocity, the critical Shields
// number or the slope factor of the bed load infinite or undefined. Each
// failure stops the run with one line naming the key and its value, after
// closing the project file.
#pragma once

namespace fluvia {

// i_Non_L in 1..3, i_AHK 0 or 1, i_WALLSLIP 0 or 1.
void check_turbulence_options();

// With a movable bed (m_bed = 1): 0 < TH_REP_deg < 90, DM0 > 0,
// RHO_S > 1000 (the water density), 0 <= PORO < 1.
void check_sediment_inputs();

// Wet/dry treatment i_WAD 0, 1 or 100; in a periodic channel that is not
// closed, the discharge control i_gh_PBC 1 (driving slope) or 2 (level).
// Any other value would run without a wet/dry treatment (dry banks stay in
// the flow as films) or without the discharge control.
void check_wet_dry_options();

// The open layers under an obstacle ("UnderPass_Cell") must fit the layers:
// in every cell with an obstacle ("Obstacle" > 0) fewer than i_layer, else
// the column would split at or above its top layer and keep no layer to
// move with the surface. The first cell that fails stops the run with a line
// naming the attribute, the cell and i_layer. Needs the grid attributes.
void check_layer_attributes();

}  // namespace fluvia
