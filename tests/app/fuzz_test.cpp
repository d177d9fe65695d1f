// Damaged files through the solver's readers: project files through the
// project-file library, restart files through the restart reader (the case
// descriptions are tried in tests/tools). Whatever the damage, a reader
// ends with a message or a success: never a crash, a hang or (in the
// sanitizer build) a sanitizer report. The mutations come from a fixed seed,
// so every run tries the same cases.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/driftwood_fields.hpp"
#include "fields/fields.hpp"
#include "common/console.hpp"
#include "host/dezedav.hpp"
#include "host/dezedav_control.hpp"
#include "output/restart_file.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const std::string& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// One mutation of `s`: bytes flipped, a cut, a piece repeated or removed
// (the same mutations as the case-description test's).
std::string mutate(std::string s, std::mt19937& rng, const std::string& alphabet) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  if (s.empty()) return s;
  switch (pick(5)) {
    case 0:  // a few bytes replaced
      for (std::size_t k = 1 + pick(4); k > 0; --k) {
        const std::size_t at = pick(s.size());
        s[at] = alphabet.empty() ? static_cast<char>(pick(256)) : alphabet[pick(alphabet.size())];
      }
      break;
    case 1:  // cut off
      s.resize(pick(s.size()));
      break;
    case 2: {  // a piece repeated
      const std::size_t a = pick(s.size()), n = 1 + pick(std::min<std::size_t>(64, s.size() - a));
      s.insert(pick(s.size()), s.substr(a, n));
      break;
    }
    case 3: {  // a piece removed
      const std::size_t a = pick(s.size());
      s.erase(a, 1 + pick(std::min<std::size_t>(64, s.size() - a)));
      break;
    }
    default:  // one bit flipped
      s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
  }
  return s;
}

// Runs `f` in a child process; true when the child ended by itself (any exit
// status) within the time limit, false when a signal ended it.
template <class F>
bool survives(F f) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    std::freopen("/dev/null", "w", stdout);
    f();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFEXITED(ws);
}

}  // namespace

// The damaged project files come in four slices of one fixed sequence, so
// that ctest can try them side by side (every open forks a reader child).
constexpr int kSlices = 4;
class DamagedProjectFiles : public ::testing::TestWithParam<int> {};

TEST_P(DamagedProjectFiles, NeverCrashTheReader) {
  constexpr int kFiles = 120;
  apptest::TempDir d;
  apptest::write_case(apptest::default_case(), d.file("good.cgn"));
  const std::string base = slurp(d.file("good.cgn"));
  std::mt19937 rng(7);
  int opened = 0, tried = 0;
  for (int n = 0; n < kFiles; ++n) {
    const std::string bytes = mutate(base, rng, "");
    if (n % kSlices != GetParam()) continue;
    ++tried;
    const std::string p = d.file("p.cgn");
    put(p, bytes);
    // In this process: the open reads a file in a child of its own first, so
    // damage that crashes HDF5 must come back as a failed open.
    fluvia::dezedav_reset();
    std::int32_t fid = -1, s = -1, nx = 0, ny = 0;
    fluvia::CG_KOVA_OPEN_F2C(p.c_str(), 1, fid, s, static_cast<std::int64_t>(p.size()));
    if (s == 0) {
      fluvia::CG_KOVA_READ_GRID2D_STR_SIZE_F2C(fid, nx, ny, s);
      ASSERT_EQ(s, 0);
      std::vector<double> x(static_cast<std::size_t>(nx) * ny), y(x.size());
      fluvia::CG_KOVA_READ_GRID2D_COORDS_F2C(fid, x.data(), y.data(), s);
      EXPECT_EQ(s, 0);
      fluvia::CG_KOVA_READ_GRID_REAL_NODE_F2C(fid, "Elevation", x.data(), s, 9);
      EXPECT_EQ(s, 0);
      fluvia::CG_KOVA_CLOSE_F2C(fid, s);
    } else {
      EXPECT_NE(fluvia::dezedav_last_error().find("p.cgn"), std::string::npos)
          << fluvia::dezedav_last_error();
    }
    // The reader never changes the file it was given.
    ASSERT_EQ(slurp(p), bytes) << n;
    opened += s == 0;
  }
  // A damaged copy may still open (the damage in a part that is not read).
  EXPECT_LT(opened, tried);
  // Nothing else was left in the folder.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(d.path)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, DamagedProjectFiles, ::testing::Range(0, kSlices));

TEST(Fuzz, DamagedRestartFilesNeverCrashTheReader) {
  using namespace fluvia;
  apptest::TempDir d;
  set_grid_sizes(4, 3, 2);
  alloc_all();
  drift_fields_alloc();
  out_path = d.path;
  fluvia::time = 3.5;
  write_hot("hot");
  const std::string base = slurp(d.file("hot"));
  ASSERT_GT(base.size(), 1000u);
  std::mt19937 rng(11);
  const std::string alphabet = " 0123456789.-+EeDdx\n\r\t";
  for (int n = 0; n < 150; ++n) {
    put(d.file("bad"), mutate(base, rng, n % 2 == 0 ? alphabet : std::string()));
    const bool fields_only = n % 4 == 1;
    const bool ok = survives([&] {
      // A stop ends the child at once, without the clean-up of a whole
      // process's exit.
      set_close_hook([] {
        std::fflush(nullptr);
        ::_exit(1);
      });
      if (fields_only)
        read_hot_fields(d.file("bad"));
      else
        read_hot(d.file("bad"));
    });
    ASSERT_TRUE(ok) << "damaged restart file " << n << " crashed the reader";
  }
}
