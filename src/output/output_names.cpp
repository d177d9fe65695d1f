#include "output/output_names.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/console.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"

namespace fluvia {

std::string output_number_text(std::int64_t n) {
  // Magnitude as an unsigned value, so that the most negative number is safe.
  std::uint64_t m = n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
  std::string digits = std::to_string(m);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return n < 0 ? "-" + digits : digits;
}

std::string name_out(std::int64_t index) {
  // index + N0 cannot overflow: both fit in 32 bits in every real run, and the
  // sum is formed in 64 bits.
  return trim_right(fname) + "." + output_number_text(index + std::int64_t(N0));
}

std::string out_file_path(const std::string& name) { return join_path(out_path, name); }

bool writes_out_files() {
  return i_HOT == 1 || (i_MAVS == 1 && (i_MR == 0 || i_MR == 1)) || i_VTK == 1 || i_TECP == 1 ||
         i_POV_file == 1 || i_DRI_file == 1;
}

void check_out_path() {
  if (!writes_out_files()) return;
  std::string folder = trim_right(out_path);
  std::size_t b = folder.find_first_not_of(' ');
  folder = b == std::string::npos ? std::string() : folder.substr(b);
  const std::string shown = folder.empty() ? std::string(".") : folder;
  struct stat st {};
  if (::stat(shown.c_str(), &st) != 0)
    fatal_stop("Output folder out_path does not exist: " + shown + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) fatal_stop("Output folder out_path does not exist: " + shown + ": not a folder");
  if (::access(shown.c_str(), W_OK | X_OK) != 0)
    fatal_stop("Output folder out_path is not writable: " + shown + ": " + std::strerror(errno));
}

void remove_restart_leftovers() {
  if (i_HOT != 1) return;
  // The restart files cycle through ten output numbers, each written under
  // "<name>.tmp<process id>" and renamed. Those of processes that no longer
  // exist go, and "<name>.tmp" of earlier versions; those of a process that
  // still runs (another project writing the same names) stay.
  namespace fs = std::filesystem;
  std::vector<std::string> stems;  // "<name>.tmp" of the ten names
  fs::path folder;
  for (int k = 0; k < 10; ++k) {
    const fs::path p(out_file_path(name_out(k)) + ".tmp");
    folder = p.parent_path();
    stems.push_back(p.filename().string());
  }
  if (folder.empty()) folder = ".";
  const auto leftover = [&](const std::string& n) {
    for (const std::string& stem : stems) {
      if (n.size() < stem.size() || n.compare(0, stem.size(), stem) != 0) continue;
      const std::string digits = n.substr(stem.size());
      if (digits.empty()) return true;
      if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      const long pid = std::stol(digits);
      return pid > 0 && pid != static_cast<long>(::getpid()) && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
             errno == ESRCH;
    }
    return false;
  };
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (leftover(e.path().filename().string()) && e.is_regular_file(ec)) doomed.push_back(e.path());
  for (const auto& f : doomed) ::unlink(f.c_str());
}

}  // namespace fluvia
