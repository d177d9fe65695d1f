// Derived node fields of a result set.
//
// The solver keeps most of its state at cell centres, faces and edges; a
// result set describes the flow at the grid nodes. These routines form the
// node fields that are not plain transfers:
//
//   bed_node_fields      per node column (one value for every level k):
//                          Suii3D = surface elevation ZP(i,j,nz)
//                          Dep3D  = ZP(i,j,nz) - ZP(i,j,1)
//                          Bed3D  = ZP(i,j,1)
//                          Elg3D  = FLCB-weighted mean of ELB over the four
//                                   bottom cells (bed change since set-up)
//                          Bss    = rho u*^2, rho = 1000, u* from the speed at
//                                   node level 2 by the bed wall law of i_UFRI
//   vorticity_nodes      vorticity about the grid directions from the
//                          contravariant rotation tensor,
//                            w_1 = -1/2 (Om23 + Om23) sqrt(g22/g^33) ...,
//                          its magnitude, and the Weiss function
//                            W = (eps/k)^2 / 4 (Srot^2 - Sstr^2)
//                          (positive where rotation dominates strain)
//   PHYSICAL_REY         Reynolds stresses in physical components:
//                          tau_ab = -sqrt(g_aa g_bb) R^ab at the nodes
//   node_indicator       -1 away from flagged cells, 1e-4 at their corners,
//                          -1e-17 at corners on the outer face of the block
//   node_vegetation      vegetation density at the nodes
//   depth_average_speed  plain mean over the node levels of the horizontal
//                          speed, stored on every level of the column
//
// Nodes: i = 1..nx, j = 1..ny, k = 1..nz (k = 1 bed, k = nz surface); node
// (i,j,k) is a corner of the cells i-1..i, j-1..j, k-1..k.
#pragma once

#include <cstdint>

#include "common/array.hpp"

namespace fluvia {

void bed_node_fields();
// The node block (1..nx, 1..ny, 1..nz) of a per-column field of the output
// plan (Suii3D, Dep3D, Bed3D, Elg3D, Bss): every level reads the column's
// one value (the view steps 0 along k).
View<const double, 3> column_nodes(const Array2<double>& a);
void vorticity_nodes();
// The store array whose storage vorticity_nodes borrows for the Weiss
// function at the cell centres (left holding it; the caller clears it).
Array3<double>& vorticity_work();
// Forms the node Reynolds stresses: uv, vw, wu and the normal stresses of
// normal_stress_nodes.
void PHYSICAL_REY();

// The node normal Reynolds stresses uu, vv, ww (standard box): the
// driftwood's arrays when it has them (its random walk reads them between
// result sets), else the storage of the edge strain rates S12_uv, S23_vw,
// S31_wu, which the velocity gradients of the turbulence closure form afresh
// in every step before the closure and the momentum equations read them and
// which hold nothing after those; OUTPUT_RES clears them after the set.
struct NormalStressNodes {
  View<double, 3> uu, vv, ww;
};
NormalStressNodes normal_stress_nodes();

// The node blocks (1..nx, 1..ny, 1..nz, contiguous, i fastest) of the
// obstacle indicator (GLCB) and the vegetation density (GVEG) of a result
// set. They are formed only for the writers of the set and live in the
// storage of step arrays that hold nothing between two steps: the doubled
// strain rate at the centres (SR_c, cleared and formed afresh by the
// turbulence closure of every step; its node values are taken first) and
// the Weiss function's centre values (vorticity_work, free once
// vorticity_nodes has run). OUTPUT_RES clears both after the set.
View<double, 3> obstacle_nodes();
View<double, 3> vegetation_nodes();

// flag: cell block (1..ni, 1..nj, 1..nl), read; g: node block
// (1..ni+1, 1..nj+1, 1..nl+1), written whole. Views keep the indices of
// their parents, whose cell and node blocks both start at 1.
void node_indicator(View<const std::int32_t, 3> flag, View<double, 3> g, int ni, int nj, int nl);
void node_vegetation(View<const std::int32_t, 3> flag, View<double, 3> g, int ni, int nj, int nl,
                     double lambda);

// a, b: node blocks (1..nx, 1..ny, 1..nz) of the two horizontal velocity
// components, read; v: node block of the same shape, written whole.
void depth_average_speed(View<const double, 3> a, View<const double, 3> b, View<double, 3> v,
                         int nx, int ny, int nz);

}  // namespace fluvia
