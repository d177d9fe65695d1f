// Elevation of a cell centre: the mean of the eight corner nodes of cell
// (i, j, k), nodes (i..i+1, j..j+1, k..k+1), summed plane by plane from the
// lower one, i fastest. Every reader sums in this one order, so that a centre
// has the same elevation bit for bit wherever it is taken.
#pragma once

namespace fluvia {

// z: the node elevations (ZP, or a view of it).
template <class Z>
inline double cell_centre_z(const Z& z, int i, int j, int k) {
  return 0.125 * (z(i, j, k) + z(i + 1, j, k) + z(i, j + 1, k) + z(i + 1, j + 1, k) + z(i, j, k + 1) +
                  z(i + 1, j, k + 1) + z(i, j + 1, k + 1) + z(i + 1, j + 1, k + 1));
}

}  // namespace fluvia
