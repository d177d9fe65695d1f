// Restart (hot-start) files.
//
// A restart file holds the solver state of one result output as plain text:
// the simulated time and sixty arrays in a fixed order, each array as a fixed
// index section, without header, names or sizes. One record table serves the
// writer and both readers, so every record is consumed in step:
//
//   record 1       `time`, one real on the first line
//   records 2-12   cell flags, dry columns, vegetation, structure and
//                  driftwood flags, the open-cell weight, the non-erodible
//                  and supply flags, the column split levels
//   records 13-20  node coordinates of the current and the new grid, the
//                  relative node heights of the columns
//   records 21-53  weighted and plain flow variables, pressure, node
//                  velocities, k and epsilon, moving-grid terms, grid
//                  velocities, previous momentum right-hand sides, plain
//                  suspended concentration
//   records 54-61  surface and bed planes, erodible layer, previous bed-change
//                  rate, bed friction velocity, distance along the channel
//
// After the 61 records one more line holds the time step of the next step
// (`dt` at the output), in exponent form with eight decimals; the readers
// take it when it is there (files of earlier versions end after record 61).
//
// Layout: every record starts on a new line; its values run i fastest, then
// j, then k, ten to a line (a record of n values takes ceil(n/10) lines).
// Integers take fields of 4 characters, reals fields of 15 characters with 8
// digits after the decimal point, right-aligned, nothing between them. A real
// that does not fit the fixed-point form (1e6 and above, -1e5 and below) is
// written in exponent form in the same 15 characters. The readers take the
// fields by column, so fields that fill their width and touch their
// neighbours read back; they accept both number forms and LF or CR LF line
// ends.
//
// The writer writes to a temporary name beside the target and renames it, so
// a crash mid-write never leaves a truncated file under a valid name. The
// readers open the file read-only; a missing file, a folder, a file that ends early or
// a file whose records do not have this grid's line counts and values per
// line stops the run with a message naming the path (the project file is
// closed first, exit status 1). Every other failure of these routines stops
// the run the same way.
#pragma once

#include <cstdint>
#include <string>

namespace fluvia {

// Writes the restart file `name` (trailing blanks ignored) into the output
// folder `out_path`. Console: "==== DATA WRITING !!!!".
void write_hot(const std::string& name);

// Reads every record of the restart file at `path` (trailing blanks ignored;
// not combined with `out_path`) back into its array section. Sets `time` from
// record 1 (0 when `ITST` is 0) and `time0` = `time`. Console:
// "==== DATA READING !!!!".
void read_hot(const std::string& path);

// As read_hot, but the cell flags, split levels, plan coordinates and the
// distance along the channel (records 2-14, 16, 17, 61) are read and dropped:
// the current project's set-up stays in force for them.
void read_hot_fields(const std::string& path);

// Time step of the next step as held by the last restart file read; NaN
// when the file does not hold it.
double hot_restored_step();

// After a restart and the geometry rebuild: the transported (sqrt(g)-weighted)
// suspended concentration `rgdCs_c` = `rgd_c` * `Cs_c` over the whole box.
// The file holds the plain concentration only; without this the first step
// would derive a zero concentration from a zero weighted one.
void hot_rebuild_weighted_sediment();

// One value as it stands in the file (exposed for tests).
std::string hot_int_field(std::int32_t v);  // 4 characters
std::string hot_real_field(double v);       // 15 characters

}  // namespace fluvia
