#pragma once

#include <string>

namespace fluvia {

// Fixed-column node table of one result set: grid size and time, a line of
// run parameters, column titles, then one line per node (k outer, i inner)
// with its indices, coordinates and 25 node fields. Nodes whose eight
// surrounding cells are all closed carry -999.0 in every field.
// File: out_path / AvsD-<name>.
void write_avs(const std::string& name);

}  // namespace fluvia
