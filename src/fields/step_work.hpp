// Work space of the steps: full-size arrays on the standard box that the
// routines of one time step need only for a part of the step.
//
// They use the storage of result node fields of the store. Those are formed
// from the solution only when a result set is written, between two steps,
// are read only by the writers of that set, and hold nothing that the next
// step needs. Within a step the users of a slot follow one another:
//
//   slot  turbulence closure (REYNOL4)   k-epsilon (TKEPHY)   pressure step
//   0-7   velocity gradients             qk_new, qe_new,      working and
//                                        diffusive fluxes     provisional fluxes,
//   8     fNL_c                          -                    slope source,
//   9     Pk_c, written here  ->         read here            coefficients,
//   10-14 -                              -                    gradient steps
//
// Before all of them the metric (METRIC, METRIC_z, at the start of a step
// and before a result set) forms five of the Christoffel symbols at the
// centres in slots 10-14; they stay there until the momentum equations,
// after the turbulence closure and the k-epsilon step, have formed their
// face values from them (the velocity gradients read them too; nothing in
// between writes slots 10-14).
// Within the metric the three covariant terms that only the Christoffel
// symbols read (g_23 at the u-faces, g_13 at the v-faces, g_12 at the
// w-faces) are formed in slots 0-2 and read in the same call, and the
// differences of the node elevations along the grid lines in slots 3-5,
// read by the centre terms of the same call only. Without driftwood the
// full form (METRIC) also forms the horizontal inverse base vectors at the
// centres in slots 6-9 and reads them in the same call, for their face
// values (grid/metric.cpp); with driftwood they are store arrays.
// After the pressure step the grid motion (GRID_VELO_face) forms the node
// values of W in slot 0 and reads them at once where periodic ends or other
// ghost fills of the nodes need the whole field (elsewhere each node row
// forms the surface values it reads in a row of its own).
// (the pressure step's own names are in flow/press_work.hpp, those of the
// k-epsilon step in turbulence/work_arrays.hpp). Every user writes each
// element it reads before reading it in the same step, or clears its slots
// first where the old allocation's zeros were read, so a slot can serve all
// of them and the result set too, and the results do not depend on how often
// sets are written.
//
// The node normal stresses uu, vv and ww are not among the slots: with
// driftwood they are the driftwood's own arrays (its random walk reads them
// between result sets), without it a result set forms them in the storage
// of the edge strain rates (output/node_fields.hpp). Css exists only with
// suspended sediment.
#pragma once

#include "fields/fields.hpp"

namespace fluvia {

inline constexpr Array3<double>* kStepWork[] = {
    &vorg, &vory, &vort, &vora, &weiss, &eddy_vis, &uv, &vw, &wu, &Dynamic_P, &turb_k, &epsilon, &SR, &RVL, &Vave_g,
};
inline constexpr int kStepWorkSlots = int(sizeof(kStepWork) / sizeof(kStepWork[0]));

// Velocity gradients del_b u^a of the turbulence closure at the centres and
// edges (VELGRAD writes them, the edge stresses and the production of k read
// them). The vertical gradient of w, dkwdtu, is a store array: the pressure
// step reads it at the surface.
inline Array3<double>& dkudgu = *kStepWork[0];
inline Array3<double>& dkudyi = *kStepWork[1];
inline Array3<double>& dkudtu = *kStepWork[2];
inline Array3<double>& dkvdgu = *kStepWork[3];
inline Array3<double>& dkvdyi = *kStepWork[4];
inline Array3<double>& dkvdtu = *kStepWork[5];
inline Array3<double>& dkwdgu = *kStepWork[6];
inline Array3<double>& dkwdyi = *kStepWork[7];

// Production of k at the centres: formed by the turbulence closure, read by
// the k-epsilon step of the same time step.
inline Array3<double>& Pk_c = *kStepWork[9];

// The face covariant metric terms that only the Christoffel symbols read
// (grid/metric.cpp forms them, grid/christoffel.cpp reads them, at the
// faces of the interior cells only, which their transfers and ghost fills
// write).
inline Array3<double>& g23_up = *kStepWork[0];
inline Array3<double>& g13_vp = *kStepWork[1];
inline Array3<double>& g12_wp = *kStepWork[2];
inline Array3<double>& g32_up = g23_up;
inline Array3<double>& g31_vp = g13_vp;
inline Array3<double>& g21_wp = g12_wp;

// Differences of the node elevations along GU, YI and TU (edges at "vwp",
// "wup", "uvp"): the metric forms them (with their ghost cells, except in a
// step between side walls, where only the interior rows are formed and the
// centre terms' own ghost rows are mirrored instead) and its centre terms
// read them, in the same call (grid/metric.cpp).
inline Array3<double>& dzdgue = *kStepWork[3];
inline Array3<double>& dzdyie = *kStepWork[4];
inline Array3<double>& dzdtue = *kStepWork[5];

// The Christoffel symbols at the centres that no reader takes at a centre:
// the metric forms them and fills their ghost cells, the velocity gradients
// of the same step read them to form their edge values and the momentum
// equations to form their face values (grid/christoffel.cpp,
// turbulence/velgrad.cpp, flow/momentum_terms.hpp). They sit in the slots
// that neither the turbulence closure nor the k-epsilon step writes. The
// members with a > b in the lower pair are their partners; the other
// members are store arrays.
inline Array3<double>& gam213_c = *kStepWork[10];
inline Array3<double>& gam233_c = *kStepWork[11];
inline Array3<double>& gam311_c = *kStepWork[12];
inline Array3<double>& gam312_c = *kStepWork[13];
inline Array3<double>& gam322_c = *kStepWork[14];
inline Array3<double>& gam231_c = gam213_c;
inline Array3<double>& gam321_c = gam312_c;

}  // namespace fluvia
