#pragma once

namespace fluvia {

// Tecplot ASCII point file of the node fields: one ordered zone of
// nx x ny x nz nodes, 29 variables a node in fields of 15 characters.
// The file is named after the time: out_path / <s>sec.plt with
// s = time + 0.1 cut to whole seconds (59.95 s gives 60sec.plt).
void write_tecplot();

// Whole seconds used in the file name: time + 0.1 cut toward zero.
long long tecplot_seconds(double t);

}  // namespace fluvia
