// Cartesian node velocities from the contravariant face velocities, and back.
//
// The face components U, V, W (grid cells per second) are averaged to the
// node over the faces of each family around it, each face weighted by the
// number of fluid cells beside it, and turned into metres per second by the
// base vectors at the node:
//   (up, vp, wp) = U e_GU + V e_YI + W e_TU.
// The inverse takes the four corner nodes of a face between two fluid cells
// and projects their mean velocity on the face's inverse base vector:
//   U = 1/4 [ (sum up) dGU/dx + (sum vp) dGU/dy + (sum wp) dGU/dz ];
// a face with one closed side takes the grid velocity normal to it, a face
// between two closed cells 0.
#pragma once

namespace fluvia {

// up, vp, wp at the nodes from U_up, V_vp, W_wp. A non-finite value is fatal.
void UGRID();
// U_up, V_vp, W_wp from up, vp, wp (the weighted fluxes are not touched).
void UGRID_inv();

}  // namespace fluvia
