/*
 * Ends the run on a bad index or sub-box, naming the array on stderr first.
 */
#include "common/array.hpp"

#include <cstdio>
#include <cstdlib>

namespace fluvia::detail {

void bounds_fail(const char* name, int rank, const int* idx, const int* lo, const int* hi) {
  std::fprintf(stderr, "index out of box in array '%s': (", name ? name : "?");
  // The comma precedes every entry but the first, so rank 2 gives "(0,5) not in (1:4,1:9)".
  for (int d = 0; d < rank; ++d) std::fprintf(stderr, "%s%d", d ? "," : "", idx[d]);
  std::fprintf(stderr, ") not in (");
  for (int d = 0; d < rank; ++d) std::fprintf(stderr, "%s%d:%d", d ? "," : "", lo[d], hi[d]);
  std::fprintf(stderr, ")\n");
  // abort() need not flush streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void box_fail(const char* name, const char* what) {
  std::fprintf(stderr, "array '%s': %s\n", name ? name : "?", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace fluvia::detail
