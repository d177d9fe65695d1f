// Opening, closing, the close hook and the stop request.
#include <cgnslib.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "common/console.hpp"
#include "host_fixture.hpp"

using namespace fluvia;
using namespace fluvia::test;

TEST(Open, BadPathsFailCleanlyAndCreateNothing) {
  dezedav_reset();
  TempDir dir;
  std::ofstream(dir.file("notes.txt")) << "not a project file\n";
  std::ofstream(dir.file("empty.cgn"));
  // A CGNS file that holds no case.
  {
    int fn = -1, B = 0;
    ASSERT_EQ(cg_open(dir.file("other.cgn").c_str(), CG_MODE_WRITE, &fn), CG_OK);
    cg_base_write(fn, "Other", 3, 3, &B);
    cg_close(fn);
  }
  struct Case {
    std::string name;
    std::string path;
    std::int32_t mode;
  } cases[] = {
      {"missing file", dir.file("missing.cgn"), 2},
      {"missing folder", dir.file("no/such/dir/case.cgn"), 2},
      {"text file", dir.file("notes.txt"), 2},
      {"empty file", dir.file("empty.cgn"), 2},
      {"a folder", dir.path, 2},
      {"empty path", "", 2},
      {"no case inside", dir.file("other.cgn"), 2},
      {"unknown mode", dir.file("other.cgn"), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = std::filesystem::exists(c.path)
                            ? std::filesystem::last_write_time(c.path)
                            : std::filesystem::file_time_type{};
    std::int32_t fid = -99, status = 0;
    CG_KOVA_OPEN_F2C(c.path.data(), c.mode, fid, status, static_cast<std::int64_t>(c.path.size()));
    EXPECT_NE(status, 0);
    EXPECT_EQ(fid, -99);
    EXPECT_FALSE(exists(c.path + ".results"));
    if (c.name.rfind("missing", 0) == 0) {
      EXPECT_FALSE(exists(c.path));
    }
    if (std::filesystem::exists(c.path)) {
      EXPECT_EQ(std::filesystem::last_write_time(c.path), before);
    }
  }
  // Nothing beside the inputs was created.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3);
}

TEST(Open, PathsAreTakenWhole) {
  // A long path with blanks is used as given: never cut to a fixed length.
  dezedav_reset();
  TempDir dir;
  const std::string sub = dir.path + "/a folder with a rather long name, well past sixty-four chars";
  std::filesystem::create_directories(sub);
  const std::string p = build(dir, "a folder with a rather long name, well past sixty-four chars/my case.cgn");
  std::string padded = p + "          ";  // a fixed-length text, blank-padded
  std::int32_t fid = -1, s = -1;
  CG_KOVA_OPEN_F2C(padded.data(), 2, fid, s, static_cast<std::int64_t>(padded.size()));
  ASSERT_EQ(s, 0) << dezedav_last_error();
  EXPECT_EQ(dezedav_cancel_path(), p + ".cancel");
  CG_KOVA_CLOSE_F2C(fid, s);
  EXPECT_EQ(s, 0);
}

TEST(Open, OnlyOneProjectAtATime) {
  dezedav_reset();
  TempDir dir;
  const std::string a = build(dir, "a.cgn"), b = build(dir, "b.cgn");
  std::int32_t fa = -1, fb = -1;
  ASSERT_EQ(open_run(a, fa), 0);
  EXPECT_NE(open_run(b, fb), 0);
  std::int32_t s = -1;
  CG_KOVA_CLOSE_F2C(fa, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(open_run(b, fb), 0);
  dezedav_reset();
}

// A case is never written over a project that a run holds, not even while
// the run puts new versions of it in place: the run's way of doing so (each
// new version locked before the rename that puts it under the project's
// name, the old one released after) goes on as fast as it can on a thread,
// while this thread writes a case to the same name 20000 times. Every
// write is refused. A check that asked only the file it had opened would,
// when that was the version just replaced and released, find it free and
// write over the version the run holds.
TEST(Open, ACaseIsNeverWrittenOverTheVersionsARunPutsInPlace) {
  TempDir dir;
  const std::string p = dir.file("p.cgn"), next = dir.file("next.cgn");
  const auto lock = [](int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  };
  int held = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(lock(held));
  std::atomic<bool> stop{false}, broke{false};
  std::atomic<int> versions{0};
  std::thread run([&] {
    while (!stop.load()) {
      const int fd = ::open(next.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || !lock(fd) || std::rename(next.c_str(), p.c_str()) != 0) {
        if (fd >= 0) ::close(fd);
        broke = true;
        return;
      }
      ::close(held);
      held = fd;
      ++versions;
    }
  });
  const CaseDescription c = small_case();
  // The window lies between two system calls: a write over the held
  // version takes some thousands of tries to meet it.
  int attempts = 0, written = 0, refused = 0;
  for (; attempts < 20000 && written == 0 && !broke.load(); ++attempts) {
    const std::string e = write_case_file(p, c);
    if (e.empty()) ++written;
    if (e == "the project file is in use by another process: " + p) ++refused;
  }
  stop = true;
  run.join();
  ::close(held);
  EXPECT_FALSE(broke.load());
  EXPECT_EQ(written, 0);
  EXPECT_EQ(refused, attempts);
  EXPECT_GT(versions.load(), 100);
}

TEST(Close, TheCloseHookClosesTheProjectFile) {
  dezedav_reset();
  TempDir dir;
  const std::string p = build(dir);
  std::int32_t fid = -1;
  ASSERT_EQ(open_run(p, fid), 0);
  run_close_hook();  // what a fatal stop does before it ends the process
  std::int32_t v = 0, s = 0;
  CG_KOVA_READ_INTEGER_F2C(fid, "i_layer", v, s, 7);
  EXPECT_NE(s, 0);
  // The project can be opened again: the close released it.
  EXPECT_EQ(open_run(p, fid), 0);
  dezedav_reset();
}

TEST(Cancel, StopFileAndSignals) {
  dezedav_reset();
  TempDir dir;
  const std::string p = build(dir);
  // A stop request left over from an earlier run does not stop the new one.
  std::ofstream(p + ".cancel") << "";
  std::int32_t fid = -1, flag = -1, s = -1;
  ASSERT_EQ(open_run(p, fid), 0);
  KOVA_INITOPTION_F2C(1, s);
  EXPECT_EQ(s, 0);
  KOVA_CHECK_CANCEL_F2C(flag);
  EXPECT_EQ(flag, 0);

  std::ofstream(p + ".cancel") << "";  // the user asks to stop
  KOVA_CHECK_CANCEL_F2C(flag);
  EXPECT_EQ(flag, 1);
  std::filesystem::remove(p + ".cancel");
  KOVA_CHECK_CANCEL_F2C(flag);
  EXPECT_EQ(flag, 0);

  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    dezedav_reset();
    ASSERT_EQ(open_run(p, fid), 0);
    KOVA_CHECK_CANCEL_F2C(flag);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(raise(sig), 0);  // handled: the process goes on
    KOVA_CHECK_CANCEL_F2C(flag);
    EXPECT_EQ(flag, 1);
    KOVA_CHECK_CANCEL_F2C(flag);  // and stays raised
    EXPECT_EQ(flag, 1);
  }
  dezedav_reset();
}
