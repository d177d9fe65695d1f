/*
 * Builds project files for tests, runs programs on them and reads the results back. A case starts
 * as a CaseDescription, from default_case or case_with, is adjusted with set_cond and drop_cond,
 * and is then written by write_case or written and opened by OpenProject. The command helpers turn
 * a finished process into its exit status and text. The readers at the end go through the CGNS
 * library, whose indices start at 1, so 0 can stand for "not found".
 */
#include "common/project_fixture.hpp"

#include <cgnslib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/calcondition.hpp"
#include "fields/conditions.hpp"
#include "host/dezedav.hpp"

namespace fluvia::test {

namespace {
// Batch tests never wait for a key press: pauses read from an empty input.
const bool g_stdin_closed = std::freopen("/dev/null", "r", stdin) != nullptr;
}  // namespace

// mkdtemp replaces the X's in place, so it needs the string's writable buffer, and the path is
// stored only afterwards.
TempDir::TempDir() {
  (void)g_stdin_closed;
  std::string tmpl = (std::filesystem::temp_directory_path() / "fluvia-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  path = tmpl;
}

// The error_code overload reports a failed removal without throwing, which matters in a
// destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// An existing key is overwritten where it stands, so the order of the conditions stays and no
// second entry appears; a new key goes to the end.
void set_cond(CaseDescription& c, const std::string& key, Value v) {
  ConditionValue cv;
  if (auto* i = std::get_if<std::int32_t>(&v)) cv = ConditionValue::integer(*i);
  else if (auto* r = std::get_if<double>(&v)) cv = ConditionValue::real(*r);
  else cv = ConditionValue::text(std::get<std::string>(v));
  for (auto& [name, val] : c.conditions)
    if (name == key) {
      val = cv;
      return;
    }
  c.conditions.emplace_back(key, cv);
}

void drop_cond(CaseDescription& c, const std::string& key) {
  std::erase_if(c.conditions, [&](const auto& p) { return p.first == key; });
}

// Every known key first gets a neutral value for its type (0, 0.0 or "x"), so that none is absent;
// the table below then overwrites those that need a real one.
CaseDescription default_case(int nx, int ny) {
  CaseDescription c;
  for (const auto& k : calcondition_keys()) {
    if (k.type == 'i') set_cond(c, k.key, std::int32_t{0});
    else if (k.type == 'r') set_cond(c, k.key, 0.0);
    else set_cond(c, k.key, std::string("x"));
  }
  const std::vector<std::pair<std::string, Value>> values = {
      {"i_layer", 4},        {"i_Non_L", 1},        {"i_SCHEME", 1},      {"fname", std::string("res")},
      {"etime", 0.3},        {"ftime", 0.1},        {"dt", 0.1},          {"AN_a", 0.03},
      {"AN_b", 0.03},        {"AN_c", 0.03},        {"AN_d", 0.03},       {"AN_e", 0.03},
      {"AN_wll", 0.03},      {"AN_art", 0.03},      {"H_min", 0.001},     {"i_UFRI", 3},
      {"i_WFRI", 3},         {"DM0", 0.001},        {"RHO_S", 2650.0},    {"PORO", 0.4},
      {"TH_REP_deg", 30.0},  {"f_morph", 1.0},      {"CREAD", std::string("none")},
      {"out_path", std::string(".")},               {"j_SBCr", 1},        {"j_SBCl", 1},
      {"Cd_veg", 1.0},       {"rateQ_ini", 1.0},    {"grQ_time", 1.0},    {"SL_LIMIT", 2.0},
      {"RT_LIMIT", 3.0},     {"z_base", 1000.0},    {"i_gh_PBC", 1},      {"ER_PRESS", 1e-4},
      {"ER_SURF", 1e-4},     {"C1", 0.4},           {"C3", -0.13},        {"c_relax", 0.5},
      {"r_wet_n", 1.0},      {"c_CFL", 0.5},        {"Q_const", 0.05},    {"k_disp", 1},
      {"NN_press_max", 100}, {"i_IN_section", 1},   {"i_cBANK_loop", 1},
  };
  for (const auto& [k, v] : values) set_cond(c, k, v);

  c.nx = nx;
  c.ny = ny;
  std::vector<double> z;
  // i runs fastest in x, y and z alike, so entry n of each belongs to the same node. The bed falls
  // to zero at the last node: nx = 5 gives 0.004, 0.003, 0.002, 0.001, 0.
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      c.x.push_back(1.0 * (i - 1));
      c.y.push_back(0.5 * (j - 1));
      z.push_back(0.001 * (nx - i));
    }
  c.node_reals.emplace_back("Elevation", z);
  // Cells lie between nodes, one fewer in each direction: 5 by 4 nodes have 12 cells.
  const std::size_t nc = std::size_t(nx - 1) * std::size_t(ny - 1);
  for (const char* n : {"Obstacle", "Vegetation", "Roughness", "UnderPass_Cell", "UnErodable", "Pump"})
    c.cell_integers.emplace_back(n, std::vector<std::int32_t>(nc, 0));
  for (const char* n : {"Obstacle_Height", "Underpass_Bottom_Height", "Underpass_Top_Height"})
    c.cell_reals.emplace_back(n, std::vector<double>(nc, -99999999.0));
  return c;
}

void write_case(const CaseDescription& c, const std::string& path) {
  const std::string err = write_case_file(path, c);
  // A failed ASSERT leaves only this function; the caller carries on with its next statement.
  ASSERT_EQ(err, "") << path;
}

// The grid stays empty here; OpenProject supplies one when it finds no x coordinates.
CaseDescription case_with(const std::vector<std::pair<std::string, ConditionValue>>& conditions,
                          const std::vector<CaseTable>& tables) {
  CaseDescription c;
  c.conditions = conditions;
  c.tables = tables;
  return c;
}

// The case is taken by value, so the grid and the condition added here do not reach the caller's
// copy.
OpenProject::OpenProject(CaseDescription c) {
  if (c.x.empty()) {
    // Two nodes each way are the least that enclose a cell.
    c.nx = std::max(c.nx, 2);
    c.ny = std::max(c.ny, 2);
    for (int j = 0; j < c.ny; ++j)
      for (int i = 0; i < c.nx; ++i) {
        c.x.push_back(i);
        c.y.push_back(j);
      }
    c.node_reals.insert(c.node_reals.begin(), {"Elevation", std::vector<double>(c.x.size(), 0.0)});
  }
  // i_layer is added only when the caller gave none, so a test's own value stands.
  bool layers = false;
  for (const auto& kv : c.conditions) layers = layers || kv.first == "i_layer";
  if (!layers) c.conditions.emplace_back("i_layer", ConditionValue::integer(1));
  file = dir.file("case.cgn");
  EXPECT_EQ(write_case_file(file, c), "");
  // Starts as a failure, so a call that never sets the status cannot pass the check below.
  std::int32_t status = -1;
  // The name goes with its length as the last argument, in the manner of a Fortran character
  // argument.
  CG_KOVA_OPEN_F2C(file.data(), 2, icgns, status, std::int64_t(file.size()));
  EXPECT_EQ(status, 0);
}

// The destructor body runs before the members are destroyed, so the file is closed while dir still
// exists.
OpenProject::~OpenProject() {
  std::int32_t status = 0;
  CG_KOVA_CLOSE_F2C(icgns, status);
}

int run_command(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  // -1 marks a shell that could not be started or did not exit normally; exit statuses themselves
  // are 0 to 255.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int build_case(const std::string& toml, const std::string& project) {
  return run_command(std::string("'") + FLUVIA_CASE_EXE + "' '" + toml + "' -o '" + project + "' >/dev/null");
}

// The program runs inside dir, so a relative project path is resolved from there. Its error output
// is merged into r.out, and if popen fails the result is returned as constructed.
RunResult run_fluvia(const std::string& dir, const std::string& project) {
  RunResult r;
  const std::string cmd = "cd '" + dir + "' && '" + FLUVIA_EXE + "' '" + project + "' </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Called only after the pipe has been read to its end; closing earlier could cut the program off
  // while it still writes.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}

// Compares whole lines, leading blanks included, and returns the zero-based index of the first
// match or -1.
int find_line(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == text) return int(i);
  return -1;
}

// The tool's exit status is dropped, so a caller has to judge by the returned text.
std::string cgnscheck(const std::string& path) {
  std::string out;
  const std::string cmd = "cgnscheck -w1 '" + path + "' 2>&1";
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  return out;
}

int result_base(int fn) {
  int nbases = 0;
  cg_nbases(fn, &nbases);
  for (int b = 1; b <= nbases; ++b) {
    // CGNS names have at most 32 characters, plus the terminating null.
    char name[33];
    int cd, pd;
    cg_base_read(fn, b, name, &cd, &pd);
    if (std::string(name) == "Result") return b;
  }
  return 0;
}

// Reads one value per time step as doubles, whatever type is stored. A missing base, no steps or
// an unknown name gives false.
bool read_base_array(int fn, int base, const std::string& name, std::vector<double>& values) {
  char bi[33];
  int nsteps = 0;
  if (base == 0 || cg_biter_read(fn, base, bi, &nsteps) != CG_OK || nsteps <= 0) return false;
  // The array calls below take no path of their own; they act on the node this call makes current.
  if (cg_goto(fn, base, "BaseIterativeData_t", 1, "end") != CG_OK) return false;
  int na = 0;
  cg_narrays(&na);
  for (int a = 1; a <= na; ++a) {
    char an[33];
    CGNS_ENUMT(DataType_t) t;
    int nd;
    cgsize_t dims[3];
    cg_array_info(a, an, &t, &nd, dims);
    if (name != an) continue;
    values.resize(std::size_t(nsteps));
    return cg_array_read_as(a, CGNS_ENUMV(RealDouble), values.data()) == CG_OK;
  }
  return false;
}

LastSet read_last_set(const std::string& path, const std::string& field) {
  LastSet out;
  int fn = -1;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn) != CG_OK) return out;
  // With no result base ns stays 0, and the set comes back empty.
  const int B = result_base(fn);
  int ns = 0;
  if (B != 0) cg_nsols(fn, B, 1, &ns);
  if (ns > 0) {
    char zn[33];
    cgsize_t size[9];
    cg_zone_read(fn, B, 1, zn, size);
    int nf = 0;
    cg_nfields(fn, B, 1, ns, &nf);
    // All field names are collected first, so they are returned even when the wanted field cannot
    // be read.
    for (int f = 1; f <= nf; ++f) {
      char fname[33];
      CGNS_ENUMT(DataType_t) t;
      cg_field_info(fn, B, 1, ns, f, &t, fname);
      out.names.emplace_back(fname);
    }
    // For a three-dimensional structured zone the first three sizes are the vertex counts: 5, 4
    // and 2 give 40 values.
    out.values.assign(static_cast<std::size_t>(size[0] * size[1] * size[2]), 0.0);
    // Both ends of the range are inclusive and count from 1, so this covers the whole zone.
    cgsize_t lo[3] = {1, 1, 1}, hi[3] = {size[0], size[1], size[2]};
    if (cg_field_read(fn, B, 1, ns, field.c_str(), CGNS_ENUMV(RealDouble), lo, hi, out.values.data()) != CG_OK)
      out.values.clear();
  }
  cg_close(fn);
  return out;
}

}  // namespace fluvia::test
