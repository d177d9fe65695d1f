// Names of the result outputs and the folder they go to.
//
// Every output of a run has a number: 0 for the initial state, then 1, 2, ...
// Its base name is the project's `fname` (trailing blanks dropped), a point
// and the output number plus `N0`, written with at least four digits,
// zero-padded ("abc.0017"). Numbers of five and more digits are written in
// full ("abc.12345") and negative numbers carry a minus sign after the point
// ("abc.-0003"), so two different outputs never share a name. Names are
// built on demand from the current `fname` and `N0`; there is no table to
// outgrow.
//
// The restart, VTK, AVS, Tecplot and comma-separated files are placed in the
// folder `out_path` (blank = the current folder), joined with "/".
#pragma once

#include <cstdint>
#include <string>

namespace fluvia {

// Output number n as it stands in a name: at least four digits, zero-padded,
// with a leading "-" when negative.
std::string output_number_text(std::int64_t n);

// Base name of output `index` (0 = the initial output): `fname` without
// trailing blanks, ".", and the number index + `N0`.
std::string name_out(std::int64_t index);

// Full path of a file named `name` in the output folder `out_path`.
std::string out_file_path(const std::string& name);

// True when the run writes any file into `out_path` at its outputs (restart,
// AVS, VTK, Tecplot, comma-separated or driftwood table files).
bool writes_out_files();

// Start-up check of the output folder: when the run will write files there,
// `out_path` (blank = the current folder) must be an existing, writable
// folder. Otherwise the run stops here, with a message naming the folder,
// rather than at its first output. Call once after the calculation
// conditions are read.
void check_out_path();

// Removes the temporaries of the restart files this run writes left by a
// restart write that was killed ("<name>.tmp<process id>" of a process that
// no longer exists, "<name>.tmp" of earlier versions). Call after
// check_out_path.
void remove_restart_leftovers();

}  // namespace fluvia
