// Shared set-up of the boundary tests: grid sizes and boundary switches.
#pragma once

#include "fields/conditions.hpp"

namespace fluvia::test {

inline void set_sizes(int nx_, int ny_, int nl_) {
  nx = nx_;
  ny = ny_;
  nl = nl_;
  nz = nl_ + 1;
  nz1 = nl_ + 2;
  nx1 = nx_ + 1;
  ny1 = ny_ + 1;
  ni = nx_ - 1;
  nj = ny_ - 1;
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
