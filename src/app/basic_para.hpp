// Sizes, switches and constants derived from the calculation conditions and
// the grid size, once at start-up before the field store is allocated.
#pragma once

#include <cstdint>

namespace fluvia {

// Sets nl, nz, nz1, nx1, ny1, ni, nj, the volume switch i_VOLcons, j_SBC,
// j_MR, the number of outputs nout, SLOPE, vel_ref, sten, AK_bg, EP_bg,
// TH_REP and the pressure options; the vegetation density from the stem
// count when i_VEG = 2, and the first time step of a CFL-controlled run.
void set_basic_para();

// Stops the run, naming the sizes and the bytes, when the field store of an
// nx by ny grid with i_layer layers would not fit in this machine's memory
// (or the process's address-space limit). Call before set_basic_para.
void check_field_store_size();

// Number of result sets after the initial one: etime / ftime rounded half
// away from zero (clamped to the 32-bit range).
std::int32_t output_count(double etime_s, double ftime_s);

}  // namespace fluvia
