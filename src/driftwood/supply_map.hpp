// Supply map: logs created per cell at one supply event (LDR).
//
// i_DRI_set_area = 0: the grid attribute "DriftWood" cell for cell.
// i_DRI_set_area = 1: i_DRI_ini_number draws with replacement among the
// candidate cells (attribute "Driftwood_supply_cell" = 1, top layer open, no
// pump), each draw adding one log to the cell it falls on; candidates are
// numbered row by row and draw r picks candidate int(r n) + 1.
// The ghost cells follow the channel: periodic copies in i (mirrored with
// i_MR = 1) and j, or mirrored across the side walls. Built once per run, at
// the driver's start-up call.
#pragma once

namespace fluvia {

void LDR_set();

}  // namespace fluvia
