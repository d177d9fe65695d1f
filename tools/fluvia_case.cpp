// fluvia-case: builds a project file from a case description.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    std::fprintf(stderr, "usage: fluvia-case CASE.toml -o PROJECT.cgn\n");
    return 1;
  }
  std::fprintf(stderr, "fluvia-case: not built yet\n");
  return 1;
}
