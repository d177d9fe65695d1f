#pragma once

#include <string>

namespace fluvia {

// Comma-separated node table of one result set: coordinates, Cartesian
// velocity and the cell flags LCB and icb_fx of the cell with the node's
// indices, one node a line (k outer, then i, j innermost), no blanks and a
// comma after every value. File: out_path / field_<name>.csv.
void OUTPUT_RES_csv(const std::string& name);

// Removes every blank from the text in place; the other characters move to
// the front in their order and the end is filled with blanks (the length
// does not change).
void del_blank(std::string& text);

}  // namespace fluvia
