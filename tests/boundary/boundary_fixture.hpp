// Shared set-up of the boundary tests: grid sizes and boundary switches.
#pragma once

#include "fields/conditions.hpp"

namespace fluvia::test {

inline void set_sizes(int nx_, int ny_, int nl_) {
  set_grid_sizes(nx_, ny_, nl_);
}

// Boundary configuration as set_basic_para leaves it.
inline void set_bc(int irep, int imr, int jrep, int sbcr, int sbcl) {
  i_REP = irep;
  i_MR = imr;
  j_REP = jrep;
  j_SBCr = sbcr;
  j_SBCl = sbcl;
  j_SBC = sbcr > sbcl ? sbcr : sbcl;
}

}  // namespace fluvia::test
