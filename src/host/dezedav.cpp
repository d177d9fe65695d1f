// The project-file library over CGNS (HDF5 back end): its entry points for
// the open, the close, the reads of the case and the stop request.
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
// version or the new one, each complete. At the close the final file built
// alongside, or else the links resolved into one self-contained file,
// replaces the project file and the folder is removed.
//
// The library's other files:
//   result_sets.cpp    entry points of the results; where each write of a set
//                      goes and what gives way when one fails
//   publish.cpp        the new versions of the project file: at the end of
//                      every set, when earlier results make way, at the close
//   case_probe.cpp     reading the case at the open (in a child process first)
//   project_files.cpp  status and text helpers, the room for a write, the
//                      project file's lock and renames, the results folder
//   project_state.hpp  what the library holds, split by lifetime (the open
//                      project, the run's results, the set being written, the
//                      final file built alongside), and the shared helpers
// The node tree is described in src/host/README.md.
#include "host/dezedav.hpp"

#include <cgnslib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "host/case_nodes.hpp"
#include "host/dezedav_control.hpp"
#include "host/project_state.hpp"

// HDF5 closes every file still open when the process ends. A file whose
// write failed (a full disk, a file size limit) can no longer be closed
// safely: the library crashes inside the close. Such a file is abandoned
// instead, and the clean-up at exit is switched off so that it is not closed
// there either. Every file this library opens is closed by it explicitly.
extern "C" int H5dont_atexit(void);

namespace fluvia {

using namespace host;

namespace host {

OpenProject g_project;
RunResults g_run;
std::optional<SetInProgress> g_set;
WholeFile g_whole;

void forget_project() {
  g_project = OpenProject{};
  g_run = RunResults{};
  g_set.reset();
  g_whole = WholeFile{};
}

}  // namespace host

namespace {

std::int32_t g_next_fid = 1;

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

void close_hook() {
  if (g_project.open) {
    std::int32_t s = 0;
    CG_KOVA_CLOSE_F2C(g_project.fid, s);
    if (s != 0) print_line(g_error);
  }
}

const ConditionValue* condition(const char* key, std::int64_t key_len) {
  const auto it = g_project.conditions.find(arg_text(key, key_len));
  return it == g_project.conditions.end() ? nullptr : it->second;
}

template <class T>
const std::vector<T>* case_field(const std::vector<std::pair<std::string, std::vector<T>>>& list,
                                 const std::string& name) {
  for (const auto& [n, v] : list)
    if (n == name) return &v;
  return nullptr;
}

const std::vector<double>* table_column(const std::string& table, const std::string& column) {
  for (const auto& t : g_project.cas.tables)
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
  if (g_project.open) {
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
  OpenProject s;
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
  forget_project();
  g_project = std::move(s);
  g_run.earlier = earlier;
  for (const auto& [k, v] : g_project.cas.conditions) g_project.conditions[k] = &v;
  if (mode == 2) {
    // A stale stop request of an earlier run goes, and so do temporaries
    // of ended processes. Its results stay until this run's first result
    // set is complete and replaces them (two runs never mix), so a run that
    // stops during start-up or in its first set loses nothing. Results whose files are
    // gone are lost already: the project file is rewritten from its case
    // at once, so that it opens again as a whole.
    std::remove((g_project.given + ".cancel").c_str());
    remove_stale_temporaries();
    if (lost && publish() != 0) {
      const std::string e = g_error;
      forget_project();
      release_lock();
      status = fail("cannot clear the earlier results: " + e);
      return;
    }
  }
  g_signal = 0;
  g_signal_ns.store(0);
  install_handlers();
  set_close_hook(&close_hook);
  fid = g_project.fid;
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
  // A result set still open was never completed: it is dropped.
  drop_open_set();
  bool good = true;
  if (g_project.mode == 2 && g_run.grid3d) good = publish_final();
  // No set of this run was completed: the earlier results stay as they
  // were, and what this run began beside them goes.
  if (g_project.mode == 2 && !g_run.grid3d) {
    drop_whole();
    std::remove(tmp_name(grid_file()).c_str());
    std::error_code ec;
    std::filesystem::remove(results_dir(), ec);  // only when empty
  }
  const std::string given = g_project.given;
  forget_project();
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
  nx = g_project.cas.nx;
  ny = g_project.cas.ny;
  status = ok();
}

void CG_KOVA_READ_GRID2D_COORDS_F2C(std::int32_t fid, double* x, double* y,
                                    std::int32_t& status) {
  if (!is_open(fid) || x == nullptr || y == nullptr) {
    status = fail("project file not open");
    return;
  }
  std::memcpy(x, g_project.cas.x.data(), g_project.cas.x.size() * sizeof(double));
  std::memcpy(y, g_project.cas.y.data(), g_project.cas.y.size() * sizeof(double));
  status = ok();
}

void CG_KOVA_READ_GRID_REAL_NODE_F2C(std::int32_t fid, const char* name, double* values,
                                     std::int32_t& status, std::int64_t name_len) {
  const std::string n = arg_text(name, name_len);
  const auto* v = is_open(fid) ? case_field(g_project.cas.node_reals, n) : nullptr;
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
  const auto* v = is_open(fid) ? case_field(g_project.cas.cell_integers, n) : nullptr;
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
  if (const auto* v = case_field(g_project.cas.cell_reals, n)) {
    std::memcpy(values, v->data(), v->size() * sizeof(double));
  } else if (const auto* iv = case_field(g_project.cas.cell_integers, n)) {
    for (std::size_t k = 0; k < iv->size(); ++k) values[k] = (*iv)[k];
  } else {
    status = fail("no cell attribute \"" + n + "\"");
    return;
  }
  status = ok();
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
  flag = (g_project.open && ::access((g_project.given + ".cancel").c_str(), F_OK) == 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Control services
// ---------------------------------------------------------------------------

std::string dezedav_last_error() { return g_error; }

std::string dezedav_cancel_path() { return g_project.open ? g_project.given + ".cancel" : std::string(); }

int dezedav_result_sets() { return static_cast<int>(g_run.times.size()); }

std::string dezedav_pack(const std::string& path) {
  if (g_project.open) return "a project file is open in this process";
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
  OpenProject s;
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
  forget_project();
  g_project = std::move(s);
  const bool good = consolidate();
  forget_project();
  return good ? std::string() : "the results could not be copied into the project file";
}

void dezedav_reset() {
  if (g_set && !g_set->failed) cg_close(g_set->fn);
  if (g_whole.fn >= 0) cg_close(g_whole.fn);
  forget_project();
  release_lock();
  set_close_hook(nullptr);
  restore_handlers();
  g_signal = 0;
  g_signal_ns.store(0);
  g_error.clear();
}

}  // namespace fluvia
