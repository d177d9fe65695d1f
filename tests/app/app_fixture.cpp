/*
 * Builds small solver cases in memory, stores them as project files and runs the solver on them as
 * a separate process. A case goes from default_case, through changes by set_cond and drop_cond, to
 * write_case, and run_fluvia then takes the folder and file name and returns output and exit
 * status. The files can live in a TempDir, which must outlast the runs because its destructor
 * deletes the folder.
 */
#include "app_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

#include "app/calcondition.hpp"

namespace apptest {

namespace {
// Batch tests never wait for a key press: pauses read from an empty input.
const bool g_stdin_closed = std::freopen("/dev/null", "r", stdin) != nullptr;
}  // namespace

TempDir::TempDir() {
  (void)g_stdin_closed;
  // mkdtemp replaces the six X in place, so it needs this writable string, which then holds the
  // folder's real name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "fluvia-app-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  path = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Replaces the first entry with this key or appends one, so repeated calls add no duplicates. The
// type held in v alone decides the stored type: 1 gives an integer, 1.0 a real, with no check
// against the key table.
void set_cond(fluvia::CaseDescription& c, const std::string& key, Value v) {
  fluvia::ConditionValue cv;
  if (auto* i = std::get_if<std::int32_t>(&v)) cv = fluvia::ConditionValue::integer(*i);
  else if (auto* r = std::get_if<double>(&v)) cv = fluvia::ConditionValue::real(*r);
  else cv = fluvia::ConditionValue::text(std::get<std::string>(v));
  for (auto& [name, val] : c.conditions)
    if (name == key) {
      val = cv;
      return;
    }
  c.conditions.emplace_back(key, cv);
}

void drop_cond(fluvia::CaseDescription& c, const std::string& key) {
  std::erase_if(c.conditions, [&](const auto& p) { return p.first == key; });
}

// Gives every known key a filler value of its type first, so that the table below lists only those
// that need another.
fluvia::CaseDescription default_case(int nx, int ny) {
  fluvia::CaseDescription c;
  for (const auto& k : fluvia::calcondition_keys()) {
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
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      // Nodes are stored with i fastest, 1.0 apart in i and 0.5 in j; the bed drops 0.001 per
      // node, from 0.029 to 0 for nx = 30.
      c.x.push_back(1.0 * (i - 1));
      c.y.push_back(0.5 * (j - 1));
      z.push_back(0.001 * (nx - i));
    }
  c.node_reals.emplace_back("Elevation", z);
  // Cells lie between nodes: 30 by 12 nodes give 29 * 11 = 319 values.
  const std::size_t nc = std::size_t(nx - 1) * std::size_t(ny - 1);
  for (const char* n : {"Obstacle", "Vegetation", "Roughness", "UnderPass_Cell", "UnErodable", "Pump"})
    c.cell_integers.emplace_back(n, std::vector<std::int32_t>(nc, 0));
  for (const char* n : {"Obstacle_Height", "Underpass_Bottom_Height", "Underpass_Top_Height"})
    c.cell_reals.emplace_back(n, std::vector<double>(nc, -99999999.0));
  return c;
}

void write_case(const fluvia::CaseDescription& c, const std::string& path) {
  // A failed ASSERT leaves only this function; the calling test goes on.
  const std::string err = fluvia::write_case_file(path, c);
  ASSERT_EQ(err, "") << path;
}

RunResult run_fluvia(const std::string& dir, const std::string& project) {
  RunResult r;
  const std::string cmd = "cd '" + dir + "' && '" + FLUVIA_EXE + "' '" + project + "' </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  // Reads to the end before pclose, so the program is not cut off while still writing.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  // This is the shell's status; -1 means a signal ended the shell.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}

// Matches whole lines only and returns the first index, counted from 0, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == text) return int(i);
  return -1;
}

}  // namespace apptest
