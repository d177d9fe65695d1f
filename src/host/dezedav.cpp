// The project-file library over CGNS (HDF5 back end).
//
// One project file is open at a time. Opening it for a run (mode 2) removes
// the results of an earlier run, caches the calculation conditions and keeps
// the file open read-write until the close. Results go into the base
// "Result": the three-dimensional grid once, then one FlowSolution_NNNN (and,
// when the grid moved, GridCoordinates_NNNN) per result set, tied together by
// iterative data so that a reader sees every set as a time step. Every
// completed set is flushed to disk in an order that leaves a readable file
// whenever the process is killed (see CG_KOVA_WRITE_SOL_END_F2C).
// The node tree is described in src/host/README.md.
#include "host/dezedav.hpp"

#include <cgns_io.h>
#include <cgnslib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <type_traits>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "host/dezedav_control.hpp"
#include "host/layout.hpp"

namespace fluvia {

namespace {

struct Condition {
  CGNS_ENUMT(DataType_t) type = CGNS_ENUMV(DataTypeNull);
  std::int32_t i = 0;
  double r = 0.0;
  std::string s;  // text without trailing blanks
};

struct State {
  int fn = -1;
  std::string path;
  std::int32_t mode = 0;
  int case_base = 0;
  int case_zone = 0;
  std::int32_t nx2 = 0, ny2 = 0;  // nodes of the two-dimensional grid
  std::map<std::string, Condition> conditions;

  // Results of this run.
  int rbase = 0, rzone = 0;
  std::int32_t rnx = 0, rny = 0, rnz = 0;
  std::vector<double> x0, y0;  // initial plan coordinates of the 3-D grid
  std::vector<double> times;
  std::vector<std::string> sol_names, grid_names;
  std::map<std::string, std::vector<double>> iter_values;
  std::vector<std::pair<int, int>> particle_bases;  // (base, set number)

  // The result set being written.
  bool in_set = false;
  int set_no = 0;
  int set_sol = 0;
  bool set_has_time = false;
  double set_time = 0.0;
  std::string set_grid;
  std::map<std::string, double> set_iter;
  int set_particles = 0;  // base of this set's particles, 0 for none
};

State st;
std::string g_error;

volatile std::sig_atomic_t g_signal = 0;
bool g_handlers = false;
struct sigaction g_old_int, g_old_term;

extern "C" void on_stop_signal(int sig) {
  if (g_signal != 0) {
    // A second request: the operator insists, take the default action.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_signal = sig;
}

void install_handlers() {
  if (g_handlers) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &g_old_int);
  sigaction(SIGTERM, &sa, &g_old_term);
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
std::int32_t fail_cg(const std::string& what) { return fail(what + ": " + cg_get_error()); }
std::int32_t ok() {
  g_error.clear();
  return 0;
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

bool is_open(std::int32_t fid) { return st.fn >= 0 && fid == st.fn; }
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

// Hands everything written so far to the operating system.
bool flush_file() {
  int cg = 0;
  return cg_get_cgio(st.fn, &cg) == CG_OK && cgio_flush_to_disk(cg) == 0;
}

int find_base(int fn, const char* name) {
  int nb = 0;
  if (cg_nbases(fn, &nb)) return 0;
  for (int b = 1; b <= nb; ++b) {
    char bname[33];
    int cell = 0, phys = 0;
    if (cg_base_read(fn, b, bname, &cell, &phys) == CG_OK && std::strcmp(bname, name) == 0)
      return b;
  }
  return 0;
}

int find_zone(int fn, int B, const char* name) {
  int nz = 0;
  if (cg_nzones(fn, B, &nz)) return 0;
  for (int z = 1; z <= nz; ++z) {
    char zname[33];
    cgsize_t size[9];
    if (cg_zone_read(fn, B, z, zname, size) == CG_OK && std::strcmp(zname, name) == 0) return z;
  }
  return 0;
}

// Reads every calculation condition once at the open.
bool cache_conditions() {
  st.conditions.clear();
  const std::string path = std::string("/") + layout::case_base + "/" + layout::conditions;
  if (cg_gopath(st.fn, path.c_str()) != CG_OK) return true;  // a case without conditions
  int na = 0;
  if (cg_narrays(&na)) return false;
  for (int a = 1; a <= na; ++a) {
    char name[33];
    CGNS_ENUMT(DataType_t) type;
    int ndim = 0;
    cgsize_t dims[12];
    if (cg_array_info(a, name, &type, &ndim, dims)) return false;
    if (ndim != 1 || dims[0] < 1) continue;
    Condition c;
    c.type = type;
    switch (type) {
      case CGNS_ENUMV(Integer):
      case CGNS_ENUMV(LongInteger):
        if (dims[0] != 1 || cg_array_read_as(a, CGNS_ENUMV(Integer), &c.i)) continue;
        c.type = CGNS_ENUMV(Integer);
        break;
      case CGNS_ENUMV(RealDouble):
      case CGNS_ENUMV(RealSingle):
        if (dims[0] != 1 || cg_array_read_as(a, CGNS_ENUMV(RealDouble), &c.r)) continue;
        c.type = CGNS_ENUMV(RealDouble);
        break;
      case CGNS_ENUMV(Character): {
        std::string s(static_cast<std::size_t>(dims[0]), ' ');
        if (cg_array_read(a, s.data())) continue;
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        c.s = s;
        break;
      }
      default:
        continue;
    }
    st.conditions[name] = c;
  }
  return true;
}

// Removes the results of an earlier run (the base "Result", the particle
// bases and the iterative data of the case base) and, when anything was
// removed, rewrites the file compactly: HDF5 does not give freed space back
// across sessions, so without the rewrite every run would grow the file.
bool clear_earlier_results(const std::string& path) {
  int cg = -1;
  if (cgio_open_file(path.c_str(), CGIO_MODE_MODIFY, CGIO_FILE_NONE, &cg)) return false;
  double root = 0.0;
  bool removed = false;
  bool good = cgio_get_root_id(cg, &root) == 0;
  int nchild = 0;
  if (good) good = cgio_number_children(cg, root, &nchild) == 0;
  std::vector<std::string> doomed;
  if (good && nchild > 0) {
    std::vector<char> names(static_cast<std::size_t>(nchild) * 33, '\0');
    int nret = 0;
    good = cgio_children_names(cg, root, 1, nchild, 33, &nret, names.data()) == 0;
    for (int k = 0; good && k < nret; ++k) {
      std::string n(&names[static_cast<std::size_t>(k) * 33]);
      if (n == layout::result_base || n.rfind(layout::particle_prefix, 0) == 0) doomed.push_back(n);
    }
  }
  for (const auto& n : doomed) {
    double id = 0.0;
    if (cgio_get_node_id(cg, root, n.c_str(), &id) == 0 && cgio_delete_node(cg, root, id) == 0)
      removed = true;
  }
  double cbase = 0.0, iter = 0.0;
  if (good && cgio_get_node_id(cg, root, layout::case_base, &cbase) == 0 &&
      cgio_get_node_id(cg, cbase, layout::base_iter, &iter) == 0 &&
      cgio_delete_node(cg, cbase, iter) == 0)
    removed = true;
  cgio_close_file(cg);
  if (!good) return false;
  if (!removed) return true;

  const std::string tmp = path + ".compact" + std::to_string(static_cast<long>(getpid()));
  int in = -1, out = -1;
  bool copied = false;
  if (cgio_open_file(path.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &in) == 0) {
    if (cgio_open_file(tmp.c_str(), CGIO_MODE_WRITE, CGIO_FILE_HDF5, &out) == 0) {
      copied = cgio_copy_file(in, out, 0) == 0;
      copied = (cgio_close_file(out) == 0) && copied;
    }
    cgio_close_file(in);
  }
  if (copied) copied = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!copied) std::remove(tmp.c_str());
  return true;  // the file is usable either way
}

void close_hook() {
  if (st.fn >= 0) {
    std::int32_t s = 0;
    CG_KOVA_CLOSE_F2C(st.fn, s);
  }
}

// Finds a field of the case zone by location; returns its solution index
// (0 if absent) and its stored type.
int find_case_field(CGNS_ENUMT(GridLocation_t) loc, const std::string& name,
                    CGNS_ENUMT(DataType_t)& type) {
  int ns = 0;
  if (cg_nsols(st.fn, st.case_base, st.case_zone, &ns)) return 0;
  for (int s = 1; s <= ns; ++s) {
    char sname[33];
    CGNS_ENUMT(GridLocation_t) l;
    if (cg_sol_info(st.fn, st.case_base, st.case_zone, s, sname, &l) || l != loc) continue;
    int nf = 0;
    if (cg_nfields(st.fn, st.case_base, st.case_zone, s, &nf)) continue;
    for (int f = 1; f <= nf; ++f) {
      char fname[33];
      if (cg_field_info(st.fn, st.case_base, st.case_zone, s, f, &type, fname) == CG_OK &&
          name == fname)
        return s;
    }
  }
  return 0;
}

template <class T>
std::int32_t read_case_field(std::int32_t fid, const char* name, std::int64_t name_len, T* values,
                             bool cells) {
  if (!is_open(fid)) return fail("project file not open");
  if (values == nullptr) return fail("no destination");
  const std::string n = arg_text(name, name_len);
  if (!valid_name(n)) return fail("bad attribute name \"" + n + "\"");
  if (st.case_zone == 0) return fail("no grid in the project file");
  CGNS_ENUMT(DataType_t) stored;
  const int S =
      find_case_field(cells ? CGNS_ENUMV(CellCenter) : CGNS_ENUMV(Vertex), n, stored);
  if (S == 0) return fail("attribute \"" + n + "\" not in the project file");
  constexpr bool want_int = std::is_same_v<T, std::int32_t>;
  const bool stored_int =
      stored == CGNS_ENUMV(Integer) || stored == CGNS_ENUMV(LongInteger);
  if (want_int && !stored_int) return fail("attribute \"" + n + "\" is not integer");
  const cgsize_t ni = cells ? st.nx2 - 1 : st.nx2;
  const cgsize_t nj = cells ? st.ny2 - 1 : st.ny2;
  if (ni < 1 || nj < 1) return fail("empty grid");
  std::vector<T> buf(static_cast<std::size_t>(ni) * static_cast<std::size_t>(nj));
  cgsize_t rmin[2] = {1, 1}, rmax[2] = {ni, nj};
  if (cg_field_read(st.fn, st.case_base, st.case_zone, S, n.c_str(),
                    want_int ? CGNS_ENUMV(Integer) : CGNS_ENUMV(RealDouble), rmin, rmax,
                    buf.data()))
    return fail_cg("attribute \"" + n + "\"");
  std::memcpy(values, buf.data(), buf.size() * sizeof(T));
  return ok();
}

// Path of the table's user-defined node, after checking the name.
bool goto_table(const std::string& t) {
  if (!valid_name(t)) return false;
  const std::string p = std::string("/") + layout::case_base + "/" + layout::tables + "/" + t;
  return cg_gopath(st.fn, p.c_str()) == CG_OK;
}

bool write_iterative_data() {
  const int n = static_cast<int>(st.times.size());
  cgsize_t len = n;
  // Result base: times and the base-iterative values ("Q" ...).
  if (cg_biter_write(st.fn, st.rbase, layout::base_iter, n)) return false;
  if (cg_goto(st.fn, st.rbase, "BaseIterativeData_t", 1, "end")) return false;
  if (cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &len, st.times.data()))
    return false;
  for (const auto& [name, v] : st.iter_values)
    if (cg_array_write(name.c_str(), CGNS_ENUMV(RealDouble), 1, &len, v.data())) return false;
  // Zone: which grid and solution belong to each step, 32 blank-padded
  // characters per name.
  if (cg_ziter_write(st.fn, st.rbase, st.rzone, layout::zone_iter)) return false;
  if (cg_goto(st.fn, st.rbase, "Zone_t", st.rzone, "ZoneIterativeData_t", 1, "end")) return false;
  std::string sols, grids;
  for (int k = 0; k < n; ++k) {
    std::string a = st.sol_names[static_cast<std::size_t>(k)];
    std::string b = st.grid_names[static_cast<std::size_t>(k)];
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
  if (cg_biter_write(st.fn, st.case_base, layout::base_iter, n)) return false;
  if (cg_goto(st.fn, st.case_base, "BaseIterativeData_t", 1, "end")) return false;
  if (cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &len, st.times.data()))
    return false;
  return true;
}

void delete_iterative_data() {
  if (cg_goto(st.fn, st.rbase, "end") == CG_OK) cg_delete_node(layout::base_iter);
  if (cg_goto(st.fn, st.rbase, "Zone_t", st.rzone, "end") == CG_OK)
    cg_delete_node(layout::zone_iter);
  if (cg_goto(st.fn, st.case_base, "end") == CG_OK) cg_delete_node(layout::base_iter);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

void CG_KOVA_OPEN_F2C(const char* path, std::int32_t mode, std::int32_t& fid,
                      std::int32_t& status, std::int64_t path_len) {
  const std::string p = arg_text(path, path_len);
  if (st.fn >= 0) {
    status = fail("a project file is already open");
    return;
  }
  if (mode != 1 && mode != 2) {
    status = fail("unknown open mode");
    return;
  }
  struct stat sb;
  if (p.empty() || ::stat(p.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
    status = fail("no such project file: " + p);
    return;
  }
  // Let viewers read the file while the run holds it open for writing; they
  // see the state of the last flush.
  setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
  int ftype = 0;
  if (cg_is_cgns(p.c_str(), &ftype) != CG_OK) {
    status = fail("not a CGNS file: " + p);
    return;
  }
  // Only a file that holds a case is a project file; check before changing it.
  {
    int fn = -1;
    if (cg_open(p.c_str(), CG_MODE_READ, &fn) != CG_OK) {
      status = fail_cg("cannot open " + p);
      return;
    }
    const bool has_case = find_base(fn, layout::case_base) != 0;
    cg_close(fn);
    if (!has_case) {
      status = fail("no case in " + p);
      return;
    }
  }
  if (mode == 2) {
    if (!clear_earlier_results(p)) {
      status = fail("cannot clear earlier results in " + p);
      return;
    }
    std::remove((p + ".cancel").c_str());  // a stale stop request of an earlier run
  }
  int fn = -1;
  if (cg_open(p.c_str(), mode == 2 ? CG_MODE_MODIFY : CG_MODE_READ, &fn) != CG_OK) {
    status = fail_cg("cannot open " + p);
    return;
  }
  st = State{};
  st.fn = fn;
  st.path = p;
  st.mode = mode;
  st.case_base = find_base(fn, layout::case_base);
  st.case_zone = st.case_base ? find_zone(fn, st.case_base, layout::grid_zone) : 0;
  if (st.case_zone) {
    char zname[33];
    cgsize_t size[9];
    if (cg_zone_read(fn, st.case_base, st.case_zone, zname, size) == CG_OK) {
      st.nx2 = static_cast<std::int32_t>(size[0]);
      st.ny2 = static_cast<std::int32_t>(size[1]);
    }
  }
  if (!cache_conditions()) {
    cg_close(fn);
    st = State{};
    status = fail("cannot read the conditions of " + p);
    return;
  }
  g_signal = 0;
  install_handlers();
  set_close_hook(&close_hook);
  fid = fn;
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
  // A result set still open here was never completed; it stays out of the
  // iterative data, so readers do not see it.
  const int err = cg_close(st.fn);
  st = State{};
  set_close_hook(nullptr);
  restore_handlers();
  status = err == CG_OK ? ok() : fail_cg("close");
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
  const auto it = st.conditions.find(arg_text(key, key_len));
  if (it == st.conditions.end()) {
    status = fail("no condition " + arg_text(key, key_len));
    return;
  }
  if (it->second.type != CGNS_ENUMV(Integer)) {
    status = fail("condition " + it->first + " is not an integer");
    return;
  }
  value = it->second.i;
  status = ok();
}

void CG_KOVA_READ_REAL_F2C(std::int32_t fid, const char* key, double& value, std::int32_t& status,
                           std::int64_t key_len) {
  if (!is_open(fid)) {
    status = fail("project file not open");
    return;
  }
  const auto it = st.conditions.find(arg_text(key, key_len));
  if (it == st.conditions.end()) {
    status = fail("no condition " + arg_text(key, key_len));
    return;
  }
  if (it->second.type == CGNS_ENUMV(RealDouble)) {
    value = it->second.r;
  } else if (it->second.type == CGNS_ENUMV(Integer)) {
    value = it->second.i;  // an integer stored for a real key converts exactly
  } else {
    status = fail("condition " + it->first + " is not a number");
    return;
  }
  status = ok();
}

void CG_KOVA_READ_STRING_F2C(std::int32_t fid, const char* key, char* value, std::int32_t& status,
                             std::int64_t key_len, std::int64_t value_len) {
  if (!is_open(fid)) {
    status = fail("project file not open");
    return;
  }
  const auto it = st.conditions.find(arg_text(key, key_len));
  if (it == st.conditions.end()) {
    status = fail("no condition " + arg_text(key, key_len));
    return;
  }
  if (it->second.type != CGNS_ENUMV(Character)) {
    status = fail("condition " + it->first + " is not a text");
    return;
  }
  const std::string& s = it->second.s;
  if (value == nullptr || value_len < 0 || static_cast<std::int64_t>(s.size()) > value_len) {
    // Never hand back a cut text (a cut path would name another file).
    status = fail("condition " + it->first + " is longer than " + std::to_string(value_len) +
                  " characters");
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
  if (!is_open(fid)) {
    status = fail("project file not open");
    return;
  }
  const std::string t = arg_text(name, name_len);
  int na = 0;
  if (!goto_table(t) || cg_narrays(&na) || na < 1) {
    status = fail("no table " + t);
    return;
  }
  char aname[33];
  CGNS_ENUMT(DataType_t) type;
  int ndim = 0;
  cgsize_t dims[12];
  if (cg_array_info(1, aname, &type, &ndim, dims) || ndim != 1) {
    status = fail_cg("table " + t);
    return;
  }
  n = static_cast<std::int32_t>(dims[0]);
  status = ok();
}

void CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(std::int32_t fid, const char* name, const char* column,
                                         double* values, std::int32_t& status,
                                         std::int64_t name_len, std::int64_t column_len) {
  if (!is_open(fid)) {
    status = fail("project file not open");
    return;
  }
  const std::string t = arg_text(name, name_len);
  const std::string c = arg_text(column, column_len);
  int na = 0;
  if (!goto_table(t) || cg_narrays(&na)) {
    status = fail("no table " + t);
    return;
  }
  for (int a = 1; a <= na; ++a) {
    char aname[33];
    CGNS_ENUMT(DataType_t) type;
    int ndim = 0;
    cgsize_t dims[12];
    if (cg_array_info(a, aname, &type, &ndim, dims) || c != aname) continue;
    if (ndim != 1 || values == nullptr || type == CGNS_ENUMV(Character)) break;
    std::vector<double> buf(static_cast<std::size_t>(dims[0]));
    if (cg_array_read_as(a, CGNS_ENUMV(RealDouble), buf.data())) break;
    std::memcpy(values, buf.data(), buf.size() * sizeof(double));
    status = ok();
    return;
  }
  status = fail("no column " + c + " in table " + t);
}

// ---------------------------------------------------------------------------
// Two-dimensional grid and attributes
// ---------------------------------------------------------------------------

void CG_KOVA_READ_GRID2D_STR_SIZE_F2C(std::int32_t fid, std::int32_t& nx, std::int32_t& ny,
                                      std::int32_t& status) {
  if (!is_open(fid) || st.case_zone == 0) {
    status = fail("no grid");
    return;
  }
  nx = st.nx2;
  ny = st.ny2;
  status = ok();
}

void CG_KOVA_READ_GRID2D_COORDS_F2C(std::int32_t fid, double* x, double* y,
                                    std::int32_t& status) {
  if (!is_open(fid) || st.case_zone == 0 || x == nullptr || y == nullptr) {
    status = fail("no grid");
    return;
  }
  const std::size_t nn = static_cast<std::size_t>(st.nx2) * static_cast<std::size_t>(st.ny2);
  std::vector<double> bx(nn), by(nn);
  cgsize_t rmin[2] = {1, 1}, rmax[2] = {st.nx2, st.ny2};
  if (cg_coord_read(st.fn, st.case_base, st.case_zone, "CoordinateX", CGNS_ENUMV(RealDouble),
                    rmin, rmax, bx.data()) ||
      cg_coord_read(st.fn, st.case_base, st.case_zone, "CoordinateY", CGNS_ENUMV(RealDouble),
                    rmin, rmax, by.data())) {
    status = fail_cg("grid coordinates");
    return;
  }
  std::memcpy(x, bx.data(), nn * sizeof(double));
  std::memcpy(y, by.data(), nn * sizeof(double));
  status = ok();
}

void CG_KOVA_READ_GRID_REAL_NODE_F2C(std::int32_t fid, const char* name, double* values,
                                     std::int32_t& status, std::int64_t name_len) {
  status = read_case_field(fid, name, name_len, values, false);
}

void CG_KOVA_READ_GRID_INTEGER_CELL_F2C(std::int32_t fid, const char* name, std::int32_t* values,
                                        std::int32_t& status, std::int64_t name_len) {
  status = read_case_field(fid, name, name_len, values, true);
}

void CG_KOVA_READ_GRID_REAL_CELL_F2C(std::int32_t fid, const char* name, double* values,
                                     std::int32_t& status, std::int64_t name_len) {
  status = read_case_field(fid, name, name_len, values, true);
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
  if (st.in_set) {
    status = fail("grid written inside a result set");
    return;
  }
  if (st.rzone != 0 && (nx != st.rnx || ny != st.rny || nz != st.rnz || !st.times.empty())) {
    status = fail("the three-dimensional grid is already written");
    return;
  }
  int C = 0;
  if (st.rzone == 0) {
    int B = 0, Z = 0;
    cgsize_t size[9] = {nx, ny, nz, nx - 1, ny - 1, nz - 1, 0, 0, 0};
    if (cg_base_write(st.fn, layout::result_base, 3, 3, &B) ||
        cg_simulation_type_write(st.fn, B, CGNS_ENUMV(TimeAccurate)) ||
        cg_zone_write(st.fn, B, layout::result_zone, size, CGNS_ENUMV(Structured), &Z)) {
      status = fail_cg("result grid");
      return;
    }
    st.rbase = B;
    st.rzone = Z;
    st.rnx = nx;
    st.rny = ny;
    st.rnz = nz;
  }
  if (cg_coord_write(st.fn, st.rbase, st.rzone, CGNS_ENUMV(RealDouble), "CoordinateX", x, &C) ||
      cg_coord_write(st.fn, st.rbase, st.rzone, CGNS_ENUMV(RealDouble), "CoordinateY", y, &C) ||
      cg_coord_write(st.fn, st.rbase, st.rzone, CGNS_ENUMV(RealDouble), "CoordinateZ", z, &C)) {
    status = fail_cg("result grid coordinates");
    return;
  }
  const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) *
                        static_cast<std::size_t>(nz);
  st.x0.assign(x, x + n);
  st.y0.assign(y, y + n);
  status = flush_file() ? ok() : fail("flush");
}

void CG_KOVA_WRITE_SOL_START_F2C(std::int32_t fid, std::int32_t& status) {
  if (!can_write(fid) || st.rzone == 0) {
    status = fail("no result grid to write a result set on");
    return;
  }
  if (st.in_set) {
    status = fail("a result set is already open");
    return;
  }
  const int n = static_cast<int>(st.times.size()) + 1;
  int S = 0;
  if (cg_sol_write(st.fn, st.rbase, st.rzone, numbered(layout::sol_prefix, n).c_str(),
                   CGNS_ENUMV(Vertex), &S)) {
    status = fail_cg("result set");
    return;
  }
  st.in_set = true;
  st.set_no = n;
  st.set_sol = S;
  st.set_has_time = false;
  st.set_time = 0.0;
  st.set_grid.clear();
  st.set_iter.clear();
  st.set_particles = 0;
  status = ok();
}

void CG_KOVA_WRITE_SOL_TIME_F2C(std::int32_t fid, double t, std::int32_t& status) {
  if (!can_write(fid) || !st.in_set) {
    status = fail("no open result set");
    return;
  }
  if (cg_goto(st.fn, st.rbase, "Zone_t", st.rzone, "FlowSolution_t", st.set_sol, "end") ||
      cg_descriptor_write(layout::time_descriptor, real_text(t).c_str())) {
    status = fail_cg("result time");
    return;
  }
  st.set_has_time = true;
  st.set_time = t;
  status = ok();
}

void CG_KOVA_WRITE_SOL_GRID3D_COORDS_F2C(std::int32_t fid, const double* x, const double* y,
                                         const double* z, std::int32_t& status) {
  if (!can_write(fid) || !st.in_set) {
    status = fail("no open result set");
    return;
  }
  if (!x || !y || !z) {
    status = fail("no coordinates");
    return;
  }
  const std::string gname = numbered(layout::grid_prefix, st.set_no);
  int G = 0;
  if (st.set_grid.empty() && cg_grid_write(st.fn, st.rbase, st.rzone, gname.c_str(), &G)) {
    status = fail_cg("result grid coordinates");
    return;
  }
  if (G == 0) {
    int ng = 0;
    cg_ngrids(st.fn, st.rbase, st.rzone, &ng);
    for (int g = 1; g <= ng; ++g) {
      char n[33];
      if (cg_grid_read(st.fn, st.rbase, st.rzone, g, n) == CG_OK && gname == n) G = g;
    }
  }
  if (cg_goto(st.fn, st.rbase, "Zone_t", st.rzone, "GridCoordinates_t", G, "end")) {
    status = fail_cg("result grid coordinates");
    return;
  }
  const std::size_t n = st.x0.size();
  cgsize_t dims[3] = {st.rnx, st.rny, st.rnz};
  // The grid lines are vertical and keep their plan position: x and y of a
  // set usually equal the initial grid's and are then stored as links to it.
  const std::string initial = std::string("/") + layout::result_base + "/" + layout::result_zone +
                              "/GridCoordinates/";
  bool good = true;
  const double* xy[2] = {x, y};
  const std::vector<double>* xy0[2] = {&st.x0, &st.y0};
  const char* names[2] = {"CoordinateX", "CoordinateY"};
  for (int c = 0; c < 2 && good; ++c) {
    if (std::memcmp(xy[c], xy0[c]->data(), n * sizeof(double)) == 0)
      good = cg_link_write(names[c], "", (initial + names[c]).c_str()) == CG_OK;
    else
      good = cg_array_write(names[c], CGNS_ENUMV(RealDouble), 3, dims, xy[c]) == CG_OK;
  }
  if (good) good = cg_array_write("CoordinateZ", CGNS_ENUMV(RealDouble), 3, dims, z) == CG_OK;
  if (!good) {
    status = fail_cg("result grid coordinates");
    return;
  }
  st.set_grid = gname;
  status = ok();
}

void CG_KOVA_WRITE_SOL_NODE_REAL_F2C(std::int32_t fid, const char* name, const double* values,
                                     std::int32_t& status, std::int64_t name_len) {
  if (!can_write(fid) || !st.in_set) {
    status = fail("no open result set");
    return;
  }
  const std::string n = arg_text(name, name_len);
  if (!valid_name(n) || values == nullptr) {
    status = fail("bad field name \"" + n + "\"");
    return;
  }
  int F = 0;
  if (cg_field_write(st.fn, st.rbase, st.rzone, st.set_sol, CGNS_ENUMV(RealDouble), n.c_str(),
                     values, &F)) {
    status = fail_cg("field " + n);
    return;
  }
  status = ok();
}

void CG_KOVA_WRITE_SOL_BASEITERATIVE_REAL_F2C(std::int32_t fid, const char* name, double value,
                                              std::int32_t& status, std::int64_t name_len) {
  if (!can_write(fid) || !st.in_set) {
    status = fail("no open result set");
    return;
  }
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
  if (!can_write(fid) || !st.in_set) {
    status = fail("no open result set");
    return;
  }
  if (n < 0 || (n > 0 && (!x || !y || !z))) {
    status = fail("bad particles");
    return;
  }
  if (st.set_particles != 0) {
    status = fail("particles already written in this result set");
    return;
  }
  if (n == 0) {  // nothing to show; a zone without cells would upset viewers
    status = ok();
    return;
  }
  // The count changes from set to set, so each set's particles get a base of
  // their own: points (one-node cells) valid at the set's time.
  int B = 0, Z = 0, C = 0, S = 0;
  cgsize_t size[3] = {n, n, 0};
  std::vector<cgsize_t> conn(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k) conn[static_cast<std::size_t>(k)] = k + 1;
  if (cg_base_write(st.fn, numbered(layout::particle_prefix, st.set_no).c_str(), 1, 3, &B) ||
      cg_simulation_type_write(st.fn, B, CGNS_ENUMV(TimeAccurate)) ||
      cg_zone_write(st.fn, B, layout::particle_zone, size, CGNS_ENUMV(Unstructured), &Z) ||
      cg_coord_write(st.fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateX", x, &C) ||
      cg_coord_write(st.fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateY", y, &C) ||
      cg_coord_write(st.fn, B, Z, CGNS_ENUMV(RealDouble), "CoordinateZ", z, &C) ||
      cg_section_write(st.fn, B, Z, "Points", CGNS_ENUMV(NODE), 1, n, 0, conn.data(), &S)) {
    status = fail_cg("particles");
    return;
  }
  st.set_particles = B;
  status = ok();
}

void CG_KOVA_WRITE_SOL_END_F2C(std::int32_t fid, std::int32_t& status) {
  if (!can_write(fid) || !st.in_set) {
    status = fail("no open result set");
    return;
  }
  st.in_set = false;
  double t = st.set_has_time ? st.set_time : (st.times.empty() ? 0.0 : st.times.back());
  bool good = true;
  if (!st.set_has_time) {
    good = cg_goto(st.fn, st.rbase, "Zone_t", st.rzone, "FlowSolution_t", st.set_sol, "end") ==
               CG_OK &&
           cg_descriptor_write(layout::time_descriptor, real_text(t).c_str()) == CG_OK;
  }
  if (good && st.set_particles != 0) {
    cgsize_t one = 1;
    good = cg_biter_write(st.fn, st.set_particles, layout::base_iter, 1) == CG_OK &&
           cg_goto(st.fn, st.set_particles, "BaseIterativeData_t", 1, "end") == CG_OK &&
           cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &one, &t) == CG_OK;
    if (good) st.particle_bases.emplace_back(st.set_particles, st.set_no);
  }
  if (!good) {
    status = fail_cg("result set");
    return;
  }
  // Register the set.
  const std::size_t before = st.times.size();
  st.times.push_back(t);
  st.sol_names.push_back(numbered(layout::sol_prefix, st.set_no));
  st.grid_names.push_back(st.set_grid.empty() ? std::string("GridCoordinates") : st.set_grid);
  const double missing = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [name, v] : st.set_iter)
    if (!st.iter_values.count(name)) st.iter_values[name].assign(before, missing);
  for (auto& [name, v] : st.iter_values) {
    const auto it = st.set_iter.find(name);
    v.push_back(it == st.set_iter.end() ? missing : it->second);
  }
  // Durable order: the set's own nodes reach the disk first; then the old
  // iterative nodes are removed and that removal reaches the disk; only then
  // are the new ones written and flushed. Replacing the iterative nodes
  // without the middle flush can leave a file that no longer opens when the
  // process dies in between; with it, a kill at any moment leaves either the
  // previous complete state, a valid file without iterative data, or the new
  // complete state.
  if (!flush_file()) {
    status = fail("flush");
    return;
  }
  delete_iterative_data();
  if (!flush_file()) {
    status = fail("flush");
    return;
  }
  if (!write_iterative_data()) {
    status = fail_cg("iterative data");
    return;
  }
  status = flush_file() ? ok() : fail("flush");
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
  flag = (st.fn >= 0 && ::access((st.path + ".cancel").c_str(), F_OK) == 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Control services
// ---------------------------------------------------------------------------

std::string dezedav_last_error() { return g_error; }

std::string dezedav_cancel_path() { return st.fn >= 0 ? st.path + ".cancel" : std::string(); }

int dezedav_result_sets() { return static_cast<int>(st.times.size()); }

void dezedav_reset() {
  if (st.fn >= 0) cg_close(st.fn);
  st = State{};
  set_close_hook(nullptr);
  restore_handlers();
  g_signal = 0;
  g_error.clear();
}

}  // namespace fluvia
