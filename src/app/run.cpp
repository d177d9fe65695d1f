// Program entry and the end of the run.
#include "app/run.hpp"

#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"

namespace fluvia {

void cgns_open_file(std::int32_t& fid, std::string& name, int argc, char** argv) {
  print_line("----- start input conditions -----");
  // The path is taken whole: cutting it to a fixed field would open another
  // file, or none.
  if (argc == 2) {
    name = argv[1];
    print_line(trim_right(name), ",   ier = ", 0);
  }
  const std::string path = trim_right(name);
  std::int32_t id = 0;
  std::int32_t status = 0;
  CG_KOVA_OPEN_F2C(path.c_str(), 2, id, status, static_cast<std::int64_t>(path.size()));
  print_line("icgns=", id);
  if (status != 0) {
    print_line(dezedav_last_error());
    print_line("*** Open error of CGNS file ***");
    stop_with_status(1);
  }
  KOVA_INITOPTION_F2C(1, status);
  fid = id;
}

int fluvia_main(int argc, char** argv) {
  if (argc != 2 || trim_right(argv[1]).empty()) {
    print_line("usage: fluvia PROJECT_FILE.cgn");
    return 1;
  }
  set_flush_to_zero();
  time0 = 0.0;
  set_fric_table(cf_log);

  cgns_open_file(icgns, openfile, argc, argv);
  print_line("0 icgns=", icgns);
  print_line("0 openfile=", trim_right(openfile));

  startup_sequence();
  time_loop();

  // Normal end: time has reached etime.
  CG_KOVA_CLOSE_F2C(icgns, istat);
  set_close_hook(nullptr);
  if (istat != 0) {
    print_line("The project file could not be closed:", dezedav_last_error());
    stop_with_status(1);
  }
  print_line("istat final=", istat);
  print_line("icgns   =", icgns);
  std::string field = openfile;
  if (field.size() < 64) field.resize(64, ' ');
  print_line("openfile=", field);
  print_line("Good Bye!");
  return 0;
}

}  // namespace fluvia
