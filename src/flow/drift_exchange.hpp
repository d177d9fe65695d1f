// Exchange fields between the pressure step and the driftwood motion.
//
//   Fdri_up, Fdri_vp, Fdri_wp   drag of the logs on the flow at the u-, v- and
//                               w-faces (standard box); the predictor of the
//                               pressure step adds the u and v terms times
//                               the face's sqrt(g), the w term as it is
//   dUdt_up, dVdt_vp, dWdt_wp   flow accelerations over the pressure step
//                               (m/s^2 in grid components per second),
//                               written by the pressure step when i_DRIFT >= 2
//
// The arrays stay empty until a user allocates them: an empty drag array
// counts as zero drag, and the accelerations are allocated by the pressure
// step the first time it has to write them.
#pragma once

#include "common/array.hpp"
#include "fields/fields.hpp"

namespace fluvia {

inline Array3<double> Fdri_up;
inline Array3<double> Fdri_vp;
inline Array3<double> Fdri_wp;
inline Array3<double> dUdt_up;
inline Array3<double> dVdt_vp;
inline Array3<double> dWdt_wp;

// Allocates (zero-filled) every exchange array that is empty or sized for
// another grid; arrays already on the standard box keep their values.
inline void drift_exchange_alloc() {
  const Box<3> b = standard_box();
  auto ensure = [&](Array3<double>& a, const char* name) {
    if (!a.allocated() || !(a.box() == b)) a.allocate(name, b);
  };
  ensure(Fdri_up, "Fdri_up");
  ensure(Fdri_vp, "Fdri_vp");
  ensure(Fdri_wp, "Fdri_wp");
  ensure(dUdt_up, "dUdt_up");
  ensure(dVdt_vp, "dVdt_vp");
  ensure(dWdt_wp, "dWdt_wp");
}

}  // namespace fluvia
