// Velocity gradients, strain rate and rotation in the moving curvilinear grid.
//
// The gradient of the contravariant velocity U^a (U^1 = U_up, U^2 = V_vp,
// U^3 = W_wp, grid cells per second) is its covariant derivative
//
//   grad_b U^a = dU^a/dxi^b + Gamma^a_bm U^m
//
// with unit index spacing (the metric carries the geometry). Each of the
// nine components lives where its difference is centred: the diagonal ones
// at cell centres, the off-diagonal ones at the cell edges
//
//   dkudgu, dkvdyi, dkwdtu   centre        grad_1 U^1, grad_2 U^2, grad_3 U^3
//   dkudyi, dkvdgu           uv edge       grad_2 U^1, grad_1 U^2
//   dkvdtu, dkwdyi           vw edge       grad_3 U^2, grad_2 U^3
//   dkwdgu, dkudtu           wu edge       grad_1 U^3, grad_3 U^1
//
// Raising the derivative index with the contravariant metric,
// grad^j U^i = g^jm grad_m U^i, gives the doubled strain rate and the
// rotation with both indices up:
//
//   S^ij  = grad^j U^i + grad^i U^j   (S11_c .. S33_c, S12_uv, S23_vw, S31_wu)
//   Om^ij = grad^j U^i - grad^i U^j   (Om12_uv, Om23_vw, Om31_wu; diagonal 0)
//
// A position that touches a closed cell gets 0 in all its values. The
// transposed strain rates (S21_uv, ...) share the storage of their partners;
// the transposed rotation (Om^ji = -Om^ij) is not stored, its readers take
// the three members with the sign.
#pragma once

namespace fluvia {

// Writes the nine gradients and the strain and rotation arrays from U_up,
// V_vp, W_wp, the Christoffel symbols at the centres (formed by the metric
// of the same step; their edge values are formed here) and the metric,
// ghosts in i and j included. A NaN gradient (and, for dkwdgu, dkudtu and S31_wu, a magnitude
// above 1e99) prints its report, closes the project file and stops.
void VELGRAD();
// VELGRAD called by every thread of a running parallel region, which has
// taken the field strides and formed closed_rows (work_arrays.hpp) from the
// present cell flags: rows it marks free of closed cells are formed without
// reading the flags. It ends without a barrier: the gradients and
// the interior of the centre strain rates S11_c, S22_c, S33_c are complete
// on return; the ghosts of the strain and rotation arrays, and the edge
// values of S12, S23, S31 and the rotation, only at the caller's next
// barrier.
void velgrad_team();

}  // namespace fluvia
