// Program entry: one argument, the project file's path.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/run.hpp"

namespace {

// Rounds a waiting thread spins before it sleeps, unless the user chose.
// The OpenMP runtime (libgomp) otherwise spins 300000 rounds, several
// milliseconds: on a machine that other work shares, a thread that has lost
// its core holds up the others while they spin on theirs, and a step can
// take many times longer than on one thread. 3000 rounds (some tens of
// microseconds) still cover the short waits between the loops of a step on
// an idle machine; the time lost on a busy one grows with the count.
constexpr const char* kSpinCount = "3000";

// The runtime reads its environment once, when it is loaded, before main;
// the C library's environment is not yet in place in the earliest hooks an
// executable has (a variable set there is lost). So the bounded spin is put
// in the environment and the program starts itself again, once: the same
// process, arguments and open files, with the runtime now reading it. A
// wait policy the user set (OMP_WAIT_POLICY or GOMP_SPINCOUNT) is kept as
// it is, and a run on one thread never waits. Without /proc the program
// runs on with the runtime's own default. Under valgrind /proc/self/exe is
// valgrind's own tool, which refuses to be started so (and a second start
// would leave the measurement): a run under it keeps the runtime's default.
bool under_valgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

void bound_thread_wait(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (under_valgrind()) return;
  const char* threads = std::getenv("OMP_NUM_THREADS");
  if (threads != nullptr && std::strcmp(threads, "1") == 0) return;
  if (setenv("GOMP_SPINCOUNT", kSpinCount, 1) != 0) return;
  execv("/proc/self/exe", argv);
  unsetenv("GOMP_SPINCOUNT");
}

}  // namespace

int main(int argc, char** argv) {
  bound_thread_wait(argv);
  return fluvia::fluvia_main(argc, argv);
}
