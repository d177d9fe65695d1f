// Results into the project file.
//
// writegridcoord3d   the three-dimensional grid, once at start-up, after the
//                    node columns have been stretched between bed and surface.
//                    A failed write is reported, waits for Enter, and the run
//                    goes on.
// WRITE_CGNS         one result set: the time, the node coordinates of this
//                    moment, the named node fields and the discharge "Q".
//                    Called inside the result-set bracket that the main
//                    program opens and closes. The first velocity component
//                    is scanned for NaN before anything is written (a NaN
//                    stops the run, naming the first node met with i
//                    outermost and k innermost). Every failed item is
//                    reported; after the last item a failure stops the run.
//
// Rows of a result set, in write order, with their conditions:
//   "VelocityX" "VelocityY" "VelocityZ" "Dynamic_P" "turb_k" "Water Elevation"
//   "Depth" "Bed height" "Elevation Change" (m_bed = 1) "Obstacle"
//   "Vegetation" "Vor.stream" "Vor.lateral" "Vor.vertical" "Vorticity all"
//   "Weiss F" "Eddy vis." "uu" "vv" "ww" "uv" "vw" "wu" "Bed shear"
//   "C sus.load" (m_bed = 1 and i_SED = 2 or 3) "Depth-ave velocity"
//   "DriftWood" "drift_obst" "driftwood fence" (i_DRIFT > 0)
//   "Velocity_stream" "Velocity_lateral" "Velocity_vertical"
//
// Every node block is indexed (1..nx, 1..ny, 1..nz); it may be a window of a
// larger array and is handed to the library contiguous, i fastest.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

using NodeBlock = View<const double, 3>;

void writegridcoord3d(int nx, int ny, int nz, NodeBlock x, NodeBlock y, NodeBlock z,
                      std::int32_t fid);

void WRITE_CGNS(double time, double Q, int nx, int ny, int nz, NodeBlock x, NodeBlock y,
                NodeBlock z, NodeBlock up, NodeBlock vp, NodeBlock wp, NodeBlock Vstr3D,
                NodeBlock Vlat3D, NodeBlock Vver3D, NodeBlock Dynamic_P, NodeBlock turb_k,
                NodeBlock Suii3D, NodeBlock Dep3D, NodeBlock Bed3D, NodeBlock Elg3D,
                NodeBlock GLCB, NodeBlock GVEG, NodeBlock vorg, NodeBlock vory, NodeBlock vort,
                NodeBlock vora, NodeBlock weiss, NodeBlock eddy_vis, NodeBlock uu, NodeBlock vv,
                NodeBlock ww, NodeBlock uv, NodeBlock vw, NodeBlock wu, NodeBlock Bss,
                NodeBlock Css, NodeBlock Vave_g, NodeBlock Gdrift, NodeBlock drift_obst,
                NodeBlock Gfence, std::int32_t i_DRIFT, std::int32_t m_bed, std::int32_t i_SED,
                std::int32_t fid);

}  // namespace fluvia
