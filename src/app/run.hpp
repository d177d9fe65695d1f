#pragma once

namespace fluvia {

// The whole run: checks the command line, then start-up, time loop and end.
// Returns the process exit status.
int fluvia_main(int argc, char** argv);

}  // namespace fluvia
