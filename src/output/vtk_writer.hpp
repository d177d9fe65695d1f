#pragma once

#include <string>

namespace fluvia {

// Legacy VTK (version 2.0, ASCII) file of one result set: the grid as an
// unstructured grid of hexahedra (every cell, closed ones included), eighteen
// node scalars, the node velocity vector and two cell scalars (the cell flag
// and the vegetation density). File: out_path / <name>.vtk.
void write_vtk(const std::string& name);

}  // namespace fluvia
