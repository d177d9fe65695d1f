// Rules the steps of the grid set-up share (gridini_kova.hpp).
#pragma once

#include <algorithm>
#include <cstdint>

#include "fields/conditions.hpp"

namespace fluvia {

// Loop bound of the last computed node column or row: in a periodic
// direction the last one is an image of the first. A negative switch value,
// reported by the steps that test it, must not stretch loops into ghosts.
inline int last_node_i() { return nx - std::max(i_REP, 0); }
inline int last_node_j() { return ny - std::max(j_REP, 0); }

// Attribute counts of layers: a negative value counts as no layer.
inline int layers(std::int32_t v) { return v > 0 ? v : 0; }

}  // namespace fluvia
