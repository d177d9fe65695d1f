/*
 * Turns a TOML case file into a complete CaseDescription, or into a message that tells the user
 * what is wrong with it. build_case drives the work in a fixed order: conditions, grid, cell
 * attributes, then tables, because the grid check reads the side-wall conditions and the
 * attributes are sized from the grid's nx and ny. CSV files named by the case are read through
 * read_csv, relative to the case file's folder. The helpers report a bad entry by throwing
 * CaseError from wherever they are, and build_case catches it and returns the text. The result is
 * gathered in a local object and handed over only at the end, so a failed build leaves the
 * caller's object as it was.
 */
#include "case_toml.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <toml++/toml.h>
#include <unistd.h>
#include <vector>

#include "case_defaults.hpp"

namespace fluvia {

namespace {

// Raised with the message for the user; caught in build_case.
struct CaseError {
  std::string message;
};

// Being noreturn, this lets value readers such as number() and integer() end in an error call
// without a return statement after it.
[[noreturn]] void error(const std::string& m) { throw CaseError{m}; }

std::string where(const toml::node& n) {
  const auto& s = n.source();
  return s.begin.line ? " (line " + std::to_string(s.begin.line) + ")" : std::string();
}

// Suffix for messages about unknown names; empty when nothing in the known list is close enough,
// so it can be appended without a test.
std::string suggestion(const std::string& word, const std::vector<std::string>& known) {
  const std::string near = nearest(word, known);
  return near.empty() ? std::string() : " (did you mean \"" + near + "\"?)";
}

// Refuses the first key that is not in the known list. A misspelt optional key would otherwise be
// passed over in silence and the case would run with the default.
void check_keys(const toml::table& t, const std::string& what,
                const std::vector<std::string>& known) {
  for (auto&& [k, v] : t) {
    const std::string key(k.str());
    if (std::find(known.begin(), known.end(), key) == known.end())
      error("unknown key \"" + key + "\" in " + what + where(v) + suggestion(key, known));
  }
}

// Reads a real value. A whole number is accepted too, so "slope = 0" works as well as "slope =
// 0.0"; a text or a boolean is refused.
double number(const toml::node& n, const std::string& what) {
  if (auto v = n.as_floating_point()) {
    // TOML allows nan and inf; no length, level or parameter of a case is
    // either.
    if (!std::isfinite(v->get())) error(what + " must be a finite number" + where(n));
    return v->get();
  }
  if (auto v = n.as_integer()) return static_cast<double>(v->get());
  error(what + " must be a number" + where(n));
}

// Stricter than number(): a value written as 3.0 is a floating-point node in TOML and is refused
// here, even though it is whole.
std::int64_t integer(const toml::node& n, const std::string& what) {
  if (auto v = n.as_integer()) return v->get();
  error(what + " must be an integer" + where(n));
}

// TOML integers have 64 bits, so the range is tested before the cast; 3000000000 is reported as
// out of range instead of wrapping to a negative number.
std::int32_t int32(const toml::node& n, const std::string& what) {
  const std::int64_t v = integer(n, what);
  if (v < INT32_MIN || v > INT32_MAX) error(what + " is out of range" + where(n));
  return static_cast<std::int32_t>(v);
}

// ---- CSV ----

struct Csv {
  std::vector<std::string> header;  // empty when the file has none
  std::vector<std::vector<double>> rows;
  // Runs parallel to rows: lines[r] is the place of rows[r] in the file. Skipped blank and comment
  // lines make the two counts differ, so messages must use this one.
  std::vector<int> lines;  // line number of each row
};

// Strips white space at both ends. A text of blanks only gives an empty string, since the second
// loop stops where the first one ended.
std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Accepts a field only if the whole of it is one finite number: "12abc", an empty field, "nan" and
// a value that overflows to infinity all return false. v may have been overwritten even then.
bool parse_double(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(v);
}

// Reads a comma-separated file of numbers with `columns` values per row; a
// first line that is not numeric is taken as the header.
Csv read_csv(const std::string& path, const std::string& shown, std::size_t columns) {
  std::ifstream in(path);
  if (!in) error("cannot read CSV file \"" + shown + "\"");
  Csv csv;
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    // Counted before lines are skipped, so the number agrees with what an editor shows.
    ++no;
    // Files with CRLF line ends leave the carriage return on the line, since getline removes only
    // the newline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, ',')) fields.push_back(trim(f));
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    while (!fields.empty() && fields.back().empty()) fields.pop_back();  // trailing comma
    std::vector<double> row;
    bool numeric = true;
    // Stops at the first field that is not a number, so row may be incomplete when numeric is
    // false; such a row is never stored.
    for (const auto& x : fields) {
      double v = 0;
      if (!parse_double(x, v)) {
        numeric = false;
        break;
      }
      row.push_back(v);
    }
    if (!numeric) {
      // Only the first line with content can be a header. Once a header or a row has been taken,
      // text in a field is an error. An empty field between two commas also counts as not numeric.
      if (csv.rows.empty() && csv.header.empty()) {
        csv.header = fields;
        if (columns && fields.size() != columns)
          error("CSV file \"" + shown + "\" line " + std::to_string(no) + ": expected " +
                std::to_string(columns) + " columns, found " + std::to_string(fields.size()));
        continue;
      }
      error("CSV file \"" + shown + "\" line " + std::to_string(no) + ": not a number");
    }
    // A fixed width from the caller goes first, then that of the header. This check is what lets
    // callers index row[0] to row[columns - 1], or any header position, without testing again.
    const std::size_t want = columns ? columns : csv.header.size();
    if (want && row.size() != want)
      error("CSV file \"" + shown + "\" line " + std::to_string(no) + ": expected " +
            std::to_string(want) + " values, found " + std::to_string(row.size()));
    csv.rows.push_back(std::move(row));
    csv.lines.push_back(no);
  }
  if (csv.rows.empty()) error("CSV file \"" + shown + "\" has no rows");
  return csv;
}

// CSV values arrive as doubles, so an index must be shown to be whole before the cast: 2.5 and 0
// are refused. The upper limit of 1e8 keeps the result well within 32 bits; whether it lies inside
// the grid is for the caller to check.
std::int32_t csv_index(double v, const std::string& shown, int line) {
  if (v != std::floor(v) || v < 1 || v > 1e8)
    error("CSV file \"" + shown + "\" line " + std::to_string(line) +
          ": index must be a whole number from 1");
  return static_cast<std::int32_t>(v);
}

// ---- Conditions ----

void read_conditions(const toml::table* t, CaseDescription& c) {
  std::vector<std::string> known;
  std::map<std::string, std::size_t> index;
  for (const auto& d : condition_defaults()) {
    // The position the next entry will take in c.conditions, stored before the entry is appended.
    index[d.key] = c.conditions.size();
    known.emplace_back(d.key);
    switch (d.type) {
      case 'i':
        c.conditions.emplace_back(d.key, ConditionValue::integer(static_cast<std::int32_t>(d.number)));
        break;
      case 'r':
        c.conditions.emplace_back(d.key, ConditionValue::real(d.number));
        break;
      default:
        c.conditions.emplace_back(d.key, ConditionValue::text(d.text));
    }
  }
  if (!t) return;
  for (auto&& [k, v] : *t) {
    const std::string key(k.str());
    const auto it = index.find(key);
    if (it == index.end())
      error("unknown condition key \"" + key + "\"" + where(v) + suggestion(key, known));
    // The reference stays valid because the list no longer grows in this loop; only existing
    // entries change.
    ConditionValue& cv = c.conditions[it->second].second;
    const std::string what = "condition \"" + key + "\"";
    // The kind was fixed by the default and is not changed by the case: an integer condition
    // refuses 1.0, while a real one accepts 1.
    switch (cv.kind) {
      case ConditionValue::Kind::Integer:
        cv.i = int32(v, what);
        break;
      case ConditionValue::Kind::Real:
        cv.r = number(v, what);
        break;
      case ConditionValue::Kind::Text:
        if (!v.is_string()) error(what + " must be a text" + where(v));
        cv.s = v.as_string()->get();
        if (cv.s.size() > 256) error(what + " is longer than 256 characters" + where(v));
        break;
    }
  }
}

// ---- Grid ----

std::int32_t condition_int(const CaseDescription& c, const std::string& key) {
  for (const auto& [k, v] : c.conditions)
    if (k == key && v.kind == ConditionValue::Kind::Integer) return v.i;
  return 0;
}

// The smallest grid the solver runs on: 3 nodes along i; across, 3, or 4
// with a side wall (a wall mirrors the flow across its first cell row).
void check_grid_size(std::int64_t nx, std::int64_t ny, const CaseDescription& c,
                     const std::string& what) {
  // A wall on either side is enough to raise the minimum: with j_SBCl = 1, a grid of 3 by 3 nodes
  // is refused and 3 by 4 is accepted.
  const bool wall = condition_int(c, "j_SBCr") == 1 || condition_int(c, "j_SBCl") == 1;
  const std::int64_t ny_min = wall ? 4 : 3;
  if (nx < 3 || ny < ny_min)
    error(what + " has " + std::to_string(nx) + " by " + std::to_string(ny) +
          " nodes; at least 3 by " + std::to_string(ny_min) + " are needed" +
          (wall ? " with a side wall (j_SBCr or j_SBCl = 1)" : ""));
  // The nodes, their attributes and the library's copies while the file is
  // written: about 100 bytes a node. A grid that cannot be held is refused
  // before anything is built.
  const long double need = 100.0L * static_cast<long double>(nx) * static_cast<long double>(ny);
  // Physical memory in bytes. If the system cannot tell one of the two figures the product is
  // negative, and the memory test below is skipped.
  const long double have = static_cast<long double>(::sysconf(_SC_PHYS_PAGES)) *
                           static_cast<long double>(::sysconf(_SC_PAGE_SIZE));
  // The node count must also fit a signed 32-bit integer, whatever the memory. The product is
  // taken in long double so that it cannot overflow before it is compared.
  const bool too_many = static_cast<long double>(nx) * static_cast<long double>(ny) > 2147483647.0L;
  // The estimate may take at most half of the memory. A grid of 1000 by 1000 nodes needs 100 MB by
  // it and is refused on a machine with less than 200 MB.
  if (too_many || (have > 0 && need > have / 2))
    error(what + " of " + std::to_string(nx) + " by " + std::to_string(ny) +
          " nodes is too large to build: it needs about " +
          std::to_string(static_cast<long long>(need / 1e6L)) + " MB, this machine has " +
          std::to_string(static_cast<long long>(have / 1e6L)) + " MB");
}

// Builds a straight channel from a few dimensions. Nodes are appended with i running fastest, the
// same order in which csv_grid stores them, so node (i, j) counted from 0 sits at i + nx * j.
void generated_grid(const toml::table& g, CaseDescription& c) {
  check_keys(g, "[grid]",
             {"length", "width", "nx", "ny", "slope", "bed_elevation", "bank_width",
              "bank_height"});
  for (const char* k : {"length", "width", "nx", "ny"})
    if (!g.contains(k)) error(std::string("[grid] needs \"") + k + "\" (or \"csv\")");
  const double length = number(*g.get("length"), "grid length");
  const double width = number(*g.get("width"), "grid width");
  const std::int32_t nx = int32(*g.get("nx"), "grid nx");
  const std::int32_t ny = int32(*g.get("ny"), "grid ny");
  const double slope = g.contains("slope") ? number(*g.get("slope"), "grid slope") : 0.0;
  const double z0 =
      g.contains("bed_elevation") ? number(*g.get("bed_elevation"), "grid bed_elevation") : 100.0;
  const double bw = g.contains("bank_width") ? number(*g.get("bank_width"), "bank_width") : 0.0;
  const double bh = g.contains("bank_height") ? number(*g.get("bank_height"), "bank_height") : 0.0;
  check_grid_size(nx, ny, c, "the grid");
  // Written as negated comparisons, so that anything not clearly in range fails. A bank width of 0
  // is allowed and means vertical sides; the bank height and the slope may have either sign.
  if (!(length > 0) || !(width > 0) || !(bw >= 0)) error("grid length and width must be positive");
  c.nx = nx;
  c.ny = ny;
  // The channel runs along x from 0 to `length`, centred on y = 0; the bed
  // falls by `slope` per metre; trapezoidal banks of horizontal width
  // `bank_width` rise by `bank_height` on both sides of the flat bottom.
  const double total = width + 2.0 * bw;
  std::vector<double> z;
  for (std::int32_t j = 0; j < ny; ++j)
    for (std::int32_t i = 0; i < nx; ++i) {
      const double x = length * i / (nx - 1);
      // The nodes are spread evenly over bottom and banks together, so a bank's foot falls on a
      // node only if the spacing happens to fit.
      const double y = -0.5 * total + total * j / (ny - 1);
      double rise = 0.0;
      // The share of the bank climbed at this y. With width 10, bank_width 2 and bank_height 3, a
      // node at y = 6 gives (6 - 5) / 2 = 0.5 and a rise of 1.5; the bottom clamps to 0 and the
      // outer edge reaches 1. The test keeps a zero bank width out of the division.
      if (bw > 0) rise = bh * std::clamp((std::fabs(y) - 0.5 * width) / bw, 0.0, 1.0);
      c.x.push_back(x);
      c.y.push_back(y);
      z.push_back(z0 - slope * x + rise);
    }
  c.node_reals.emplace_back("Elevation", std::move(z));
}

// Reads nodes given as i, j, x, y, z in any row order. The first pass finds the grid size from the
// largest indices, the second puts each row in its place.
void csv_grid(const std::string& file, const std::string& folder, CaseDescription& c) {
  const Csv csv = read_csv(folder + file, file, 5);
  std::int32_t nx = 0, ny = 0;
  for (std::size_t r = 0; r < csv.rows.size(); ++r) {
    nx = std::max(nx, csv_index(csv.rows[r][0], file, csv.lines[r]));
    ny = std::max(ny, csv_index(csv.rows[r][1], file, csv.lines[r]));
  }
  // Comes before the arrays are sized: a single mistyped index such as 100000000 would otherwise
  // ask for a huge allocation.
  check_grid_size(nx, ny, c, "the grid in \"" + file + "\"");
  const std::size_t nn = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  // With exactly nn rows, all indices within the maxima and no node given twice, every node must
  // have been given, so no separate search for gaps is needed.
  if (csv.rows.size() != nn)
    error("CSV file \"" + file + "\" has " + std::to_string(csv.rows.size()) +
          " nodes, a " + std::to_string(nx) + " by " + std::to_string(ny) + " grid needs " +
          std::to_string(nn));
  c.nx = nx;
  c.ny = ny;
  c.x.assign(nn, 0.0);
  c.y.assign(nn, 0.0);
  std::vector<double> z(nn, 0.0);
  std::vector<bool> seen(nn, false);
  for (std::size_t r = 0; r < csv.rows.size(); ++r) {
    const auto& row = csv.rows[r];
    // Node (2, 3) of a grid with nx = 5 goes to 1 + 5 * 2 = 11. The casts are exact because
    // csv_index has already checked both values in the first pass.
    const std::size_t k = static_cast<std::size_t>(row[0] - 1) +
                          static_cast<std::size_t>(nx) * static_cast<std::size_t>(row[1] - 1);
    if (seen[k])
      error("CSV file \"" + file + "\" line " + std::to_string(csv.lines[r]) + ": node given twice");
    seen[k] = true;
    c.x[k] = row[2];
    c.y[k] = row[3];
    z[k] = row[4];
  }
  c.node_reals.emplace_back("Elevation", std::move(z));
}

// ---- Cell attributes ----

const std::vector<std::string>& integer_attributes() {
  static const std::vector<std::string> v = {
      "Obstacle", "Vegetation", "Roughness",             "UnderPass_Cell", "UnErodable",
      "Pump",     "DriftWood",  "Driftwood_supply_cell", "Fence"};
  return v;
}
const std::vector<std::string>& real_attributes() {
  static const std::vector<std::string> v = {"Obstacle_Height", "Underpass_Bottom_Height",
                                             "Underpass_Top_Height"};
  return v;
}

// Fills one value per cell, in layers that overwrite each other: first "value", then the
// rectangles in their listed order, then the CSV rows. Where two of them cover a cell, the later
// one holds. The grid must be set before, since a grid of nx by ny nodes has nx - 1 by ny - 1
// cells.
void cell_attribute(const std::string& name, const toml::node& node, const std::string& folder,
                    CaseDescription& c) {
  const bool is_int = std::count(integer_attributes().begin(), integer_attributes().end(), name);
  const std::string what = "cell attribute \"" + name + "\"";
  const std::int32_t ni = c.nx - 1, nj = c.ny - 1;
  std::vector<double> v(static_cast<std::size_t>(ni) * static_cast<std::size_t>(nj), 0.0);
  // Both kinds of attribute are gathered as doubles. A double holds every 32-bit integer exactly,
  // so nothing is lost on the way back to integers at the end.
  auto value_of = [&](const toml::node& n) {
    return is_int ? static_cast<double>(int32(n, what + " value")) : number(n, what + " value");
  };
  if (!node.is_table()) {  // a bare value: uniform
    std::fill(v.begin(), v.end(), value_of(node));
  } else {
    const toml::table& t = *node.as_table();
    check_keys(t, "[cells." + name + "]", {"value", "rectangles", "csv"});
    if (const auto* u = t.get("value")) std::fill(v.begin(), v.end(), value_of(*u));
    if (const auto* r = t.get("rectangles")) {
      const toml::array* arr = r->as_array();
      if (!arr) error(what + ": \"rectangles\" must be a list" + where(*r));
      for (const auto& e : *arr) {
        const toml::table* rt = e.as_table();
        if (!rt) error(what + ": each rectangle is { i = [first, last], j = [first, last], value = ... }" + where(e));
        check_keys(*rt, what + " rectangle", {"i", "j", "value"});
        std::int32_t lo[2] = {0, 0}, hi[2] = {0, 0};
        const char* dirs[2] = {"i", "j"};
        const std::int32_t top[2] = {ni, nj};
        for (int d = 0; d < 2; ++d) {
          const toml::array* a = rt->get(dirs[d]) ? rt->get(dirs[d])->as_array() : nullptr;
          if (!a || a->size() != 2)
            error(what + ": rectangle needs " + dirs[d] + " = [first, last]" + where(e));
          lo[d] = int32(*a->get(0), what + " rectangle");
          hi[d] = int32(*a->get(1), what + " rectangle");
          // Ranges count from 1 and include both ends, so [3, 3] is a single row of cells. This
          // test is what keeps the index in the fill loop below inside the array; a reversed range
          // is refused too.
          if (lo[d] < 1 || hi[d] > top[d] || lo[d] > hi[d])
            error(what + ": rectangle " + dirs[d] + " = [" + std::to_string(lo[d]) + ", " +
                  std::to_string(hi[d]) + "] is outside cells 1.." + std::to_string(top[d]) +
                  where(e));
        }
        if (!rt->get("value")) error(what + ": rectangle needs a value" + where(e));
        const double val = value_of(*rt->get("value"));
        for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
          for (std::int32_t i = lo[0]; i <= hi[0]; ++i)
            v[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(ni) * static_cast<std::size_t>(j - 1)] = val;
      }
    }
    if (const auto* f = t.get("csv")) {
      if (!f->is_string()) error(what + ": \"csv\" must be a file name" + where(*f));
      const std::string file = f->as_string()->get();
      const Csv csv = read_csv(folder + file, file, 3);
      for (std::size_t r = 0; r < csv.rows.size(); ++r) {
        const auto& row = csv.rows[r];
        const std::int32_t i = csv_index(row[0], file, csv.lines[r]);
        const std::int32_t j = csv_index(row[1], file, csv.lines[r]);
        // csv_index has only ensured that the indices are whole and at least 1; the upper bound
        // depends on the grid and is tested here, before the cell is written.
        if (i > ni || j > nj)
          error("CSV file \"" + file + "\" line " + std::to_string(csv.lines[r]) + ": cell (" +
                std::to_string(i) + ", " + std::to_string(j) + ") is outside the grid's " +
                std::to_string(ni) + " by " + std::to_string(nj) + " cells");
        // Values from a CSV bypass int32(), so the same demands are made here. Without them the
        // later cast would cut 1.5 to 1, or be undefined for a value out of range.
        if (is_int && (row[2] != std::floor(row[2]) || row[2] < INT32_MIN || row[2] > INT32_MAX))
          error("CSV file \"" + file + "\" line " + std::to_string(csv.lines[r]) +
                ": the value must be a 32-bit integer");
        v[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(ni) * static_cast<std::size_t>(j - 1)] = row[2];
      }
    }
  }
  if (is_int) {
    std::vector<std::int32_t> iv(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) iv[k] = static_cast<std::int32_t>(v[k]);
    c.cell_integers.emplace_back(name, std::move(iv));
  } else {
    c.cell_reals.emplace_back(name, std::move(v));
  }
}

// ---- Tables ----

const std::map<std::string, std::vector<std::string>>& table_columns() {
  static const std::map<std::string, std::vector<std::string>> m = {
      {"Q_only", {"time", "discharge"}},
      {"Q_and_WL", {"time", "discharge", "water_level"}},
      {"shape_arbit", {"x", "y", "z"}}};
  return m;
}

void table(const std::string& name, const toml::node& node, const std::string& folder,
           CaseDescription& c) {
  const auto& cols = table_columns();
  const auto it = cols.find(name);
  std::vector<std::string> names;
  for (const auto& [n, v] : cols) names.push_back(n);
  if (it == cols.end()) error("unknown table \"" + name + "\"" + where(node) + suggestion(name, names));
  const toml::table* t = node.as_table();
  if (!t) error("table \"" + name + "\" must be a TOML table" + where(node));
  std::vector<std::string> allowed = it->second;
  allowed.push_back("csv");
  check_keys(*t, "[tables." + name + "]", allowed);
  // Gathers the columns apart from c, which receives the table only when it is complete.
  CaseTable out{name, {}};
  if (const auto* f = t->get("csv")) {
    if (!f->is_string()) error("table \"" + name + "\": \"csv\" must be a file name" + where(*f));
    const std::string file = f->as_string()->get();
    // Width 0 leaves the number of columns to the header, so a file may hold more columns than the
    // table needs; the extra ones are ignored, though they must be numeric as well.
    const Csv csv = read_csv(folder + file, file, 0);
    if (csv.header.empty())
      error("CSV file \"" + file + "\" needs a header line naming its columns");
    for (const auto& col : it->second) {
      const auto h = std::find(csv.header.begin(), csv.header.end(), col);
      if (h == csv.header.end())
        error("CSV file \"" + file + "\" has no column \"" + col + "\"" +
              suggestion(col, csv.header));
      // Columns are found by name, not by place. The index is valid in every row because read_csv
      // has held each row to the width of the header.
      const std::size_t k = static_cast<std::size_t>(h - csv.header.begin());
      std::vector<double> v;
      for (const auto& row : csv.rows) v.push_back(row[k]);
      out.columns.emplace_back(col, std::move(v));
    }
  } else {
    for (const auto& col : it->second) {
      const toml::node* n = t->get(col);
      if (!n) error("table \"" + name + "\" needs the column \"" + col + "\" (or \"csv\")");
      const toml::array* a = n->as_array();
      if (!a || a->empty()) error("table \"" + name + "\": column \"" + col + "\" must be a list of numbers" + where(*n));
      std::vector<double> v;
      for (const auto& e : *a) v.push_back(number(e, "table \"" + name + "\" column \"" + col + "\""));
      // Each list is compared with the first one, so entry n of every column belongs to the same
      // row. A CSV needs no such test, its rows being of equal width.
      if (!out.columns.empty() && v.size() != out.columns.front().second.size())
        error("table \"" + name + "\": columns of different lengths" + where(*n));
      out.columns.emplace_back(col, std::move(v));
    }
  }
  c.tables.push_back(std::move(out));
}

// An underpass under an obstacle must leave the structure at least the top
// layer: the solver splits such a column at the underpass, and a split at or
// above the top layer leaves the column no layer to follow the surface.
void check_underpass_layers(const CaseDescription& c) {
  const std::vector<std::int32_t>* obst = nullptr;
  const std::vector<std::int32_t>* under = nullptr;
  for (const auto& [n, v] : c.cell_integers) {
    if (n == "Obstacle") obst = &v;
    if (n == "UnderPass_Cell") under = &v;
  }
  // Without both attributes there is nothing to compare. build_case calls this after it has added
  // the missing integer attributes as zeros, which pass the test.
  if (!obst || !under) return;
  const std::int32_t layers = condition_int(c, "i_layer");
  const std::size_t ni = static_cast<std::size_t>(c.nx - 1);
  // Only cells with a positive Obstacle are held to the limit: with i_layer = 10, 9 open layers
  // pass and 10 are refused. The message turns the position back into a cell counted from 1; with
  // ni = 5, k = 7 is cell (3, 2).
  for (std::size_t k = 0; k < obst->size(); ++k)
    if ((*obst)[k] > 0 && (*under)[k] >= layers)
      error("cell attribute \"UnderPass_Cell\": cell (" + std::to_string(k % ni + 1) + ", " +
            std::to_string(k / ni + 1) + ") has " + std::to_string((*under)[k]) +
            " open layers under \"Obstacle\" = " + std::to_string((*obst)[k]) +
            ", which does not fit i_layer = " + std::to_string(layers) +
            " (an underpass must be less than i_layer)");
}

}  // namespace

// Finds the candidate with the fewest single-letter insertions, deletions and replacements,
// ignoring case; among equals the first wins. "lenght" is 2 edits from "length", a swap counting
// as two, and a word of 6 letters allows (6 + 2) / 3 = 2, so it is suggested. Returns an empty
// string when nothing is that close.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
  auto lower = [](std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  const std::string w = lower(word);
  std::string best;
  std::size_t best_d = std::string::npos;
  for (const auto& cand : candidates) {
    const std::string c = lower(cand);
    // Two rows of the edit-distance table suffice, as each entry depends only on its own row and
    // the one before. After the swap prev holds the row just finished, so the final distance is
    // read from prev.
    std::vector<std::size_t> prev(c.size() + 1), cur(c.size() + 1);
    for (std::size_t j = 0; j <= c.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= w.size(); ++i) {
      cur[0] = i;
      for (std::size_t j = 1; j <= c.size(); ++j)
        cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (w[i - 1] == c[j - 1] ? 0 : 1)});
      std::swap(prev, cur);
    }
    if (prev[c.size()] < best_d) {
      best_d = prev[c.size()];
      best = cand;
    }
  }
  // Close means: at most a third of the word differs (at least one edit).
  if (best_d == std::string::npos || best_d > std::max<std::size_t>(1, (w.size() + 2) / 3)) return {};
  return best;
}

// Returns an empty string on success and the message otherwise. Only CaseError and the parser's
// error become messages; other exceptions, such as running out of memory, pass through to the
// caller.
std::string build_case(const std::string& path, CaseDescription& out) {
  try {
    toml::table doc;
    // The overloads taking an error code do not throw, so a path that cannot be examined ends in a
    // returned message rather than a filesystem exception.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
      return "this is a folder, not a case file (give the TOML file itself)";
    if (!std::filesystem::exists(path, ec)) return "no such file";
    try {
      doc = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
      const auto& s = e.source();
      return std::string(e.description()) + " (line " + std::to_string(s.begin.line) + ")";
    }
    const auto slash = path.find_last_of('/');
    // Keeps the slash, so that file names can be appended directly: "runs/a/case.toml" gives
    // "runs/a/". A bare file name gives an empty folder, and files are then sought in the working
    // directory.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    check_keys(doc, "the case", {"conditions", "grid", "cells", "tables"});
    CaseDescription c;
    const toml::node* cond = doc.get("conditions");
    if (cond && !cond->is_table()) error("[conditions] must be a table");
    // Called even when the case has no [conditions], since this is what puts the defaults in.
    read_conditions(cond ? cond->as_table() : nullptr, c);

    const toml::table* g = doc.get("grid") ? doc.get("grid")->as_table() : nullptr;
    if (!g) error("the case needs a [grid]");
    if (const auto* f = g->get("csv")) {
      // A grid from a file takes all its geometry from there, so length, nx and the like beside
      // "csv" are refused rather than ignored.
      check_keys(*g, "[grid]", {"csv"});
      if (!f->is_string()) error("[grid] csv must be a file name" + where(*f));
      csv_grid(f->as_string()->get(), folder, c);
    } else {
      generated_grid(*g, c);
    }

    if (const toml::node* cells = doc.get("cells")) {
      const toml::table* ct = cells->as_table();
      if (!ct) error("[cells] must be a table");
      std::vector<std::string> known = integer_attributes();
      known.insert(known.end(), real_attributes().begin(), real_attributes().end());
      for (auto&& [k, v] : *ct) {
        const std::string name(k.str());
        if (std::find(known.begin(), known.end(), name) == known.end())
          error("unknown cell attribute \"" + name + "\"" + where(v) + suggestion(name, known));
        cell_attribute(name, v, folder, c);
      }
    }
    // Every attribute the solver reads is written; those the case does not
    // name hold the value that stands for "no such feature".
    for (const auto& name : integer_attributes()) {
      // Names the case has given are already in the list; adding only the others leaves each
      // attribute there exactly once.
      bool given = false;
      for (const auto& [n, v] : c.cell_integers) given = given || n == name;
      if (!given)
        c.cell_integers.emplace_back(
            name, std::vector<std::int32_t>(static_cast<std::size_t>(c.nx - 1) *
                                                static_cast<std::size_t>(c.ny - 1),
                                            0));
    }
    check_underpass_layers(c);
    for (const auto& name : real_attributes()) {
      bool given = false;
      for (const auto& [n, v] : c.cell_reals) given = given || n == name;
      if (!given)
        c.cell_reals.emplace_back(name, std::vector<double>(static_cast<std::size_t>(c.nx - 1) *
                                                                static_cast<std::size_t>(c.ny - 1),
                                                            -99999999.0));
    }
    if (const toml::node* tables = doc.get("tables")) {
      const toml::table* tt = tables->as_table();
      if (!tt) error("[tables] must be a table");
      for (auto&& [k, v] : *tt) table(std::string(k.str()), v, folder, c);
    }
    // Reached only when every step has passed.
    out = std::move(c);
    return {};
  } catch (const CaseError& e) {
    return e.message;
  }
}

}  // namespace fluvia
