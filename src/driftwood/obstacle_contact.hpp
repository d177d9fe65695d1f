// Obstacle and bed contact of one sphere.
//
// A sphere whose advanced centre (xs1, ys1, zs1) lies in a cell closed to it
// (LCB = 1, or LCB_dri = 1: fence and the layers at and below the bed) is put
// back on the open side by a damped mirror image across the face it crossed,
// and its velocity is reflected with a restitution e (repul_artificial on
// cells of artificial structures, LCB_art = 1, otherwise repul_natural). With
// the damping d = repul_dump the new coordinate is
//   d (mirror image scaled by e) + (1 - d) (advanced coordinate).
// The face is found from the last position in an open cell (xsp, ysp, zsp):
//   - below the bed nodes (kpt < 1) under an open first layer: mirrored about
//     the cell-centre bed zb with repul_natural, ws reversed;
//   - a side line of the cell separating the two positions: mirrored across
//     that line, the horizontal speed scaled by e along the mirrored path;
//   - otherwise, within the same column: mirrored about the face of the last
//     open layer that it crossed (its bottom when sinking, its top when
//     rising), ws reversed; anything else puts the sphere back to its last
//     open position and stops it.
// Floating logs (i_DRI_2d = 1) end at the floating height of their cell.
#pragma once

#include <cstdint>

namespace fluvia {

// Sphere m of log n whose advanced centre lies in the closed cell
// (ipt, jpt, kpt); kpt = 0 means below the bed nodes. Writes the sphere's
// xs1 .. zs1 and us .. ws.
void drift3d_obstacle(std::int32_t n, std::int32_t m, std::int32_t ipt, std::int32_t jpt,
                      std::int32_t kpt);

}  // namespace fluvia
