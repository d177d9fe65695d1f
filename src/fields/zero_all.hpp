// Start-up zero fill of the solver fields.
#pragma once

namespace fluvia {

// Sets every element of the store's arrays marked `zero` in the field list to
// zero over the array's whole box, ghost layers included, and the driving-slope
// offset of a periodic channel `delta_SI` to 0.0. The arrays marked `keep`
// (result node fields, the strain and rotation parameters, the column heights,
// the plan-view bed geometry, the line arrays) are not touched: their writers
// run before any reader, and they still hold the zeros of the allocation.
// Called once, right after alloc_all.
void zero_all();

}  // namespace fluvia
