// Driftwood cell maps and node fields shared with the result output.
//
// The driftwood subsystem owns these arrays; the result output writes the
// node fields into result sets and stores the two cell maps in restart files,
// so they are declared here, next to the field store, where both can see
// them. Boxes as in the field store:
//   LCB_dri   int,  flag box     (-2:nx+2, -3:ny+2, -2:nl+2)
//             cells closed to driftwood (fence layers, and the layers at
//             and below the bed)
//   LDR       int,  plan flag box (-2:nx+2, -3:ny+2)
//             logs created in each cell at a supply event
//   Gfence, Gdrift, drift_obst   real, standard box (-1:nx+1, -1:ny+1, 0:nl+2)
//             driftwood node fields: fence indicator (filled at every result
//             output), log presence and log-obstacle fields (0 until the
//             driftwood steps give them values)
//   uu, vv, ww   real, standard box
//             normal Reynolds stresses at the nodes, which the random walk of
//             the logs reads between result sets (a run without driftwood
//             forms the result set's ones in step storage, see
//             normal_stress_nodes)
// Until the driftwood set-up allocates them they are empty; `drift_fields_alloc`
// allocates, zero-filled, every one that is still empty or lies on a box of
// other sizes, and leaves the others (and their values) alone, so any user
// may call it first; `drift_maps_alloc` does the same for the two cell maps
// only. A run without driftwood allocates none of them; its restart files
// carry the maps as zeros.
#pragma once

#include <cstdint>

#include "common/array.hpp"
#include "fields/fields.hpp"

namespace fluvia {

inline Array3<std::int32_t> LCB_dri;
inline Array2<std::int32_t> LDR;
inline Array3<double> Gfence;
inline Array3<double> Gdrift;
inline Array3<double> drift_obst;
inline Array3<double> uu;
inline Array3<double> vv;
inline Array3<double> ww;

// Driftwood condition i_DRI_file: 1 writes the driftwood table file
// (out_path/dri_<output name>.csv) at every result output.
inline std::int32_t i_DRI_file{};

// Allocates the arrays above that are empty or sized for another grid (boxes
// from the allocation extents nx1, ny1, nz1, as alloc_all uses them).
template <class A, class B>
inline void drift_field_ensure(A& a, const char* name, const B& box) {
  if (!a.allocated() || !(a.box() == box)) a.allocate(name, box);
}
inline void drift_maps_alloc() {
  drift_field_ensure(LCB_dri, "LCB_dri", flag_box());
  drift_field_ensure(LDR, "LDR", plan_flag_box());
}
inline void drift_fields_alloc() {
  drift_maps_alloc();
  drift_field_ensure(Gfence, "Gfence", standard_box());
  drift_field_ensure(Gdrift, "Gdrift", standard_box());
  drift_field_ensure(drift_obst, "drift_obst", standard_box());
  drift_field_ensure(uu, "uu", standard_box());
  drift_field_ensure(vv, "vv", standard_box());
  drift_field_ensure(ww, "ww", standard_box());
}

}  // namespace fluvia
