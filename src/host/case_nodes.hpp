// Inside the project-file library: writing the case nodes into a file that
// is already open (the library rewrites the case into every new version of
// the project file).
#pragma once

#include <string>

#include "host/case_file.hpp"

namespace fluvia {

// Writes the base "Case" with the grid, attributes, conditions and tables
// into the open CGNS file `fn`. Returns an empty text or what failed. The
// description must have passed the checks of write_case_file. The index of
// the new base goes to `base` when given.
std::string write_case_nodes(int fn, const CaseDescription& c, int* base = nullptr);

// Reads the case nodes of the open CGNS file `fn` into `c`.
std::string read_case_nodes(int fn, CaseDescription& c);

// Checks a description as write_case_file does; empty text when sound.
std::string check_case(const CaseDescription& c);

}  // namespace fluvia
