// The project-file library over CGNS (HDF5 back end).
//
// One project file is open at a time. The open reads the whole case (grid,
// attributes, conditions, tables) into memory; every read afterwards is
// served from there. Results are written so that the project file is never
// changed in place while a run goes on:
//
//   - each result set goes into a file of its own in the folder
//     "<project file>.results" (written under a temporary name, renamed when
//     complete), and so does the three-dimensional grid;
//   - at the end of every set a new version of the project file (the case,
//     links to the grid, to every completed set and to the iterative data
//     that make the sets a time series) is made under a temporary name, from
//     a byte copy of the previous version plus the new set's links, and
//     replaces the project file by a rename; the iterative data live in a
//     file of their own, replaced by a rename after that.
//
// HDF5 files are not safe against a process killed while they are being
// flushed (a kill inside a flush can leave a file that no longer opens), and
// a rename is atomic, so a run killed at any moment leaves the previous
// version or the new one, each complete. At the close the links are
// resolved into one self-contained project file and the folder is removed.
// The node tree is described in src/host/README.md.
#include "host/dezedav.hpp"

#include <cgns_io.h>
#include <cgnslib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "common/console.hpp"
#include "host/case_nodes.hpp"
#include "host/dezedav_control.hpp"
#include "host/layout.hpp"

// HDF5 closes every file still open when the process ends. A file whose
// write failed (a full disk, a file size limit) can no longer be closed
// safely: the library crashes inside the close. Such a file is abandoned
// instead, and the clean-up at exit is switched off so that it is not closed
// there either. Every file this library opens is closed by it explicitly.
extern "C" int H5dont_atexit(void);

namespace fluvia {

namespace {

struct State {
  bool open = false;
  std::int32_t fid = 0;
  std::string given;    // the project file as named by the caller
  std::string path;     // the same file, symbolic links resolved
  std::string base;     // its file name
  mode_t perms = 0644;  // its permissions, kept by every new version
  std::int32_t mode = 0;
  CaseDescription cas;  // the case as read at the open
  std::map<std::string, const ConditionValue*> conditions;

  // Results of this run. The three-dimensional grid is kept in memory until
  // the first result set starts, and the earlier run's results are replaced
  // only once that set is complete, so a run that stops during start-up or
  // in its first set leaves them as they were.
  bool earlier = false;  // the file holds results of an earlier run
  bool grid_pending = false;
  bool grid_written = false;  // the grid's file is written, under its temporary name
  std::vector<double> gx, gy, gz;
  bool grid3d = false;
  std::int32_t rnx = 0, rny = 0, rnz = 0;
  std::vector<double> times;
  std::vector<int> set_numbers;
  std::vector<bool> set_has_grid;
  std::map<std::string, std::vector<double>> iter_values;
  std::vector<int> particle_sets;

  // The result set being written.
  bool in_set = false;
  bool set_failed = false;  // a write into the set failed: it cannot be ended
  std::string set_error;    // why
  int set_fn = -1;
  int set_no = 0;
  int set_sol = 0;
  bool set_has_time = false;
  double set_time = 0.0;
  bool set_grid = false;
  std::map<std::string, double> set_iter;
  int set_pbase = 0;  // base of this set's particles, 0 for none

  // The final project file, built alongside while the run goes on (case,
  // grid and every set written into it directly), so that the close only
  // adds the step list and renames it. It is not part of the durable state:
  // when anything goes wrong with it, the close resolves the links instead.
  int acc_fn = -1;
  bool acc_ok = false;
  int acc_B = 0, acc_Z = 0, acc_CB = 0, acc_sol = 0, acc_pbase = 0;
};

State st;
std::int32_t g_next_fid = 1;
std::string g_error;

// The lock of the project file held by this process (-1: none): a write
// lock on the whole file, owned by an open file description, so that it
// lasts until that description is closed or the process ends, however it
// ends (the kernel releases it), and the closes of other descriptors of the
// file in this process (HDF5's, a copy's) leave it in place. Such a lock
// does not touch the shared locks HDF5 readers take (flock), so viewers
// still open the file during a run.
int g_lock_fd = -1;

volatile std::sig_atomic_t g_signal = 0;
// Monotonic time of the first stop signal in nanoseconds (0: none yet). The
// handler may run in two threads at once (a signal for the process goes to
// a thread that does not block it, a worker while the main thread handles
// the first), so the first signal is claimed by one atomic exchange, which
// is lock-free and therefore safe in a handler.
std::atomic<long long> g_signal_ns{0};
static_assert(std::atomic<long long>::is_always_lock_free);
bool g_handlers = false;
struct sigaction g_old_int, g_old_term;

extern "C" void on_stop_signal(int sig) {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long t = std::max(1LL, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  long long first = 0;
  if (g_signal_ns.compare_exchange_strong(first, t)) {
    g_signal = sig;
    return;
  }
  // A second request insists (the default action ends the process) only
  // when it comes more than a second after the first: a timeout or a job
  // scheduler sends one request to the process and to its group, which
  // arrive microseconds apart.
  if (t - first <= 1000000000LL) {
    g_signal = sig;  // the same request (it may have been claimed but not yet marked)
    return;
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_handlers() {
  if (g_handlers) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  // One stop signal at a time: the handler of the other one waits.
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &g_old_int);
  sigaction(SIGTERM, &sa, &g_old_term);
  // A write past the process's file size limit fails with its reason
  // instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  g_handlers = true;
}

void restore_handlers() {
  if (!g_handlers) return;
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
  g_handlers = false;
}

// Status helpers: record what failed and return the non-zero status.
std::int32_t fail(const std::string& what) {
  g_error = what;
  return 1;
}
std::int32_t ok() {
  g_error.clear();
  return 0;
}

// Why nothing more can be written to `file`: the system's reason for the
// last failed call when it left one, otherwise the library's.
std::string write_reason(int err) {
  if (err != 0) return std::strerror(err);
  const std::string e = cg_get_error();
  return e.empty() ? std::string("write failed") : e;
}

// Checks, before a write of about `bytes` into `file`, that the file system
// has the room and the process's file size limit allows it. A write that
// fails inside HDF5 leaves the file in a state the library can no longer
// close, so a write that cannot fit is refused before it starts. The margin
// covers the file's own bookkeeping, written at its close. Returns an empty
// text when the write may go ahead, otherwise "<file>: <reason>".
std::string no_room(const std::string& file, std::uint64_t bytes, const std::string& shown = {}) {
  const std::string& name = shown.empty() ? file : shown;
  const std::uint64_t need = bytes + bytes / 32 + (std::uint64_t{1} << 18);
  const auto slash = file.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  struct statvfs vs;
  // A file system that reports no size at all (some network and user-space
  // ones give zero blocks) is not checked; the free room is compared in
  // blocks, so a very large free count cannot overflow into a small one.
  if (::statvfs(dir.c_str(), &vs) == 0 && vs.f_blocks > 0) {
    const std::uint64_t unit = vs.f_frsize != 0 ? vs.f_frsize : vs.f_bsize;
    if (unit != 0 && static_cast<std::uint64_t>(vs.f_bavail) < (need + unit - 1) / unit)
      return name + ": " + std::strerror(ENOSPC);
  }
  struct rlimit rl;
  if (::getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    struct stat sb;
    const std::uint64_t now = ::stat(file.c_str(), &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
    if (now + need > static_cast<std::uint64_t>(rl.rlim_cur)) return name + ": " + std::strerror(EFBIG);
  }
  return {};
}

std::uint64_t file_bytes(const std::string& file) {
  struct stat sb;
  return ::stat(file.c_str(), &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
}

// Text argument: its characters up to the length (or a NUL), trailing blanks
// dropped.
std::string arg_text(const char* p, std::int64_t len) {
  if (p == nullptr || len <= 0) return {};
  std::size_t n = 0;
  while (static_cast<std::int64_t>(n) < len && p[n] != '\0') ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(p, n);
}

bool valid_name(const std::string& s) {
  return !s.empty() && static_cast<int>(s.size()) <= layout::max_name &&
         s.find('/') == std::string::npos;
}

bool is_open(std::int32_t fid) { return st.open && fid == st.fid; }
bool can_write(std::int32_t fid) { return is_open(fid) && st.mode == 2; }

std::string numbered(const char* prefix, int n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%04d", prefix, n);
  return buf;
}

std::string real_text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string tmp_name(const std::string& p) {
  return p + ".tmp" + std::to_string(static_cast<long>(getpid()));
}

// Creates (or empties) `file` for a new HDF5 file and tells why it cannot be
// written when it cannot: HDF5's own report of a failed open carries no
// reason. Returns an empty text on success, otherwise "<file>: <reason>".
std::string creatable(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return file + ": " + std::strerror(errno);
  ::close(fd);
  return {};
}

// Opens `file` as a new CGNS file. Returns an empty text on success,
// otherwise "cannot write <file>: <reason>".
std::string open_new(const std::string& file, int& fn) {
  if (std::string e = creatable(file); !e.empty()) return "cannot write " + e;
  errno = 0;
  if (cg_set_file_type(CG_FILE_HDF5) || cg_open(file.c_str(), CG_MODE_WRITE, &fn)) {
    const int err = errno;
    std::remove(file.c_str());
    return "cannot write " + file + ": " + write_reason(err);
  }
  return {};
}

// Takes the write lock of the file at `path` on a new descriptor of it.
// The file may be replaced by a new version (a rename) between the open
// and the lock: the lock is then taken again on the file now at `path`.
enum class LockResult { taken, in_use, failed };
LockResult lock_project(const std::string& path, int& fd_out, int& err) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      return LockResult::failed;
    }
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      err = errno;
      if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) {
        // A file system (or kernel) without such locks: the run goes on
        // unlocked rather than not at all.
        ::close(fd);
        fd_out = -1;
        return LockResult::taken;
      }
      ::close(fd);
      return (err == EAGAIN || err == EACCES) ? LockResult::in_use : LockResult::failed;
    }
    struct stat held, now;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino) {
      fd_out = fd;
      return LockResult::taken;
    }
    ::close(fd);
  }
  err = EAGAIN;
  return LockResult::in_use;
}

void release_lock() {
  if (g_lock_fd >= 0) ::close(g_lock_fd);
  g_lock_fd = -1;
}

// Puts the new version `tmp` in place of the project file by a rename, with
// the project file's permissions. The new version is locked before it
// appears under the project's name, and the lock of the old one is released
// after: a second process that opened the old version in between finds,
// when it has its lock, that the file at the path is another one, and looks
// again. The permissions are given after the lock is taken: they may deny
// this process's own writing (a file that its group may write, its owner
// not). On failure errno tells why.
bool replace_project(const std::string& tmp) {
  int fd = -1, err = 0;
  if (g_lock_fd >= 0 && lock_project(tmp, fd, err) != LockResult::taken) {
    errno = err;
    return false;
  }
  ::chmod(tmp.c_str(), st.perms);
  if (std::rename(tmp.c_str(), st.path.c_str()) != 0) {
    err = errno;
    if (fd >= 0) ::close(fd);
    errno = err;
    return false;
  }
  if (fd >= 0) {
    release_lock();
    g_lock_fd = fd;
  }
  return true;
}

// Temporaries of the project file and of its results folder left by a
// process that no longer exists (a killed run, pack or probe): beside the
// project file its name followed by ".tmp<process id>" (the probe's copy
// with "-case" after it), in the results folder the names of this library's
// files followed by ".tmp<process id>". Those of a process that still runs
// (a reader probing the file) stay, and so does every other name: another
// project's files and temporaries ("<name>.tmp1.cgn", "<name>.tmp1.cgn.tmp2")
// and what someone else stored in the folder.
void remove_stale_temporaries() {
  // The process id of `name` when it is `stem` + ".tmp<digits>" (+ "-case"
  // when `probe`), else 0.
  const auto tmp_pid = [](const std::string& name, const std::string& stem, bool probe) -> long {
    const std::string head = stem + ".tmp";
    if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return 0;
    std::string digits = name.substr(head.size());
    if (probe) {
      if (digits.size() <= 5 || digits.compare(digits.size() - 5, 5, "-case") != 0) return 0;
      digits.resize(digits.size() - 5);
    }
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
      return 0;
    return std::stol(digits);
  };
  const auto ended = [](long pid) {
    return pid > 0 && pid != static_cast<long>(getpid()) && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
  };
  const auto slash = st.path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : st.path.substr(0, slash);
  std::error_code ec;
  std::vector<std::filesystem::path> doomed;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    long pid = tmp_pid(n, st.base, false);
    if (pid == 0) pid = tmp_pid(n, st.base, true);
    if (ended(pid) && e.is_regular_file(ec)) doomed.push_back(e.path());
  }
  for (const auto& e : std::filesystem::directory_iterator(st.path + ".results", ec)) {
    const std::string n = e.path().filename().string();
    const auto t = n.rfind(".tmp");
    if (t == std::string::npos) continue;
    const std::string stem = n.substr(0, t);
    // grid.cgn, iter.cgn or set_NNNN.cgn (four digits or more).
    const bool ours = stem == "grid.cgn" || stem == "iter.cgn" ||
                      (stem.size() >= 12 && stem.compare(0, 4, "set_") == 0 &&
                       stem.find_first_not_of("0123456789", 4) == stem.size() - 4 &&
                       stem.compare(stem.size() - 4, 4, ".cgn") == 0);
    if (ours && ended(tmp_pid(n, stem, false)) && e.is_regular_file(ec)) doomed.push_back(e.path());
  }
  for (const auto& f : doomed) std::filesystem::remove(f, ec);
}

// The results folder, as the project file's links name it (relative to the
// project file's folder) and as a path for this process.
std::string results_rel() { return st.base + ".results"; }
std::string results_dir() { return st.path + ".results"; }
std::string set_file_rel(int n) { return results_rel() + "/" + numbered("set_", n) + ".cgn"; }
std::string set_file(int n) { return results_dir() + "/" + numbered("set_", n) + ".cgn"; }
std::string grid_file_rel() { return results_rel() + "/grid.cgn"; }
std::string grid_file() { return results_dir() + "/grid.cgn"; }
std::string whole_file() { return results_dir() + "/whole.cgn"; }
std::string iter_file_rel() { return results_rel() + "/iter.cgn"; }
std::string iter_file() { return results_dir() + "/iter.cgn"; }

// Removes the files this library puts into the results folder (and their
// temporaries), then the folder when nothing else is in it: whatever else
// someone stored there stays. With `keep_current`, the files this run is
// writing stay: its temporaries and the final file built alongside.
void remove_results_dir(bool keep_current = false) {
  std::error_code ec;
  const std::filesystem::path dir = results_dir();
  if (!std::filesystem::is_directory(dir, ec)) return;
  const std::string own = ".tmp" + std::to_string(static_cast<long>(getpid()));
  std::vector<std::filesystem::path> doomed;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    const bool ours = n.rfind("grid.cgn", 0) == 0 ||
                      n.rfind("iter.cgn", 0) == 0 || n.rfind("whole.cgn", 0) == 0 ||
                      (n.rfind("set_", 0) == 0 && n.find(".cgn") != std::string::npos);
    const bool current = keep_current && ((n.size() > own.size() &&
                                           n.compare(n.size() - own.size(), own.size(), own) == 0) ||
                                          (n == "whole.cgn" && st.acc_fn >= 0));
    if (ours && !current && e.is_regular_file(ec)) doomed.push_back(e.path());
  }
  for (const auto& f : doomed) std::filesystem::remove(f, ec);
  std::filesystem::remove(dir, ec);  // only succeeds when empty
}

// Does the file hold anything of a run (result or particle bases, iterative
// data of the case)?
bool has_results(int fn) {
  int nb = 0;
  if (cg_nbases(fn, &nb)) return false;
  for (int b = 1; b <= nb; ++b) {
    char name[33];
    int cd = 0, pd = 0;
    if (cg_base_read(fn, b, name, &cd, &pd)) continue;
    const std::string n = name;
    if (n == layout::result_base || n.rfind(layout::particle_prefix, 0) == 0) return true;
    if (n == layout::case_base) {
      char bi[33];
      int steps = 0;
      if (cg_biter_read(fn, b, bi, &steps) == CG_OK) return true;
    }
  }
  return false;
}

// Writes the iterative data of the run into the open new version `fn`:
// base "Result" (B, zone Z) and the case base (CB).
bool write_iterative_data(int fn, int B, int Z, int CB) {
  const int n = static_cast<int>(st.times.size());
  cgsize_t len = n;
  if (cg_biter_write(fn, B, layout::base_iter, n)) return false;
  if (cg_goto(fn, B, "BaseIterativeData_t", 1, "end")) return false;
  if (cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &len, st.times.data()))
    return false;
  for (const auto& [name, v] : st.iter_values)
    if (cg_array_write(name.c_str(), CGNS_ENUMV(RealDouble), 1, &len, v.data())) return false;
  // Which grid and which solution belong to each step, 32 blank-padded
  // characters per name.
  if (cg_ziter_write(fn, B, Z, layout::zone_iter)) return false;
  if (cg_goto(fn, B, "Zone_t", Z, "ZoneIterativeData_t", 1, "end")) return false;
  std::string sols, grids;
  for (int k = 0; k < n; ++k) {
    const auto u = static_cast<std::size_t>(k);
    std::string a = numbered(layout::sol_prefix, st.set_numbers[u]);
    std::string b = st.set_has_grid[u] ? numbered(layout::grid_prefix, st.set_numbers[u])
                                       : std::string("GridCoordinates");
    a.resize(32, ' ');
    b.resize(32, ' ');
    sols += a;
    grids += b;
  }
  cgsize_t dims[2] = {32, n};
  if (cg_array_write("FlowSolutionPointers", CGNS_ENUMV(Character), 2, dims, sols.data()) ||
      cg_array_write("GridCoordinatesPointers", CGNS_ENUMV(Character), 2, dims, grids.data()))
    return false;
  // The case base carries the same times, so that a reader merging the
  // bases' time lists shows the plan grid at every step.
  if (cg_biter_write(fn, CB, layout::base_iter, n)) return false;
  if (cg_goto(fn, CB, "BaseIterativeData_t", 1, "end")) return false;
  return cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &len, st.times.data()) ==
         CG_OK;
}

// Writes a new version of the project file (case, links to the grid and
// the completed sets, iterative data) and puts it in place by a rename.
std::int32_t publish() {
  const std::string tmp = tmp_name(st.path);
  std::remove(tmp.c_str());
  if (std::string e = no_room(tmp, file_bytes(st.path), st.path); !e.empty())
    return fail("cannot write " + e);
  int fn = -1;
  if (std::string e = open_new(tmp, fn); !e.empty()) return fail(e);
  int CB = 0;
  std::string err = write_case_nodes(fn, st.cas, &CB);
  if (err.empty() && st.grid3d) {
    int B = 0, Z = 0;
    cgsize_t size[9] = {st.rnx, st.rny, st.rnz, st.rnx - 1, st.rny - 1, st.rnz - 1, 0, 0, 0};
    bool good = cg_base_write(fn, layout::result_base, 3, 3, &B) == CG_OK &&
                cg_simulation_type_write(fn, B, CGNS_ENUMV(TimeAccurate)) == CG_OK &&
                cg_zone_write(fn, B, layout::result_zone, size, CGNS_ENUMV(Structured), &Z) ==
                    CG_OK &&
                cg_goto(fn, B, "Zone_t", Z, "end") == CG_OK;
    const std::string in_file = std::string("/") + layout::result_base + "/" + layout::result_zone;
    if (good)
      good = cg_link_write("GridCoordinates", grid_file_rel().c_str(),
                           (in_file + "/GridCoordinates").c_str()) == CG_OK;
    for (std::size_t k = 0; good && k < st.set_numbers.size(); ++k) {
      const int n = st.set_numbers[k];
      const std::string sol = numbered(layout::sol_prefix, n);
      good = cg_link_write(sol.c_str(), set_file_rel(n).c_str(), (in_file + "/" + sol).c_str()) ==
             CG_OK;
      if (good && st.set_has_grid[k]) {
        const std::string g = numbered(layout::grid_prefix, n);
        good = cg_link_write(g.c_str(), set_file_rel(n).c_str(), (in_file + "/" + g).c_str()) ==
               CG_OK;
      }
    }
    if (good && !st.times.empty()) good = write_iterative_data(fn, B, Z, CB);
    if (!good) err = std::string("results: ") + cg_get_error();
  }
  if (cg_close(fn) != CG_OK && err.empty()) err = std::string("close: ") + cg_get_error();
  // The particle bases of the sets live in the set files; link them at the
  // root of the new version.
  if (err.empty() && !st.particle_sets.empty()) {
    int cg = -1;
    double root = 0.0, id = 0.0;
    if (cgio_open_file(tmp.c_str(), CGIO_MODE_MODIFY, CGIO_FILE_NONE, &cg) != 0 ||
        cgio_get_root_id(cg, &root) != 0) {
      err = "cannot link the particles";
    } else {
      for (int n : st.particle_sets) {
        const std::string b = numbered(layout::particle_prefix, n);
        if (cgio_create_link(cg, root, b.c_str(), set_file_rel(n).c_str(), ("/" + b).c_str(),
                             &id) != 0)
          err = "cannot link the particles";
      }
    }
    if (cg >= 0) cgio_close_file(cg);
  }
  if (err.empty() && !replace_project(tmp))
    err = "cannot replace " + st.path + ": " + std::strerror(errno);
  if (!err.empty()) {
    std::remove(tmp.c_str());
    return fail(err);
  }
  return ok();
}

// Writes the iterative data of the completed sets into "iter.cgn" of the
// results folder (temporary name, then a rename), laid out as in the project
// file, so that the project file links to them.
std::string write_iter_file() {
  const std::string f = iter_file(), tmp = tmp_name(f);
  std::remove(tmp.c_str());
  if (std::string e = no_room(tmp, 128 * (st.times.size() + 1) * (st.iter_values.size() + 3), f);
      !e.empty())
    return "cannot write " + e;
  int fn = -1, CB = 0, B = 0, Z = 0;
  cgsize_t size[9] = {st.rnx, st.rny, st.rnz, st.rnx - 1, st.rny - 1, st.rnz - 1, 0, 0, 0};
  if (std::string e = open_new(tmp, fn); !e.empty()) return e;
  errno = 0;
  bool good = cg_base_write(fn, layout::case_base, 2, 3, &CB) == CG_OK &&
              cg_base_write(fn, layout::result_base, 3, 3, &B) == CG_OK &&
              cg_zone_write(fn, B, layout::result_zone, size, CGNS_ENUMV(Structured), &Z) ==
                  CG_OK &&
              write_iterative_data(fn, B, Z, CB);
  int err = errno;
  const std::string e = cg_get_error();
  bool placed = false;
  if (cg_close(fn) == CG_OK && good) {
    placed = std::rename(tmp.c_str(), f.c_str()) == 0;
    if (!placed) err = errno;
  } else if (err == 0) {
    err = errno;
  }
  if (!placed) {
    std::remove(tmp.c_str());
    return "cannot write " + f + ": " + (err != 0 ? std::string(std::strerror(err)) : e);
  }
  return {};
}

// Publishes the set just completed at a cost that hardly grows with the
// number of sets before it. The project file is copied byte for byte under a
// temporary name, the copy gets links to the new set's nodes, and a rename
// puts it in place; the project file itself is never modified. The
// iterative data (the list of steps) live in "iter.cgn", linked from the
// project file under one fixed name and replaced by a rename of their own
// after the new version is in place. A kill between the two renames leaves
// the new set linked but not yet listed: every step listed is always there.
// (The first set writes "iter.cgn" before the version that links it.)
std::int32_t publish_set() {
  const int n = st.set_numbers.back();
  const bool first = st.set_numbers.size() == 1;
  if (first) {
    if (std::string e = write_iter_file(); !e.empty()) return fail(e);
  }
  const std::string tmp = tmp_name(st.path);
  if (std::string e = no_room(tmp, file_bytes(st.path), st.path); !e.empty())
    return fail("cannot write " + e);
  std::error_code ec;
  std::filesystem::copy_file(st.path, tmp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::remove(tmp.c_str());
    return fail("cannot copy " + st.path + ": " + ec.message());
  }
  // The copy has the project file's permissions, which may deny its owner
  // the writing (a file its group may write): the copy is this process's
  // own until it is put in place, with those permissions again.
  ::chmod(tmp.c_str(), (st.perms | S_IRUSR | S_IWUSR) & 07777);
  const std::string zone_path = std::string("/") + layout::result_base + "/" + layout::result_zone;
  const std::string set_rel = set_file_rel(n), iter_rel = iter_file_rel();
  int cg = -1;
  double root = 0.0, cbase = 0.0, rbase = 0.0, zone = 0.0, id = 0.0;
  bool good = cgio_open_file(tmp.c_str(), CGIO_MODE_MODIFY, CGIO_FILE_NONE, &cg) == 0 &&
              cgio_get_root_id(cg, &root) == 0 &&
              cgio_get_node_id(cg, root, layout::case_base, &cbase) == 0 &&
              cgio_get_node_id(cg, root, layout::result_base, &rbase) == 0 &&
              cgio_get_node_id(cg, rbase, layout::result_zone, &zone) == 0;
  // A node of that name is there only when an earlier attempt at this set
  // failed half-way: replace it.
  const auto link = [&](double parent, const std::string& name, const std::string& file,
                        const std::string& target) {
    if (good && cgio_get_node_id(cg, parent, name.c_str(), &id) == 0)
      good = cgio_delete_node(cg, parent, id) == 0;
    if (good)
      good = cgio_create_link(cg, parent, name.c_str(), file.c_str(), target.c_str(), &id) == 0;
  };
  const std::string sol = numbered(layout::sol_prefix, n);
  link(zone, sol, set_rel, zone_path + "/" + sol);
  if (st.set_has_grid.back()) {
    const std::string g = numbered(layout::grid_prefix, n);
    link(zone, g, set_rel, zone_path + "/" + g);
  }
  if (!st.particle_sets.empty() && st.particle_sets.back() == n) {
    const std::string b = numbered(layout::particle_prefix, n);
    link(root, b, set_rel, "/" + b);
  }
  if (first) {
    link(rbase, layout::base_iter, iter_rel,
         std::string("/") + layout::result_base + "/" + layout::base_iter);
    link(zone, layout::zone_iter, iter_rel, zone_path + "/" + layout::zone_iter);
    link(cbase, layout::base_iter, iter_rel,
         std::string("/") + layout::case_base + "/" + layout::base_iter);
  }
  if (cg >= 0 && cgio_close_file(cg) != 0) good = false;
  if (good) good = replace_project(tmp);
  if (!good) {
    const int err = errno;
    std::remove(tmp.c_str());
    return fail("cannot publish result set " + std::to_string(n) + " in " + st.path + ": " +
                write_reason(err));
  }
  if (!first) {
    if (std::string e = write_iter_file(); !e.empty()) return fail(e);
  }
  return ok();
}

// Gives up the final file built alongside (the close then resolves links).
// After a failed write into it the file is abandoned rather than closed.
void drop_whole(bool abandon = false) {
  if (st.acc_fn >= 0 && !abandon) cg_close(st.acc_fn);
  if (st.acc_fn >= 0 || st.acc_ok) std::remove(whole_file().c_str());
  st.acc_fn = -1;
  st.acc_ok = false;
}

// Writes one set's coordinates, particles and end marks into the set file or
// the final file (the same calls for both).
bool write_set_grid(int fn, int B, int Z, const double* x, const double* y, const double* z) {
  int G = 0;
  cgsize_t dims[3] = {st.rnx, st.rny, st.rnz};
  return cg_grid_write(fn, B, Z, numbered(layout::grid_prefix, st.set_no).c_str(), &G) == CG_OK &&
         cg_goto(fn, B, "Zone_t", Z, "GridCoordinates_t", G, "end") == CG_OK &&
         cg_array_write("CoordinateX", CGNS_ENUMV(RealDouble), 3, dims, x) == CG_OK &&
         cg_array_write("CoordinateY", CGNS_ENUMV(RealDouble), 3, dims, y) == CG_OK &&
         cg_array_write("CoordinateZ", CGNS_ENUMV(RealDouble), 3, dims, z) == CG_OK;
}

// The count changes from set to set, so each set's particles get a base of
// their own: points (one-node cells) valid at the set's time. Returns the
// base, 0 on failure.
int write_set_particles(int fn, std::int32_t n, const double* x, const double* y,
                        const double* z) {
  int B = 0, Z = 0, C = 0, S = 0;
  cgsize_t size[3] = {n, n, 0};
  std::vector<cgsize_t> conn(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k) conn[static_cast<std::size_t>(k)] = k + 1;
  if (cg_base_write(fn, numbered(layout::particle_prefix, st.set_no).c_str(), 1, 3, &B) ||
      cg_simulation_type_write(fn, B, CGNS_ENUMV(TimeAccurate)) ||
      cg_zone_write(fn, B, layout::particle_zone, size, CGNS_ENUMV(Unstructured), &Z) ||
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateX", x, &C) ||
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateY", y, &C) ||
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateZ", z, &C) ||
      cg_section_write(fn, B, Z, "Points", CGNS_ENUMV(NODE), 1, n, 0, conn.data(), &S))
    return 0;
  return B;
}

// The set's time stays with its solution too, so the series can be rebuilt
// from the set files alone; a particle base gets its one-step time.
bool write_set_end(int fn, int B, int Z, int sol, int pbase, double t) {
  bool good = cg_goto(fn, B, "Zone_t", Z, "FlowSolution_t", sol, "end") == CG_OK &&
              cg_descriptor_write(layout::time_descriptor, real_text(t).c_str()) == CG_OK;
  if (good && pbase != 0) {
    cgsize_t one = 1;
    good = cg_biter_write(fn, pbase, layout::base_iter, 1) == CG_OK &&
           cg_goto(fn, pbase, "BaseIterativeData_t", 1, "end") == CG_OK &&
           cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &one, &t) == CG_OK;
  }
  return good;
}

// Finishes the final file built alongside: the step list, a check that it
// opens, then a rename over the project file.
bool finish_whole() {
  if (st.acc_fn < 0 || !st.acc_ok) return false;
  bool good = st.times.empty() || write_iterative_data(st.acc_fn, st.acc_B, st.acc_Z, st.acc_CB);
  good = cg_close(st.acc_fn) == CG_OK && good;
  st.acc_fn = -1;
  const std::string f = whole_file();
  int fn = -1;
  if (good) good = cg_open(f.c_str(), CG_MODE_READ, &fn) == CG_OK;
  if (good) cg_close(fn);
  if (good) good = replace_project(f);
  if (!good) {
    std::remove(f.c_str());
    st.acc_ok = false;
    return false;
  }
  remove_results_dir();
  return true;
}

// Copies the project file with every link resolved into one self-contained
// file and puts it in place; the results folder is then no longer needed.
bool consolidate() {
  const std::string tmp = tmp_name(st.path);
  std::remove(tmp.c_str());
  // The copy holds the project file and every result file it links.
  std::uint64_t bytes = file_bytes(st.path);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(results_dir(), ec))
    if (e.path().filename() != "whole.cgn") bytes += file_bytes(e.path().string());
  if (!no_room(tmp, bytes).empty()) return false;
  int in = -1, out = -1;
  bool good = false;
  if (cgio_open_file(st.path.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &in) == 0) {
    if (cgio_open_file(tmp.c_str(), CGIO_MODE_WRITE, CGIO_FILE_HDF5, &out) == 0) {
      good = cgio_copy_file(in, out, 1) == 0;
      good = cgio_close_file(out) == 0 && good;
    }
    cgio_close_file(in);
  }
  if (good) {
    // Check the copy before it replaces the linked version.
    int fn = -1;
    good = cg_open(tmp.c_str(), CG_MODE_READ, &fn) == CG_OK;
    if (good) cg_close(fn);
  }
  if (good) good = replace_project(tmp);
  if (!good) {
    std::remove(tmp.c_str());
    return false;
  }
  remove_results_dir();
  return true;
}

// When the library refuses a file as a whole, looks for an attribute or a
// coordinate of the case whose length does not fit the grid (the commonest
// damage of a hand-edited file) and names it with both lengths.
std::string wrong_length(const std::string& p) {
  int cg = -1;
  if (cgio_open_file(p.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &cg) != 0) return {};
  std::string found;
  double root = 0, cbase = 0, zone = 0;
  char type[CGIO_MAX_DATATYPE_LENGTH + 1] = {};
  int ndim = 0;
  cgsize_t dims[CGIO_MAX_DIMENSIONS] = {};
  long long nx = 0, ny = 0;
  if (cgio_get_root_id(cg, &root) == 0 &&
      cgio_get_node_id(cg, root, layout::case_base, &cbase) == 0 &&
      cgio_get_node_id(cg, cbase, layout::grid_zone, &zone) == 0 &&
      cgio_get_data_type(cg, zone, type) == 0 && cgio_get_dimensions(cg, zone, &ndim, dims) == 0 &&
      ndim == 2 && dims[0] == 2 && dims[1] == 3) {
    if (std::string(type) == "I4") {
      std::int32_t z[6] = {};
      if (cgio_read_all_data_type(cg, zone, "I4", z) == 0) nx = z[0], ny = z[1];
    } else if (std::string(type) == "I8") {
      std::int64_t z[6] = {};
      if (cgio_read_all_data_type(cg, zone, "I8", z) == 0) nx = z[0], ny = z[1];
    }
  }
  const struct {
    const char* node;
    const char* what;
    long long want;
    const char* per;
  } groups[] = {{"GridCoordinates", "coordinate", nx * ny, "node"},
                {layout::node_data, "node attribute", nx * ny, "node"},
                {layout::cell_data, "cell attribute", (nx - 1) * (ny - 1), "cell"}};
  for (const auto& g : groups) {
    double gid = 0;
    int nchild = 0, nret = 0;
    if (nx < 2 || ny < 2 || !found.empty() || cgio_get_node_id(cg, zone, g.node, &gid) != 0 ||
        cgio_number_children(cg, gid, &nchild) != 0 || nchild < 1 || nchild > 100000)
      continue;
    std::vector<double> ids(static_cast<std::size_t>(nchild));
    if (cgio_children_ids(cg, gid, 1, nchild, &nret, ids.data()) != 0) continue;
    for (int k = 0; k < nret && found.empty(); ++k) {
      char name[CGIO_MAX_NAME_LENGTH + 1] = {}, label[CGIO_MAX_LABEL_LENGTH + 1] = {};
      if (cgio_get_name(cg, ids[static_cast<std::size_t>(k)], name) != 0 ||
          cgio_get_label(cg, ids[static_cast<std::size_t>(k)], label) != 0 ||
          std::string(label) != "DataArray_t" ||
          cgio_get_dimensions(cg, ids[static_cast<std::size_t>(k)], &ndim, dims) != 0)
        continue;
      long double have = ndim > 0 ? 1 : 0;
      for (int d = 0; d < ndim; ++d) have *= static_cast<long double>(dims[d]);
      if (have != static_cast<long double>(g.want))
        found = std::string(g.what) + " \"" + name + "\" has " +
                std::to_string(static_cast<long long>(have)) + " values; the " +
                std::to_string(nx) + " by " + std::to_string(ny) + " grid needs " +
                std::to_string(g.want) + " (one per " + g.per + ")";
    }
  }
  cgio_close_file(cg);
  return found;
}

// Reads the case of the project file at `p`; `earlier` tells whether it
// holds results of a run. A project file whose run was killed refers to the
// result files beside it; when those are gone the file no longer opens as a
// whole, so its case is then read from a copy without the results.
std::string read_case(const std::string& p, CaseDescription& cas, bool& earlier,
                      bool* lost = nullptr) {
  int fn = -1;
  if (cg_open(p.c_str(), CG_MODE_READ, &fn) == CG_OK) {
    std::string err = read_case_nodes(fn, cas);
    earlier = has_results(fn);
    cg_close(fn);
    return err;
  }
  const std::string first = cg_get_error();
  const std::string tmp = tmp_name(p) + "-case";
  int in = -1, out = -1;
  bool copied = false, linked = false;
  // Only a file with results can have lost them; any other file that does
  // not open is damaged, and a copy would not help.
  if (cgio_open_file(p.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &in) == 0) {
    double root = 0.0;
    int nchild = 0, nret = 0;
    if (cgio_get_root_id(in, &root) == 0 && cgio_number_children(in, root, &nchild) == 0 &&
        nchild > 0 && nchild < 100000) {
      std::vector<char> names(static_cast<std::size_t>(nchild) * 33, '\0');
      if (cgio_children_names(in, root, 1, nchild, 33, &nret, names.data()) == 0)
        for (int k = 0; k < nret && k < nchild; ++k) {
          const std::string n(&names[static_cast<std::size_t>(k) * 33], 0,
                              ::strnlen(&names[static_cast<std::size_t>(k) * 33], 33));
          linked = linked || n == layout::result_base || n.rfind(layout::particle_prefix, 0) == 0;
        }
    }
    cgio_close_file(in);
  }
  if (linked && cgio_open_file(p.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &in) == 0) {
    if (cgio_open_file(tmp.c_str(), CGIO_MODE_WRITE, CGIO_FILE_HDF5, &out) == 0) {
      copied = cgio_copy_file(in, out, 0) == 0;
      copied = cgio_close_file(out) == 0 && copied;
    }
    cgio_close_file(in);
  }
  if (copied && cgio_open_file(tmp.c_str(), CGIO_MODE_MODIFY, CGIO_FILE_NONE, &out) == 0) {
    double root = 0.0, id = 0.0, cbase = 0.0;
    int nchild = 0, nret = 0;
    cgio_get_root_id(out, &root);
    cgio_number_children(out, root, &nchild);
    std::vector<char> names(static_cast<std::size_t>(std::max(nchild, 1)) * 33, '\0');
    cgio_children_names(out, root, 1, nchild, 33, &nret, names.data());
    for (int k = 0; k < nret; ++k) {
      const std::string n(&names[static_cast<std::size_t>(k) * 33]);
      if ((n == layout::result_base || n.rfind(layout::particle_prefix, 0) == 0) &&
          cgio_get_node_id(out, root, n.c_str(), &id) == 0)
        cgio_delete_node(out, root, id);
    }
    if (cgio_get_node_id(out, root, layout::case_base, &cbase) == 0 &&
        cgio_get_node_id(out, cbase, layout::base_iter, &id) == 0)
      cgio_delete_node(out, cbase, id);
    cgio_close_file(out);
    if (cg_open(tmp.c_str(), CG_MODE_READ, &fn) == CG_OK) {
      std::string err = read_case_nodes(fn, cas);
      cg_close(fn);
      std::remove(tmp.c_str());
      earlier = true;
      if (lost) *lost = true;
      return err;
    }
  }
  std::remove(tmp.c_str());
  if (std::string e = wrong_length(p); !e.empty()) return e;
  return "cannot open: " + first;
}

// Reads the case in a child process first: damage in a file can crash the
// HDF5 library itself, and a crash there must become a message, not the end
// of the solver. The child reads exactly what the open reads and reports by
// its exit status; a child that crashes, or takes longer than a minute,
// marks the file unreadable. Returns false then.
bool probe_case(const std::string& p) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return true;  // no child: read in this process as before
  if (pid == 0) {
    // The child's copy of the lock's descriptor goes (the lock stays with
    // the parent's): a child that outlives a killed parent must not keep
    // the project locked.
    if (g_lock_fd >= 0) ::close(g_lock_fd);
    ::alarm(60);
    // The library's own reports of the damage, or of its crash, are not
    // the user's business: the parent reports the file.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    int ftype = 0;
    if (cg_is_cgns(p.c_str(), &ftype) != CG_OK) ::_exit(3);
    CaseDescription cas;
    bool earlier = false;
    std::string err = read_case(p, cas, earlier);
    if (err.empty()) err = check_case(cas);
    ::_exit(err.empty() ? 0 : 4);
  }
  int ws = 0;
  while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  // The child's copy of a file whose links are gone, when it died with it.
  std::remove((p + ".tmp" + std::to_string(static_cast<long>(pid)) + "-case").c_str());
  return WIFEXITED(ws) && (WEXITSTATUS(ws) == 0 || WEXITSTATUS(ws) == 3 || WEXITSTATUS(ws) == 4);
}

void close_hook() {
  if (st.open) {
    std::int32_t s = 0;
    CG_KOVA_CLOSE_F2C(st.fid, s);
    if (s != 0) print_line(g_error);
  }
}

const ConditionValue* condition(const char* key, std::int64_t key_len) {
  const auto it = st.conditions.find(arg_text(key, key_len));
  return it == st.conditions.end() ? nullptr : it->second;
}

template <class T>
const std::vector<T>* case_field(const std::vector<std::pair<std::string, std::vector<T>>>& list,
                                 const std::string& name) {
  for (const auto& [n, v] : list)
    if (n == name) return &v;
  return nullptr;
}

const std::vector<double>* table_column(const std::string& table, const std::string& column) {
  for (const auto& t : st.cas.tables)
    if (t.name == table) {
      if (column.empty()) return t.columns.empty() ? nullptr : &t.columns.front().second;
      for (const auto& [n, v] : t.columns)
        if (n == column) return &v;
    }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

void CG_KOVA_OPEN_F2C(const char* path, std::int32_t mode, std::int32_t& fid,
                      std::int32_t& status, std::int64_t path_len) {
  const std::string p = arg_text(path, path_len);
  if (st.open) {
    status = fail("a project file is already open");
    return;
  }
  if (mode != 1 && mode != 2) {
    status = fail("unknown open mode");
    return;
  }
  struct stat sb;
  if (p.empty() || ::stat(p.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
    const std::string why = p.empty()               ? "no name given"
                            : ::stat(p.c_str(), &sb) != 0 ? std::strerror(errno)
                                                          : "not a regular file";
    status = fail("no such project file: " + p + ": " + why);
    return;
  }
  // A run holds the project file for its whole life; a second run (or a
  // pack) of the same project stops here, before it has read or changed
  // anything. Then, still before anything changes, the file and the
  // folders the run writes (beside the file: its new versions; the results
  // folder) must be writable.
  if (mode == 2) {
    int fd = -1, err = 0;
    const LockResult lr = lock_project(p, fd, err);
    if (lr == LockResult::in_use) {
      status = fail("the project file is in use by another process: " + p);
      return;
    }
    if (lr == LockResult::failed) {
      status = fail("cannot write " + p + ": " + std::strerror(err));
      return;
    }
    release_lock();
    g_lock_fd = fd;
    std::string real = p;
    if (char* r = ::realpath(p.c_str(), nullptr)) {
      real = r;
      std::free(r);
    }
    const auto slash = real.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : real.substr(0, slash);
    std::error_code ec;
    for (const std::string& d : {dir, real + ".results"}) {
      if (d != dir && !std::filesystem::exists(d, ec)) continue;
      if (::access(d.c_str(), W_OK | X_OK) != 0) {
        const int e = errno;
        release_lock();
        status = fail("cannot write in the folder " + d + ": " + std::strerror(e));
        return;
      }
    }
  }
  // Let viewers read the file while a run is on.
  setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
  H5dont_atexit();  // see its declaration; no effect once HDF5 has started
  if (!probe_case(p)) {
    release_lock();
    status = fail("not a readable project file: " + p);
    return;
  }
  int ftype = 0;
  if (cg_is_cgns(p.c_str(), &ftype) != CG_OK) {
    release_lock();
    status = fail("not a CGNS file: " + p);
    return;
  }
  State s;
  bool earlier = false, lost = false;
  std::string err = read_case(p, s.cas, earlier, &lost);
  if (err.empty()) err = check_case(s.cas);
  if (!err.empty()) {
    release_lock();
    status = fail("not a readable project file: " + p + ": " + err);
    return;
  }
  s.open = true;
  s.fid = g_next_fid++;
  // New versions replace the file itself, not a symbolic link to it.
  s.given = p;
  s.path = p;
  if (char* real = ::realpath(p.c_str(), nullptr)) {
    s.path = real;
    std::free(real);
  }
  s.perms = sb.st_mode & 07777;
  const auto slash = s.path.find_last_of('/');
  s.base = slash == std::string::npos ? s.path : s.path.substr(slash + 1);
  s.mode = mode;
  s.earlier = earlier;
  st = std::move(s);
  for (const auto& [k, v] : st.cas.conditions) st.conditions[k] = &v;
  if (mode == 2) {
    // A stale stop request of an earlier run goes, and so do temporaries
    // of ended processes. Its results stay until this run's first result
    // set is complete and replaces them (two runs never mix), so a run that
    // stops during start-up or in its first set loses nothing. Results whose files are
    // gone are lost already: the project file is rewritten from its case
    // at once, so that it opens again as a whole.
    std::remove((st.given + ".cancel").c_str());
    remove_stale_temporaries();
    if (lost && publish() != 0) {
      const std::string e = g_error;
      st = State{};
      release_lock();
      status = fail("cannot clear the earlier results: " + e);
      return;
    }
  }
  g_signal = 0;
  g_signal_ns.store(0);
  install_handlers();
  set_close_hook(&close_hook);
  fid = st.fid;
  status = ok();
}

void KOVA_INITOPTION_F2C(std::int32_t option, std::int32_t& status) {
  if (option != 1) {
    status = fail("unknown option");
    return;
  }
  install_handlers();
  status = ok();
}

void CG_KOVA_CLOSE_F2C(std::int32_t fid, std::int32_t& status) {
  if (!is_open(fid)) {
    status = fail("project file not open");
    return;
  }
  // A result set still open was never completed: it is dropped (a set
  // whose write failed is already closed or abandoned).
  if (st.in_set) {
    if (!st.set_failed) cg_close(st.set_fn);
    std::remove(tmp_name(set_file(st.set_no)).c_str());
    drop_whole();
  }
  bool good = true;
  if (st.mode == 2 && st.grid3d && !finish_whole()) {
    drop_whole();
    good = consolidate();
  }
  // No set of this run was completed: the earlier results stay as they
  // were, and what this run began beside them goes.
  if (st.mode == 2 && !st.grid3d) {
    drop_whole();
    std::remove(tmp_name(grid_file()).c_str());
    std::error_code ec;
    std::filesystem::remove(results_dir(), ec);  // only when empty
  }
  const std::string given = st.given;
  st = State{};
  release_lock();
  set_close_hook(nullptr);
  restore_handlers();
  // When the links could not be resolved the linked version stays, complete.
  status = good ? ok()
                : fail(given + ": the results could not be copied into it; they stay in " +
                       given + ".results beside it (fluvia-case --pack " + given +
                       " copies them in later)");
}

// ---------------------------------------------------------------------------
// Calculation conditions
// ---------------------------------------------------------------------------

void CG_KOVA_READ_INTEGER_F2C(std::int32_t fid, const char* key, std::int32_t& value,
                              std::int32_t& status, std::int64_t key_len) {
  if (!is_open(fid)) {
    status = fail("project file not open");
    return;
  }
  const ConditionValue* c = condition(key, key_len);
  if (c == nullptr || c->kind != ConditionValue::Kind::Integer) {
    status = fail("no integer condition " + arg_text(key, key_len));
    return;
  }
  value = c->i;
  status = ok();
}

void CG_KOVA_READ_REAL_F2C(std::int32_t fid, const char* key, double& value, std::int32_t& status,
                           std::int64_t key_len) {
  if (!is_open(fid)) {
    status = fail("project file not open");
    return;
  }
  const ConditionValue* c = condition(key, key_len);
  if (c == nullptr || c->kind == ConditionValue::Kind::Text) {
    status = fail("no real condition " + arg_text(key, key_len));
    return;
  }
  // An integer stored for a real key converts exactly.
  value = c->kind == ConditionValue::Kind::Real ? c->r : static_cast<double>(c->i);
  status = ok();
}

void CG_KOVA_READ_STRING_F2C(std::int32_t fid, const char* key, char* value, std::int32_t& status,
                             std::int64_t key_len, std::int64_t value_len) {
  if (!is_open(fid)) {
    status = fail("project file not open");
    return;
  }
  const ConditionValue* c = condition(key, key_len);
  if (c == nullptr || c->kind != ConditionValue::Kind::Text) {
    status = fail("no text condition " + arg_text(key, key_len));
    return;
  }
  const std::string s = arg_text(c->s.data(), static_cast<std::int64_t>(c->s.size()));
  if (value == nullptr || value_len < 0 || static_cast<std::int64_t>(s.size()) > value_len) {
    // Never hand back a cut text (a cut path would name another file).
    status = fail("condition " + arg_text(key, key_len) + " is longer than " +
                  std::to_string(value_len) + " characters");
    return;
  }
  std::memcpy(value, s.data(), s.size());
  std::memset(value + s.size(), ' ', static_cast<std::size_t>(value_len) - s.size());
  status = ok();
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

void CG_KOVA_READ_FUNCTIONALSIZE_F2C(std::int32_t fid, const char* name, std::int32_t& n,
                                     std::int32_t& status, std::int64_t name_len) {
  const std::vector<double>* col = is_open(fid) ? table_column(arg_text(name, name_len), "")
                                                : nullptr;
  if (col == nullptr) {
    status = fail("no table " + arg_text(name, name_len));
    return;
  }
  n = static_cast<std::int32_t>(col->size());
  status = ok();
}

void CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(std::int32_t fid, const char* name, const char* column,
                                         double* values, std::int32_t& status,
                                         std::int64_t name_len, std::int64_t column_len) {
  const std::string c = arg_text(column, column_len);
  const std::vector<double>* col =
      is_open(fid) && !c.empty() ? table_column(arg_text(name, name_len), c) : nullptr;
  if (col == nullptr || values == nullptr) {
    status = fail("no column " + c + " in table " + arg_text(name, name_len));
    return;
  }
  std::memcpy(values, col->data(), col->size() * sizeof(double));
  status = ok();
}

// ---------------------------------------------------------------------------
// Two-dimensional grid and attributes
// ---------------------------------------------------------------------------

void CG_KOVA_READ_GRID2D_STR_SIZE_F2C(std::int32_t fid, std::int32_t& nx, std::int32_t& ny,
                                      std::int32_t& status) {
  if (!is_open(fid)) {
    status = fail("project file not open");
    return;
  }
  nx = st.cas.nx;
  ny = st.cas.ny;
  status = ok();
}

void CG_KOVA_READ_GRID2D_COORDS_F2C(std::int32_t fid, double* x, double* y,
                                    std::int32_t& status) {
  if (!is_open(fid) || x == nullptr || y == nullptr) {
    status = fail("project file not open");
    return;
  }
  std::memcpy(x, st.cas.x.data(), st.cas.x.size() * sizeof(double));
  std::memcpy(y, st.cas.y.data(), st.cas.y.size() * sizeof(double));
  status = ok();
}

void CG_KOVA_READ_GRID_REAL_NODE_F2C(std::int32_t fid, const char* name, double* values,
                                     std::int32_t& status, std::int64_t name_len) {
  const std::string n = arg_text(name, name_len);
  const auto* v = is_open(fid) ? case_field(st.cas.node_reals, n) : nullptr;
  if (v == nullptr || values == nullptr) {
    status = fail("no node attribute \"" + n + "\"");
    return;
  }
  std::memcpy(values, v->data(), v->size() * sizeof(double));
  status = ok();
}

void CG_KOVA_READ_GRID_INTEGER_CELL_F2C(std::int32_t fid, const char* name, std::int32_t* values,
                                        std::int32_t& status, std::int64_t name_len) {
  const std::string n = arg_text(name, name_len);
  const auto* v = is_open(fid) ? case_field(st.cas.cell_integers, n) : nullptr;
  if (v == nullptr || values == nullptr) {
    status = fail("no integer cell attribute \"" + n + "\"");
    return;
  }
  std::memcpy(values, v->data(), v->size() * sizeof(std::int32_t));
  status = ok();
}

void CG_KOVA_READ_GRID_REAL_CELL_F2C(std::int32_t fid, const char* name, double* values,
                                     std::int32_t& status, std::int64_t name_len) {
  const std::string n = arg_text(name, name_len);
  if (!is_open(fid) || values == nullptr) {
    status = fail("project file not open");
    return;
  }
  if (const auto* v = case_field(st.cas.cell_reals, n)) {
    std::memcpy(values, v->data(), v->size() * sizeof(double));
  } else if (const auto* iv = case_field(st.cas.cell_integers, n)) {
    for (std::size_t k = 0; k < iv->size(); ++k) values[k] = (*iv)[k];
  } else {
    status = fail("no cell attribute \"" + n + "\"");
    return;
  }
  status = ok();
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

void CG_KOVA_WRITE_GRID3D_COORDS_F2C(std::int32_t fid, std::int32_t nx, std::int32_t ny,
                                     std::int32_t nz, const double* x, const double* y,
                                     const double* z, std::int32_t& status) {
  if (!can_write(fid)) {
    status = fail("project file not open for a run");
    return;
  }
  if (nx < 2 || ny < 2 || nz < 2 || !x || !y || !z) {
    status = fail("the three-dimensional grid needs at least 2 nodes in every direction");
    return;
  }
  if (st.in_set || !st.times.empty() || st.grid3d) {
    status = fail("the three-dimensional grid comes before the result sets");
    return;
  }
  // Kept until the first result set, which writes it beside the earlier
  // results; they stay until that set is complete.
  const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) *
                        static_cast<std::size_t>(nz);
  st.gx.assign(x, x + n);
  st.gy.assign(y, y + n);
  st.gz.assign(z, z + n);
  st.rnx = nx;
  st.rny = ny;
  st.rnz = nz;
  st.grid_pending = true;
  status = ok();
}

namespace {

// The first result set of a run: the three-dimensional grid goes into its
// file, under a temporary name, and the final file built alongside starts.
// The earlier run's results stay, listed in the project file, until this
// set is complete (take_over_results).
std::int32_t start_results() {
  std::error_code ec;
  std::filesystem::create_directories(results_dir(), ec);
  if (ec) return fail("cannot write " + results_dir() + ": " + ec.message());
  const std::string f = grid_file(), tmp = tmp_name(f);
  const std::uint64_t grid_bytes = 3 * 8 * static_cast<std::uint64_t>(st.rnx) * st.rny * st.rnz;
  int fn = -1, B = 0, Z = 0, C = 0;
  cgsize_t size[9] = {st.rnx, st.rny, st.rnz, st.rnx - 1, st.rny - 1, st.rnz - 1, 0, 0, 0};
  if (st.grid_written) return ok();  // an earlier attempt at the first set wrote it
  if (std::string e = no_room(tmp, grid_bytes, f); !e.empty()) return fail("cannot write " + e);
  if (std::string e = open_new(tmp, fn); !e.empty()) return fail(e);
  errno = 0;
  const bool good =
      cg_base_write(fn, layout::result_base, 3, 3, &B) == CG_OK &&
      cg_zone_write(fn, B, layout::result_zone, size, CGNS_ENUMV(Structured), &Z) == CG_OK &&
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateX", st.gx.data(), &C) == CG_OK &&
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateY", st.gy.data(), &C) == CG_OK &&
      cg_coord_write(fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateZ", st.gz.data(), &C) == CG_OK;
  const int err = errno;
  const std::string e = cg_get_error();
  // A file whose write failed is abandoned, not closed (see H5dont_atexit).
  if (!good || cg_close(fn) != CG_OK) {
    std::remove(tmp.c_str());
    return fail("cannot write " + f + ": " + (good ? e : write_reason(err)));
  }
  st.grid_written = true;
  // The final file needs the room of the case and the grid again; without
  // it the close resolves the links instead. One left by a killed run is
  // not part of its results.
  const std::string w = whole_file();
  std::remove(w.c_str());
  int afn = -1;
  if (no_room(w, file_bytes(st.path) + grid_bytes).empty() &&
      cg_open(w.c_str(), CG_MODE_WRITE, &afn) == CG_OK) {
    st.acc_fn = afn;
    st.acc_ok =
        write_case_nodes(afn, st.cas, &st.acc_CB).empty() &&
        cg_base_write(afn, layout::result_base, 3, 3, &st.acc_B) == CG_OK &&
        cg_simulation_type_write(afn, st.acc_B, CGNS_ENUMV(TimeAccurate)) == CG_OK &&
        cg_zone_write(afn, st.acc_B, layout::result_zone, size, CGNS_ENUMV(Structured),
                      &st.acc_Z) == CG_OK &&
        cg_coord_write(afn, st.acc_B, st.acc_Z, CGNS_ENUMV(RealDouble), "CoordinateX",
                       st.gx.data(), &C) == CG_OK &&
        cg_coord_write(afn, st.acc_B, st.acc_Z, CGNS_ENUMV(RealDouble), "CoordinateY",
                       st.gy.data(), &C) == CG_OK &&
        cg_coord_write(afn, st.acc_B, st.acc_Z, CGNS_ENUMV(RealDouble), "CoordinateZ",
                       st.gz.data(), &C) == CG_OK;
    if (!st.acc_ok) drop_whole(true);
  }
  std::vector<double>().swap(st.gx);
  std::vector<double>().swap(st.gy);
  std::vector<double>().swap(st.gz);
  return ok();
}

// The first result set of the run is complete (its file written under its
// temporary name): the earlier results make way. The project file first
// drops them (a version with the case alone), then their files go, then
// this run's grid takes its name and a version linking it replaces the
// project file. A kill at any point leaves a project file whose listed
// sets are all there: the earlier ones until the first version, none of
// the earlier ones after it.
std::int32_t take_over_results() {
  if (st.earlier) {
    if (const std::int32_t s = publish(); s != 0) return s;
    st.earlier = false;
  }
  remove_results_dir(true);
  std::error_code ec;
  std::filesystem::create_directories(results_dir(), ec);
  const std::string f = grid_file(), tmp = tmp_name(f);
  if (std::rename(tmp.c_str(), f.c_str()) != 0)
    return fail("cannot write " + f + ": " + std::strerror(errno));
  st.grid3d = true;
  st.grid_pending = false;
  st.grid_written = false;
  return publish();
}

// Gives up the result set being written after a failed write: its file is
// closed when the failure was found before HDF5 wrote anything (`abandon`
// false), abandoned otherwise, and its temporary file is removed. Every
// later write into the set and its end report the same failure.
std::int32_t fail_set(const std::string& why, bool abandon) {
  if (!st.set_failed) {
    if (!abandon) cg_close(st.set_fn);
    std::remove(tmp_name(set_file(st.set_no)).c_str());
    st.set_failed = true;
    st.set_error = why;
    drop_whole();  // it holds a part of a solution that no step will list
  }
  return fail(st.set_error);
}

// Room for a write of `bytes` into the set file; the final file built
// alongside goes first when that makes the room.
std::string set_room(std::uint64_t bytes) {
  const std::string tmp = tmp_name(set_file(st.set_no)), shown = set_file(st.set_no);
  std::string e = no_room(tmp, bytes, shown);
  if (!e.empty() && st.acc_fn >= 0) {
    drop_whole();
    e = no_room(tmp, bytes, shown);
  }
  return e;
}

// Room for the same write into the final file; it is given up otherwise.
bool whole_room(std::uint64_t bytes) {
  if (st.acc_ok && !no_room(whole_file(), bytes).empty()) drop_whole();
  return st.acc_ok;
}

bool set_usable(std::int32_t fid, std::int32_t& status) {
  if (!can_write(fid) || !st.in_set) {
    status = fail("no open result set");
    return false;
  }
  if (st.set_failed) {
    status = fail(st.set_error);
    return false;
  }
  return true;
}

}  // namespace

void CG_KOVA_WRITE_SOL_START_F2C(std::int32_t fid, std::int32_t& status) {
  if (!can_write(fid) || !(st.grid3d || st.grid_pending)) {
    status = fail("no result grid to write a result set on");
    return;
  }
  if (st.in_set) {
    status = fail("a result set is already open");
    return;
  }
  if (st.grid_pending && (status = start_results()) != 0) return;
  const int n = st.set_numbers.empty() ? 1 : st.set_numbers.back() + 1;
  const std::string tmp = tmp_name(set_file(n));
  std::remove(tmp.c_str());
  if (std::string e = no_room(tmp, 0, set_file(n)); !e.empty()) {
    status = fail("cannot write " + e);
    return;
  }
  int fn = -1, B = 0, Z = 0, S = 0;
  cgsize_t size[9] = {st.rnx, st.rny, st.rnz, st.rnx - 1, st.rny - 1, st.rnz - 1, 0, 0, 0};
  if (std::string e = open_new(tmp, fn); !e.empty()) {
    status = fail(e);
    return;
  }
  errno = 0;
  if (cg_base_write(fn, layout::result_base, 3, 3, &B) ||
      cg_zone_write(fn, B, layout::result_zone, size, CGNS_ENUMV(Structured), &Z) ||
      cg_sol_write(fn, B, Z, numbered(layout::sol_prefix, n).c_str(), CGNS_ENUMV(Vertex), &S)) {
    status = fail("cannot write " + set_file(n) + ": " + write_reason(errno));
    std::remove(tmp.c_str());  // abandoned, not closed
    return;
  }
  st.in_set = true;
  st.set_failed = false;
  st.set_error.clear();
  st.set_fn = fn;
  st.set_no = n;
  st.set_sol = S;
  st.acc_pbase = 0;
  if (st.acc_ok &&
      cg_sol_write(st.acc_fn, st.acc_B, st.acc_Z, numbered(layout::sol_prefix, n).c_str(),
                   CGNS_ENUMV(Vertex), &st.acc_sol) != CG_OK)
    drop_whole(true);
  st.set_has_time = false;
  st.set_time = 0.0;
  st.set_grid = false;
  st.set_iter.clear();
  st.set_pbase = 0;
  status = ok();
}

void CG_KOVA_WRITE_SOL_TIME_F2C(std::int32_t fid, double t, std::int32_t& status) {
  if (!set_usable(fid, status)) return;
  st.set_has_time = true;
  st.set_time = t;
  status = ok();
}

void CG_KOVA_WRITE_SOL_GRID3D_COORDS_F2C(std::int32_t fid, const double* x, const double* y,
                                         const double* z, std::int32_t& status) {
  if (!set_usable(fid, status)) return;
  if (!x || !y || !z || st.set_grid) {
    status = fail(st.set_grid ? "coordinates already written in this set" : "no coordinates");
    return;
  }
  const std::uint64_t bytes = 3 * 8 * static_cast<std::uint64_t>(st.rnx) * st.rny * st.rnz;
  if (std::string e = set_room(bytes); !e.empty()) {
    status = fail_set("cannot write " + e, false);
    return;
  }
  errno = 0;
  if (!write_set_grid(st.set_fn, 1, 1, x, y, z)) {
    status = fail_set("cannot write " + set_file(st.set_no) + ": " + write_reason(errno), true);
    return;
  }
  st.set_grid = true;
  if (whole_room(bytes) && !write_set_grid(st.acc_fn, st.acc_B, st.acc_Z, x, y, z))
    drop_whole(true);
  status = ok();
}

void CG_KOVA_WRITE_SOL_NODE_REAL_F2C(std::int32_t fid, const char* name, const double* values,
                                     std::int32_t& status, std::int64_t name_len) {
  if (!set_usable(fid, status)) return;
  const std::string n = arg_text(name, name_len);
  if (!valid_name(n) || values == nullptr) {
    status = fail("bad field name \"" + n + "\"");
    return;
  }
  const std::uint64_t bytes = 8 * static_cast<std::uint64_t>(st.rnx) * st.rny * st.rnz;
  if (std::string e = set_room(bytes); !e.empty()) {
    status = fail_set("cannot write " + e, false);
    return;
  }
  int F = 0;
  errno = 0;
  if (cg_field_write(st.set_fn, 1, 1, st.set_sol, CGNS_ENUMV(RealDouble), n.c_str(), values,
                     &F)) {
    const int err = errno;
    status = fail_set("cannot write " + set_file(st.set_no) + ": " + write_reason(err), true);
    return;
  }
  if (whole_room(bytes) && cg_field_write(st.acc_fn, st.acc_B, st.acc_Z, st.acc_sol,
                                          CGNS_ENUMV(RealDouble), n.c_str(), values, &F) != CG_OK)
    drop_whole(true);
  status = ok();
}

void CG_KOVA_WRITE_SOL_BASEITERATIVE_REAL_F2C(std::int32_t fid, const char* name, double value,
                                              std::int32_t& status, std::int64_t name_len) {
  if (!set_usable(fid, status)) return;
  const std::string n = arg_text(name, name_len);
  if (!valid_name(n) || n == layout::time_values || n == "NumberOfSteps") {
    status = fail("bad value name \"" + n + "\"");
    return;
  }
  st.set_iter[n] = value;
  status = ok();
}

void CG_KOVA_WRITE_SOL_PARTICLE_POS3D_F2C(std::int32_t fid, std::int32_t n, const double* x,
                                          const double* y, const double* z,
                                          std::int32_t& status) {
  if (!set_usable(fid, status)) return;
  if (n < 0 || (n > 0 && (!x || !y || !z))) {
    status = fail("bad particles");
    return;
  }
  if (st.set_pbase != 0) {
    status = fail("particles already written in this result set");
    return;
  }
  if (n == 0) {  // nothing to show; a zone without cells would upset viewers
    status = ok();
    return;
  }
  const std::uint64_t bytes = 4 * 8 * static_cast<std::uint64_t>(n);
  if (std::string e = set_room(bytes); !e.empty()) {
    status = fail_set("cannot write " + e, false);
    return;
  }
  errno = 0;
  const int B = write_set_particles(st.set_fn, n, x, y, z);
  if (B == 0) {
    status = fail_set("cannot write " + set_file(st.set_no) + ": " + write_reason(errno), true);
    return;
  }
  st.set_pbase = B;
  if (whole_room(bytes) && (st.acc_pbase = write_set_particles(st.acc_fn, n, x, y, z)) == 0)
    drop_whole(true);
  status = ok();
}

void CG_KOVA_WRITE_SOL_END_F2C(std::int32_t fid, std::int32_t& status) {
  if (!can_write(fid) || !st.in_set) {
    status = fail("no open result set");
    return;
  }
  st.in_set = false;
  if (st.set_failed) {  // already closed or abandoned, its file removed
    st.set_failed = false;
    status = fail(st.set_error);
    return;
  }
  const double t = st.set_has_time ? st.set_time : (st.times.empty() ? 0.0 : st.times.back());
  const int fn = st.set_fn;
  const std::string f = set_file(st.set_no), tmp = tmp_name(f);
  // After a failed write the file is abandoned, not closed.
  std::string why = no_room(tmp, 0, f);
  errno = 0;
  if (!why.empty())
    cg_close(fn);
  else if (!write_set_end(fn, 1, 1, st.set_sol, st.set_pbase, t))
    why = f + ": " + write_reason(errno);
  else if (cg_close(fn) != CG_OK)
    why = f + ": " + write_reason(errno);
  if (why.empty() && !st.grid3d && take_over_results() != 0) {
    const std::string e = g_error;
    std::remove(tmp.c_str());
    status = fail(e);
    drop_whole();
    return;
  }
  if (why.empty() && std::rename(tmp.c_str(), f.c_str()) != 0) why = f + ": " + std::strerror(errno);
  if (!why.empty()) {
    std::remove(tmp.c_str());
    status = fail("cannot write " + why);
    drop_whole();  // it holds a solution that no step will list
    return;
  }
  if (st.acc_ok && !write_set_end(st.acc_fn, st.acc_B, st.acc_Z, st.acc_sol, st.acc_pbase, t))
    drop_whole(true);
  // Register the completed set, then publish the new version of the project;
  // a set that could not be published is not registered (the next set would
  // otherwise list a solution the project file does not link).
  const std::size_t before = st.times.size();
  const auto iter_before = st.iter_values;
  const std::size_t particles_before = st.particle_sets.size();
  st.times.push_back(t);
  st.set_numbers.push_back(st.set_no);
  st.set_has_grid.push_back(st.set_grid);
  if (st.set_pbase != 0) st.particle_sets.push_back(st.set_no);
  const double missing = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [name, v] : st.set_iter)
    if (!st.iter_values.count(name)) st.iter_values[name].assign(before, missing);
  for (auto& [name, v] : st.iter_values) {
    const auto it = st.set_iter.find(name);
    v.push_back(it == st.set_iter.end() ? missing : it->second);
  }
  status = publish_set();
  if (status != 0) {
    drop_whole();
    st.times.resize(before);
    st.set_numbers.resize(before);
    st.set_has_grid.resize(before);
    st.particle_sets.resize(particles_before);
    st.iter_values = iter_before;
  }
}

// ---------------------------------------------------------------------------
// Run control
// ---------------------------------------------------------------------------

void CG_KOVA_CHECK_UPDATE_F2C(std::int32_t fid, std::int32_t& status) {
  status = is_open(fid) ? ok() : fail("project file not open");
}

void KOVA_CHECK_CANCEL_F2C(std::int32_t& flag) {
  if (g_signal != 0) {
    flag = 1;
    return;
  }
  flag = (st.open && ::access((st.given + ".cancel").c_str(), F_OK) == 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Control services
// ---------------------------------------------------------------------------

std::string dezedav_last_error() { return g_error; }

std::string dezedav_cancel_path() { return st.open ? st.given + ".cancel" : std::string(); }

int dezedav_result_sets() { return static_cast<int>(st.times.size()); }

std::string dezedav_pack(const std::string& path) {
  if (st.open) return "a project file is open in this process";
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) return std::string("no such project file: ") + std::strerror(errno);
  if (!S_ISREG(sb.st_mode)) return "no such project file: not a regular file";
  // A run of the project (or another pack) holds it: nothing is touched.
  int fd = -1, lerr = 0;
  switch (lock_project(path, fd, lerr)) {
    case LockResult::in_use:
      return "the project file is in use by another process";
    case LockResult::failed:
      return std::string("cannot write the project file: ") + std::strerror(lerr);
    case LockResult::taken:
      break;
  }
  g_lock_fd = fd;
  struct Unlock {
    ~Unlock() { release_lock(); }
  } unlock;
  State s;
  s.path = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    s.path = real;
    std::free(real);
  }
  s.perms = sb.st_mode & 07777;
  std::error_code ec;
  if (!std::filesystem::is_directory(s.path + ".results", ec))
    return "nothing to pack: no folder " + path + ".results";
  int fn = -1;
  if (cg_open(s.path.c_str(), CG_MODE_READ, &fn) != CG_OK)
    return std::string("the project file does not open: ") + cg_get_error();
  cg_close(fn);
  st = std::move(s);
  const bool good = consolidate();
  st = State{};
  return good ? std::string() : "the results could not be copied into the project file";
}

void dezedav_reset() {
  if (st.in_set && !st.set_failed) cg_close(st.set_fn);
  if (st.acc_fn >= 0) cg_close(st.acc_fn);
  st = State{};
  release_lock();
  set_close_hook(nullptr);
  restore_handlers();
  g_signal = 0;
  g_signal_ns.store(0);
  g_error.clear();
}

}  // namespace fluvia
