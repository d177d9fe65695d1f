#include "app/run.hpp"

#include "common/console.hpp"
#include "common/runtime.hpp"

namespace fluvia {

int fluvia_main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    print_line("usage: fluvia PROJECT_FILE.cgn");
    return 1;
  }
  set_flush_to_zero();
  // Start-up sequence and time loop: built by the run-control module.
  return 0;
}

}  // namespace fluvia
