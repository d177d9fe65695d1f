// Work space of the steps: full-size arrays on the standard box that a
// routine needs only while it runs.
//
// They use the storage of result node fields of the store. Those are formed
// from the solution only when a result set is written, between two steps,
// are read only by the writers of that set, and hold nothing that the next
// step needs. The users below never run at the same time: the turbulence
// closure (REYNOL4), the k-epsilon step (TKEPHY) and the pressure step each
// take the slots they need at their start and leave them dead at their end,
// and each writes every element it reads before reading it. So a slot can
// serve all of them and the result set too, and results do not depend on
// how often sets are written.
//
// uu, vv and ww are not among the slots: the random walk of the driftwood
// reads them between result sets. Css exists only with suspended sediment.
#pragma once

#include "fields/fields.hpp"

namespace fluvia {

inline constexpr Array3<double>* kStepWork[] = {
    &vorg, &vory, &vort, &vora, &weiss, &eddy_vis, &uv, &vw, &wu, &Dynamic_P, &turb_k, &epsilon, &SR, &RVL, &Vave_g,
};
inline constexpr int kStepWorkSlots = int(sizeof(kStepWork) / sizeof(kStepWork[0]));

}  // namespace fluvia
