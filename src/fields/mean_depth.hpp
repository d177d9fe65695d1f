// Mean water depth of the channel: the scale of the level control of
// periodic channels.
#pragma once

namespace fluvia {

// Mean water depth (m) of the channel, set once at start-up by CAL_hmean.
inline double H_ave{};

}  // namespace fluvia
