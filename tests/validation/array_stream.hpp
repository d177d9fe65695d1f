// Arrays handed from a run's child process back to the test through a
// binary file: each array is its length followed by its values.
#pragma once

#include <cstddef>
#include <fstream>
#include <vector>

namespace validation {

inline void put(std::ofstream& f, const std::vector<double>& a) {
  const std::size_t n = a.size();
  f.write(reinterpret_cast<const char*>(&n), sizeof n);
  f.write(reinterpret_cast<const char*>(a.data()), std::streamsize(n * sizeof(double)));
}

// False when the file ends before the whole array.
inline bool get(std::ifstream& f, std::vector<double>& a) {
  std::size_t n = 0;
  if (!f.read(reinterpret_cast<char*>(&n), sizeof n)) return false;
  a.resize(n);
  return bool(f.read(reinterpret_cast<char*>(a.data()), std::streamsize(n * sizeof(double))));
}

}  // namespace validation
