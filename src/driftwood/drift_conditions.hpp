// Driftwood calculation conditions, cell attributes and the cluster shape.
//
// drift3d_read_para   reads the driftwood keys (a key that cannot be read is
//                     reported by name and the run goes on with the value the
//                     scalar held), then the cell attributes "DriftWood" or
//                     "Driftwood_supply_cell" (by i_DRI_set_area) and
//                     "Fence". With the approach reach (i_APP = 1) the
//                     attributes describe the project grid: project cell
//                     (i, j) is laid at (i + n_app, j); the added cells get 0
//                     supply and the fence of their row's first project cell.
// drift3d_read_shape  reads the table "shape_arbit" (columns "x", "y", "z"):
//                     m_nsp = row count, x_arbit .. z_arbit = offsets of the
//                     sphere centres from their plain mean, dn_len = twice
//                     the largest offset length.
#pragma once

namespace fluvia {

void drift3d_read_para();
void drift3d_read_shape();

}  // namespace fluvia
