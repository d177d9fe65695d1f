// Services of the project-file library beyond the solver's entry points
// (dezedav.hpp): diagnostics, the stop-request file, and a reset for tests.
#pragma once

#include <string>

namespace fluvia {

// Text of the last failure of an entry point (empty after a success).
std::string dezedav_last_error();

// Path of the stop-request file of the open project file ("<path>.cancel"),
// empty when no project file is open.
std::string dezedav_cancel_path();

// Number of completed (durable) result sets of the open project file.
int dezedav_result_sets();

// Packs the project file of a run that ended without its close (a killed
// process): the result sets it links from "<path>.results" are copied into
// one self-contained file, which replaces it by a rename, and the folder's
// files are removed. Returns an empty text on success, otherwise why not.
std::string dezedav_pack(const std::string& path);

// Closes an open project file, forgets a received stop signal and restores
// the signal handlers that were there before the open (tests).
void dezedav_reset();

}  // namespace fluvia
