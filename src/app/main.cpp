// Program entry: one argument, the project file's path.
#include "app/run.hpp"

int main(int argc, char** argv) { return fluvia::fluvia_main(argc, argv); }
