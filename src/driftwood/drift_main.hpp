// Driftwood driver: supply schedule and discrete-element sub-steps.
//
// drift3d_main(KT, time) is called once at start-up with KT = 0 (fence mask,
// supply map, empty per-cell counts, first supply when time_dri_start <= 0)
// and then once per flow step after the pressure, bed and structure steps.
// Within a flow step the flow field and the grid are frozen while the logs
// take sub-steps of dt_dem covering dt (the last one shortened); each sub-step
// runs submergence, contacts, random walk, motion, domain exit and the drag on
// the flow. With the contacts in the motion (i_DRI_imp = 1) dt_dem is a
// twentieth of the contact period of the log model's spheres, set at
// start-up and recomputed in every call (new logs, a new flow step);
// otherwise it is the flow step of the start-up call and of the first supply.
#pragma once

#include <cstdint>

namespace fluvia {

void drift3d_main(std::int32_t KT, double time);

// After a full restart (iREAD = 1), once the file is read: a file written
// by a run without driftwood holds no fence mask, and the mask is formed
// from the case as a fresh start forms it. (Its supply map the reader has
// already left as the start-up call formed it.)
void drift3d_after_restart();

}  // namespace fluvia
