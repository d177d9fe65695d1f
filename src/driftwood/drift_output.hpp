// Driftwood output of one result set.
//
// drift3d_write_cgns: the centres of all spheres as particles of the result
// set in the project file, logs in table order and spheres in index order;
// nothing is written when no sphere exists.
//
// drift3d_write_csv(name, t): the table file out_path/dri_<name>.csv,
// rewritten at every output:
//    "time=", t ,
//    "number of driftwood =", n_dri ,
//   "wood#", "sphere#", "x", "y", "z", "lambda", "density", "length", "diameter",
// then one line per sphere without blanks:
//   log,sphere,x,y,z,v_lambda,rho,len,dsp,
// (reals in fields of 15 characters with 7 decimals before the blanks are
// removed; exponent form where fixed-point does not fit).
#pragma once

#include <string>

namespace fluvia {

void drift3d_write_cgns();
void drift3d_write_csv(const std::string& name, double t);

}  // namespace fluvia
