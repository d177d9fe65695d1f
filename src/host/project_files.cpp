// Helpers of the project-file library shared by its files: status and text
// of the entry points, the room for a write, new CGNS files, the project
// file's lock and the rename that puts a new version in place, and the
// names and clean-up of the results folder.
#include <cgnslib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/layout.hpp"
#include "host/project_state.hpp"

namespace fluvia::host {

std::string g_error;

// The lock of the project file held by this process (-1: none): a write
// lock on the whole file, owned by an open file description, so that it
// lasts until that description is closed or the process ends, however it
// ends (the kernel releases it), and the closes of other descriptors of the
// file in this process (HDF5's, a copy's) leave it in place. Such a lock
// does not touch the shared locks HDF5 readers take (flock), so viewers
// still open the file during a run.
int g_lock_fd = -1;

// Status helpers: record what failed and return the non-zero status.
std::int32_t fail(const std::string& what) {
  g_error = what;
  return 1;
}
std::int32_t ok() {
  g_error.clear();
  return 0;
}

// Why nothing more can be written to `file`: the system's reason for the
// last failed call when it left one, otherwise the library's.
std::string write_reason(int err) {
  if (err != 0) return std::strerror(err);
  const std::string e = cg_get_error();
  return e.empty() ? std::string("write failed") : e;
}

// Checks, before a write of about `bytes` into `file`, that the file system
// has the room and the process's file size limit allows it. A write that
// fails inside HDF5 leaves the file in a state the library can no longer
// close, so a write that cannot fit is refused before it starts. The margin
// covers the file's own bookkeeping, written at its close. Returns an empty
// text when the write may go ahead, otherwise "<file>: <reason>".
std::string no_room(const std::string& file, std::uint64_t bytes, const std::string& shown) {
  const std::string& name = shown.empty() ? file : shown;
  const std::uint64_t need = bytes + bytes / 32 + (std::uint64_t{1} << 18);
  const auto slash = file.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  struct statvfs vs;
  // A file system that reports no size at all (some network and user-space
  // ones give zero blocks) is not checked; the free room is compared in
  // blocks, so a very large free count cannot overflow into a small one.
  if (::statvfs(dir.c_str(), &vs) == 0 && vs.f_blocks > 0) {
    const std::uint64_t unit = vs.f_frsize != 0 ? vs.f_frsize : vs.f_bsize;
    if (unit != 0 && static_cast<std::uint64_t>(vs.f_bavail) < (need + unit - 1) / unit)
      return name + ": " + std::strerror(ENOSPC);
  }
  struct rlimit rl;
  if (::getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    struct stat sb;
    const std::uint64_t now = ::stat(file.c_str(), &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
    if (now + need > static_cast<std::uint64_t>(rl.rlim_cur)) return name + ": " + std::strerror(EFBIG);
  }
  return {};
}

std::uint64_t file_bytes(const std::string& file) {
  struct stat sb;
  return ::stat(file.c_str(), &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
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

std::string tmp_name(const std::string& p) {
  return p + ".tmp" + std::to_string(static_cast<long>(getpid()));
}

// Creates (or empties) `file` for a new HDF5 file and tells why it cannot be
// written when it cannot: HDF5's own report of a failed open carries no
// reason. Returns an empty text on success, otherwise "<file>: <reason>".
static std::string creatable(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return file + ": " + std::strerror(errno);
  ::close(fd);
  return {};
}

// Opens `file` as a new CGNS file. Returns an empty text on success,
// otherwise "cannot write <file>: <reason>".
std::string open_new(const std::string& file, int& fn) {
  if (std::string e = creatable(file); !e.empty()) return "cannot write " + e;
  errno = 0;
  if (cg_set_file_type(CG_FILE_HDF5) || cg_open(file.c_str(), CG_MODE_WRITE, &fn)) {
    const int err = errno;
    std::remove(file.c_str());
    return "cannot write " + file + ": " + write_reason(err);
  }
  return {};
}

bool is_file_at(int fd, const std::string& path) {
  struct stat open_file, at_path;
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &at_path) == 0 &&
         open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

// Takes the write lock of the file at `path` on a new descriptor of it.
// The file may be replaced by a new version (a rename) between the open
// and the lock: the lock is then taken again on the file now at `path`.
LockResult lock_project(const std::string& path, int& fd_out, int& err) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      return LockResult::failed;
    }
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      err = errno;
      if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) {
        // A file system (or kernel) without such locks: the run goes on
        // unlocked rather than not at all.
        ::close(fd);
        fd_out = -1;
        return LockResult::taken;
      }
      ::close(fd);
      return (err == EAGAIN || err == EACCES) ? LockResult::in_use : LockResult::failed;
    }
    if (is_file_at(fd, path)) {
      fd_out = fd;
      return LockResult::taken;
    }
    ::close(fd);
  }
  err = EAGAIN;
  return LockResult::in_use;
}

void release_lock() {
  if (g_lock_fd >= 0) ::close(g_lock_fd);
  g_lock_fd = -1;
}

// Puts the new version `tmp` in place of the project file by a rename, with
// the project file's permissions. The new version is locked before it
// appears under the project's name, and the lock of the old one is released
// after: a second process that opened the old version in between finds,
// when it has its lock, that the file at the path is another one, and looks
// again. The permissions are given after the lock is taken: they may deny
// this process's own writing (a file that its group may write, its owner
// not). On failure errno tells why.
bool replace_project(const std::string& tmp) {
  int fd = -1, err = 0;
  if (g_lock_fd >= 0 && lock_project(tmp, fd, err) != LockResult::taken) {
    errno = err;
    return false;
  }
  ::chmod(tmp.c_str(), g_project.perms);
  if (std::rename(tmp.c_str(), g_project.path.c_str()) != 0) {
    err = errno;
    if (fd >= 0) ::close(fd);
    errno = err;
    return false;
  }
  if (fd >= 0) {
    release_lock();
    g_lock_fd = fd;
  }
  return true;
}

// Temporaries of the project file and of its results folder left by a
// process that no longer exists (a killed run, pack or probe): beside the
// project file its name followed by ".tmp<process id>" (the probe's copy
// with "-case" after it), in the results folder the names of this library's
// files followed by ".tmp<process id>". Those of a process that still runs
// (a reader probing the file) stay, and so does every other name: another
// project's files and temporaries ("<name>.tmp1.cgn", "<name>.tmp1.cgn.tmp2")
// and what someone else stored in the folder.
void remove_stale_temporaries() {
  // The process id of `name` when it is `stem` + ".tmp<digits>" (+ "-case"
  // when `probe`), else 0.
  const auto tmp_pid = [](const std::string& name, const std::string& stem, bool probe) -> long {
    const std::string head = stem + ".tmp";
    if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return 0;
    std::string digits = name.substr(head.size());
    if (probe) {
      if (digits.size() <= 5 || digits.compare(digits.size() - 5, 5, "-case") != 0) return 0;
      digits.resize(digits.size() - 5);
    }
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
      return 0;
    return std::stol(digits);
  };
  const auto ended = [](long pid) {
    return pid > 0 && pid != static_cast<long>(getpid()) && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
  };
  const auto slash = g_project.path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : g_project.path.substr(0, slash);
  std::error_code ec;
  std::vector<std::filesystem::path> doomed;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    long pid = tmp_pid(n, g_project.base, false);
    if (pid == 0) pid = tmp_pid(n, g_project.base, true);
    if (ended(pid) && e.is_regular_file(ec)) doomed.push_back(e.path());
  }
  for (const auto& e : std::filesystem::directory_iterator(g_project.path + ".results", ec)) {
    const std::string n = e.path().filename().string();
    const auto t = n.rfind(".tmp");
    if (t == std::string::npos) continue;
    const std::string stem = n.substr(0, t);
    // grid.cgn, iter.cgn or set_NNNN.cgn (four digits or more).
    const bool ours = stem == "grid.cgn" || stem == "iter.cgn" ||
                      (stem.size() >= 12 && stem.compare(0, 4, "set_") == 0 &&
                       stem.find_first_not_of("0123456789", 4) == stem.size() - 4 &&
                       stem.compare(stem.size() - 4, 4, ".cgn") == 0);
    if (ours && ended(tmp_pid(n, stem, false)) && e.is_regular_file(ec)) doomed.push_back(e.path());
  }
  for (const auto& f : doomed) std::filesystem::remove(f, ec);
}

// The results folder, as the project file's links name it (relative to the
// project file's folder) and as a path for this process.
std::string results_rel() { return g_project.base + ".results"; }
std::string results_dir() { return g_project.path + ".results"; }
std::string set_file_rel(int n) { return results_rel() + "/" + numbered("set_", n) + ".cgn"; }
std::string set_file(int n) { return results_dir() + "/" + numbered("set_", n) + ".cgn"; }
std::string grid_file_rel() { return results_rel() + "/grid.cgn"; }
std::string grid_file() { return results_dir() + "/grid.cgn"; }
std::string whole_file() { return results_dir() + "/whole.cgn"; }
std::string iter_file_rel() { return results_rel() + "/iter.cgn"; }
std::string iter_file() { return results_dir() + "/iter.cgn"; }

// Removes the files this library puts into the results folder (and their
// temporaries), then the folder when nothing else is in it: whatever else
// someone stored there stays. With `keep_current`, the files this run is
// writing stay: its temporaries and the final file built alongside.
void remove_results_dir(bool keep_current) {
  std::error_code ec;
  const std::filesystem::path dir = results_dir();
  if (!std::filesystem::is_directory(dir, ec)) return;
  const std::string own = ".tmp" + std::to_string(static_cast<long>(getpid()));
  std::vector<std::filesystem::path> doomed;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    const bool ours = n.rfind("grid.cgn", 0) == 0 ||
                      n.rfind("iter.cgn", 0) == 0 || n.rfind("whole.cgn", 0) == 0 ||
                      (n.rfind("set_", 0) == 0 && n.find(".cgn") != std::string::npos);
    const bool current = keep_current && ((n.size() > own.size() &&
                                           n.compare(n.size() - own.size(), own.size(), own) == 0) ||
                                          (n == "whole.cgn" && g_whole.fn >= 0));
    if (ours && !current && e.is_regular_file(ec)) doomed.push_back(e.path());
  }
  for (const auto& f : doomed) std::filesystem::remove(f, ec);
  std::filesystem::remove(dir, ec);  // only succeeds when empty
}

}  // namespace fluvia::host
