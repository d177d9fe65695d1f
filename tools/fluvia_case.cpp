// fluvia-case: builds a project file from a case description.
//
//   fluvia-case CASE.toml -o PROJECT.cgn
//   fluvia-case --defaults        prints the table of built-in conditions
//   fluvia-case --pack PROJECT.cgn  packs the results of a killed run into
//                                   the project file
//
// Every condition the solver reads starts from its built-in value; the case
// names only what it changes. Bad input gets a clear message and no output
// file; the project file is written under a temporary name and renamed.
#include <cstdio>
#include <cstring>
#include <string>

#include "case_defaults.hpp"
#include "case_toml.hpp"
#include "host/case_file.hpp"
#include "host/dezedav_control.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: fluvia-case CASE.toml -o PROJECT.cgn\n"
               "       fluvia-case --defaults\n"
               "       fluvia-case --pack PROJECT.cgn\n");
  return 2;
}

void print_defaults() {
  std::printf("| Key | Type | Default | Group | Meaning |\n|---|---|---|---|---|\n");
  for (const auto& d : fluvia::condition_defaults()) {
    std::string value;
    if (d.type == 't')
      value = std::string("\"") + d.text + "\"";
    else if (d.type == 'i')
      value = std::to_string(static_cast<long>(d.number));
    else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", d.number);
      value = buf;
    }
    const char* type = d.type == 'i' ? "integer" : d.type == 'r' ? "real" : "text";
    std::printf("| `%s` | %s | %s | %s | %s |\n", d.key, type, value.c_str(), d.group, d.meaning);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--defaults") == 0) {
    print_defaults();
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--pack") == 0) {
    const std::string err = fluvia::dezedav_pack(argv[2]);
    if (!err.empty()) {
      std::fprintf(stderr, "fluvia-case: %s: %s\n", argv[2], err.c_str());
      return 1;
    }
    std::printf("fluvia-case: packed the results into %s\n", argv[2]);
    return 0;
  }
  std::string input, output;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "-o") == 0 && a + 1 < argc)
      output = argv[++a];
    else if (input.empty() && argv[a][0] != '-')
      input = argv[a];
    else
      return usage();
  }
  if (input.empty() || output.empty()) return usage();
  fluvia::CaseDescription c;
  std::string err = fluvia::build_case(input, c);
  if (err.empty()) err = fluvia::write_case_file(output, c);
  if (!err.empty()) {
    std::fprintf(stderr, "fluvia-case: %s: %s\n", input.c_str(), err.c_str());
    return 1;
  }
  std::printf("fluvia-case: wrote %s (%d x %d nodes, %zu conditions, %zu cell attributes, %zu tables)\n",
              output.c_str(), c.nx, c.ny, c.conditions.size(),
              c.cell_integers.size() + c.cell_reals.size(), c.tables.size());
  return 0;
}
