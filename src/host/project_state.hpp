// Inside the project-file library: what it holds while a project file is
// open, split by how long each part lives, and the helpers its files share.
//
//   OpenProject     the open to the close        the file and its case
//   RunResults      the open to the close        the grid, the completed sets
//   SetInProgress   a set's start to its end     the set being written
//                                                (g_set is empty between sets)
//   WholeFile       the first set to the close   the final file built alongside,
//                   (or until it is given up)
//
// The map of the library's files is at the top of dezedav.cpp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/case_file.hpp"

namespace fluvia::host {

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

// The open project file, from the open to the close.
struct OpenProject {
  bool open = false;
  std::int32_t fid = 0;
  std::string given;    // the project file as named by the caller
  std::string path;     // the same file, symbolic links resolved
  std::string base;     // its file name
  mode_t perms = 0644;  // its permissions, kept by every new version
  std::int32_t mode = 0;
  CaseDescription cas;  // the case as read at the open
  std::map<std::string, const ConditionValue*> conditions;
};

// Results of this run, from the open to the close. The three-dimensional
// grid is kept in memory until the first result set starts, and the earlier
// run's results are replaced only once that set is complete, so a run that
// stops during start-up or in its first set leaves them as they were.
struct RunResults {
  bool earlier = false;  // the file holds results of an earlier run
  bool grid_pending = false;
  bool grid_written = false;  // the grid's file is written, under its temporary name
  std::vector<double> gx, gy, gz;
  bool grid3d = false;                // the grid's file has its name: sets are listed
  std::int32_t nx = 0, ny = 0, nz = 0;  // nodes of the three-dimensional grid
  // The completed sets, in order.
  std::vector<double> times;
  std::vector<int> set_numbers;
  std::vector<bool> set_has_grid;
  std::map<std::string, std::vector<double>> iter_values;
  std::vector<int> particle_sets;
};

// The result set being written, from its start to its end.
struct SetInProgress {
  int no = 0;           // its number, NNNN of its names
  int fn = -1;          // its file, open under its temporary name
  int sol = 0;          // its solution there (base 1, zone 1)
  int pbase = 0;        // its particles' base there, 0 for none
  int whole_sol = 0;    // the same two in the final file built alongside
  int whole_pbase = 0;
  bool failed = false;  // a write into the set failed: it cannot be ended
  std::string error;    // why
  bool has_time = false;
  double time = 0.0;
  bool grid = false;  // it has coordinates of its own
  std::map<std::string, double> iter;
};

// The final project file, built alongside while the run goes on (case,
// grid and every set written into it directly), so that the close only
// adds the step list and renames it. It is not part of the durable state:
// when anything goes wrong with it, the close resolves the links instead.
struct WholeFile {
  int fn = -1;
  bool ok = false;
  int B = 0, Z = 0, CB = 0;  // its result base and zone, its case base
};

extern OpenProject g_project;
extern RunResults g_run;
extern std::optional<SetInProgress> g_set;
extern WholeFile g_whole;

// Forgets the open project file: every part above back to its start.
void forget_project();

inline bool is_open(std::int32_t fid) { return g_project.open && fid == g_project.fid; }
inline bool can_write(std::int32_t fid) { return is_open(fid) && g_project.mode == 2; }

// ---------------------------------------------------------------------------
// project_files.cpp
// ---------------------------------------------------------------------------

// Text of the last failure of an entry point.
extern std::string g_error;

// Status helpers: record what failed and return the non-zero status.
std::int32_t fail(const std::string& what);
std::int32_t ok();

// Text argument: its characters up to the length (or a NUL), trailing
// blanks dropped.
std::string arg_text(const char* p, std::int64_t len);
bool valid_name(const std::string& s);
// "<prefix>NNNN"
std::string numbered(const char* prefix, int n);
std::string real_text(double v);
// "<p>.tmp<process id>"
std::string tmp_name(const std::string& p);

// Why nothing more can be written: the system's reason `err` when the
// failed call left one, otherwise the CGNS library's.
std::string write_reason(int err);
// Empty when a write of about `bytes` into `file` fits, else
// "<file or shown>: <reason>".
std::string no_room(const std::string& file, std::uint64_t bytes, const std::string& shown = {});
std::uint64_t file_bytes(const std::string& file);
// Opens `file` as a new CGNS file; empty text or "cannot write <file>: <reason>".
std::string open_new(const std::string& file, int& fn);

// The lock of the project file held by this process (-1: none).
extern int g_lock_fd;
// Whether the open file `fd` is the file now at `path` (a rename may have
// put another one there since it was opened).
bool is_file_at(int fd, const std::string& path);
enum class LockResult { taken, in_use, failed };
LockResult lock_project(const std::string& path, int& fd_out, int& err);
void release_lock();
// Puts the new version `tmp` in place of the project file; errno tells why not.
bool replace_project(const std::string& tmp);
void remove_stale_temporaries();

// The results folder and its files, as the project file's links name them
// (relative to the project file's folder) and as paths for this process.
std::string results_rel();
std::string results_dir();
std::string set_file_rel(int n);
std::string set_file(int n);
std::string grid_file_rel();
std::string grid_file();
std::string whole_file();
std::string iter_file_rel();
std::string iter_file();
void remove_results_dir(bool keep_current = false);

// ---------------------------------------------------------------------------
// case_probe.cpp
// ---------------------------------------------------------------------------

std::string read_case(const std::string& p, CaseDescription& cas, bool& earlier,
                      bool* lost = nullptr);
bool probe_case(const std::string& p);

// ---------------------------------------------------------------------------
// result_sets.cpp
// ---------------------------------------------------------------------------

// Gives up the final file built alongside (the close then resolves links);
// after a failed write into it the file is abandoned rather than closed.
void drop_whole(bool abandon = false);
// A set still open at the close was never completed: it is dropped.
void drop_open_set();

// ---------------------------------------------------------------------------
// publish.cpp
// ---------------------------------------------------------------------------

std::int32_t publish();
std::int32_t publish_set();
std::int32_t take_over_results();
bool publish_final();
bool consolidate();

}  // namespace fluvia::host
