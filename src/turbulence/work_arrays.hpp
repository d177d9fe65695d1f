// Work arrays of the turbulence steps.
//
// The factor of the non-linear terms (fNL_c), the new weighted k and epsilon
// of the transport step (qk_new, qe_new) and the centre diffusive fluxes
// (dfk_*, dfe_*) live on the standard box (-1:nx+1, -1:ny+1, 0:nl+2) for the
// duration of one call of their step. They hold no storage of their own:
// they are slots of the step work space (fields/step_work.hpp), so that the
// steps, which run every time step, never allocate.
#pragma once

#include "common/array.hpp"
#include "fields/fields.hpp"
#include "fields/step_work.hpp"

namespace fluvia {

// New weighted k and epsilon of the k-epsilon step before they are committed
// (TKEPHY).
inline Array3<double>& qk_new = *kStepWork[0];
inline Array3<double>& qe_new = *kStepWork[1];

// Centre diffusive fluxes of k and epsilon along i, j and k (TKEPHY).
inline Array3<double>& dfk_gu = *kStepWork[2];
inline Array3<double>& dfk_yi = *kStepWork[3];
inline Array3<double>& dfk_tu = *kStepWork[4];
inline Array3<double>& dfe_gu = *kStepWork[5];
inline Array3<double>& dfe_yi = *kStepWork[6];
inline Array3<double>& dfe_tu = *kStepWork[7];

// Factor F = 1/(1 + h1 S~^2 + h2 Om~^2) of the non-linear stresses at cell
// centres, written by REYNOL4 and read by its edge stresses (REYNOL4 runs
// before TKEPHY and is done with it by then).
inline Array3<double>& fNL_c = *kStepWork[8];

// Allocates a on the standard box unless it already has it (zero-filled when
// allocated).
inline void ensure_standard(Array3<double>& a, const char* name) {
  const Box<3> b = standard_box();
  if (!a.allocated() || !(a.box() == b)) a.allocate(name, b);
}

}  // namespace fluvia
