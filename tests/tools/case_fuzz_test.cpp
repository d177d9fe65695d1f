// Mutated case descriptions through the case reader and writer: whatever the
// damage, the result is a message or a project file, never a crash, a hang
// or (in the sanitizer build) a sanitizer report. The mutations come from a
// fixed seed, so every run tries the same cases.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "case_toml.hpp"
#include "host/case_file.hpp"

namespace {

// One mutation of `s`: characters of the TOML syntax dropped in, a cut, a
// piece repeated or removed, a bit flipped.
std::string mutate(std::string s, std::mt19937& rng) {
  static const std::string alphabet = "[]{}=,.\"'#\n -+0123456789eEinfatruxyz_";
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  if (s.empty()) return s;
  switch (pick(5)) {
    case 0:
      for (std::size_t k = 1 + pick(4); k > 0; --k) s[pick(s.size())] = alphabet[pick(alphabet.size())];
      break;
    case 1:
      s.resize(pick(s.size()));
      break;
    case 2: {
      const std::size_t a = pick(s.size()), n = 1 + pick(std::min<std::size_t>(64, s.size() - a));
      s.insert(pick(s.size()), s.substr(a, n));
      break;
    }
    case 3: {
      const std::size_t a = pick(s.size());
      s.erase(a, 1 + pick(std::min<std::size_t>(64, s.size() - a)));
      break;
    }
    default:
      s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
  }
  return s;
}

}  // namespace

TEST(CaseFuzz, MutatedCaseDescriptionsGiveAMessageOrAProject) {
  char tmpl[] = "/tmp/fluvia-fuzz-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ifstream in(std::string(FLUVIA_SOURCE_DIR) + "/examples/straight-channel/case.toml");
  std::stringstream ss;
  ss << in.rdbuf();
  // The example plus an attribute with rectangles, a CSV attribute and a table.
  const std::string base = ss.str() +
                           "[cells.Obstacle]\nvalue = 0\n"
                           "rectangles = [ { i = [10, 12], j = [1, 4], value = 3 } ]\n"
                           "[cells.Pump]\ncsv = \"pump.csv\"\n"
                           "[tables.Q_only]\ntime = [0.0, 3600.0]\ndischarge = [1.0, 2.0]\n";
  std::ofstream(dir + "/pump.csv") << "i,j,pump\n3,2,1\n4,2,1\n";
  std::mt19937 rng(20261214);
  int built = 0;
  for (int n = 0; n < 300; ++n) {
    std::string s = mutate(base, rng);
    if (n % 3 == 0) s = mutate(s, rng);
    std::ofstream(dir + "/case.toml", std::ios::trunc) << s;
    fluvia::CaseDescription c;
    const std::string err = fluvia::build_case(dir + "/case.toml", c);
    if (err.empty() && built++ % 3 == 0) {
      // What was accepted is written and reads back whole (every third
      // accepted case: the writing costs most of the test's time).
      ASSERT_EQ(fluvia::write_case_file(dir + "/p.cgn", c), "") << "case " << n << ":\n" << s;
      fluvia::CaseDescription back;
      ASSERT_EQ(fluvia::read_case_file(dir + "/p.cgn", back), "") << n;
      EXPECT_EQ(back.nx, c.nx);
      EXPECT_EQ(back.ny, c.ny);
    }
  }
  // Most mutations are refused; some still make a valid case.
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 300);
  std::filesystem::remove_all(dir);
}
