// The main program: program entry, start-up sequence, time loop and the end
// of the run.
//
//   fluvia_main      checks the command line, switches the processor to
//                    flush-to-zero, builds the smooth-wall table, opens the
//                    project file, runs start-up and the time loop, closes
//                    the file and prints the closing lines
//   startup_sequence reads the case, sizes and allocates the field store,
//                    builds the 3-D grid and the initial state, optionally
//                    resumes from a restart file, sets the clock and writes
//                    the initial result set
//   time_loop        advances the solution one step dt at a time while
//                    time < etime
#pragma once

#include <cstdint>
#include <string>

namespace fluvia {

// Status of the main program's own project-file calls (result-set marks,
// per-step update and stop query, close); printed at the normal end.
inline std::int32_t istat{};

// Mean section discharge of the step, from the discharge monitor; read by the
// periodic-channel control and the volume check.
inline double QUD{};

// The whole run. Returns the process exit status (0 at the normal end;
// stops leave through exit: 1 for a fatal stop, 2 for a stop request).
int fluvia_main(int argc, char** argv);

// Opening of the input phase: prints the opening line, takes the project
// file's path (whole, whatever its length) from the single argument, opens
// the file, ends the process when that fails, and initialises the host's
// stop-request option. fid receives the id, name the path.
void cgns_open_file(std::int32_t& fid, std::string& name, int argc, char** argv);

void startup_sequence();
void time_loop();

// One result set of output number n between the project file's start and
// end marks: the result fields, the optional files, the driftwood particles.
void write_result_set(std::int32_t n);

// Obstacle marking on the current node elevations: obstacle cells under
// Obstacle_Height, underpass cells reopened, then the solver-wide cell flag.
void obstacle_marking();

}  // namespace fluvia
