// Ghost-fill parity of tensor components from their index digits.
#include "fields/sign_pattern.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fields/fields.hpp"

using namespace fluvia;

// The symbol table Γ^m_ab: row m, columns ab = 11 12 13 21 22 23 31 32 33.
TEST(SignPattern, ChristoffelTable) {
  const char* table[3][9] = {
      {"+-+", "-+-", "+++", "-+-", "+-+", "---", "+++", "---", "+-+"},
      {"-+-", "+-+", "---", "+-+", "-+-", "+++", "---", "+++", "-+-"},
      {"+++", "---", "+-+", "---", "+++", "-+-", "+-+", "-+-", "+++"},
  };
  for (int m = 1; m <= 3; ++m)
    for (int a = 1; a <= 3; ++a)
      for (int b = 1; b <= 3; ++b) {
        const std::string d = std::to_string(m) + std::to_string(a) + std::to_string(b);
        const char* want = table[m - 1][(a - 1) * 3 + (b - 1)];
        EXPECT_STREQ(signs_from_digits(d), want) << d;
        for (const char* pos : {"_c", "_g", "_up", "_vp", "_wp", "_uv", "_vw", "_wu"})
          EXPECT_STREQ(signs_of_field("gam" + d + pos), want) << "gam" << d << pos;
      }
}

// Every stored member of the metric family against the pattern of its
// component; node and face forms share the centre member's pattern.
TEST(SignPattern, MetricFamilyTable) {
  const std::map<std::string, const char*> by_component = {
      {"dxdgue", "+++"}, {"dydyie", "+++"}, {"dzdtue", "+++"}, {"DXDGU", "+++"}, {"DYDYI", "+++"},
      {"DZDTU", "+++"},  {"DGUDX", "+++"},  {"DYIDY", "+++"},  {"DTUDZ", "+++"}, {"g11", "+++"},
      {"g22", "+++"},    {"g33", "+++"},    {"gi11", "+++"},   {"gi22", "+++"},  {"gi33", "+++"},
      {"gd", "+++"},     {"rgd", "+++"},    {"Jac", "+++"},    {"dydgue", "---"}, {"dxdyie", "---"},
      {"DYDGU", "---"},  {"DXDYI", "---"},  {"DGUDY", "---"},  {"DYIDX", "---"}, {"g12", "---"},
      {"g21", "---"},    {"gi12", "---"},   {"gi21", "---"},   {"dzdgue", "+-+"}, {"DZDGU", "+-+"},
      {"DTUDX", "+-+"},  {"g13", "+-+"},    {"g31", "+-+"},    {"gi13", "+-+"},  {"gi31", "+-+"},
      {"dzdyie", "-+-"}, {"DZDYI", "-+-"},  {"DTUDY", "-+-"},  {"g23", "-+-"},   {"g32", "-+-"},
      {"gi23", "-+-"},   {"gi32", "-+-"},
  };
  int checked = 0;
  for (const FieldEntry& e : field_table()) {
    std::string n = e.name;
    // Component: the name without its position (suffix after '_', or the
    // bare c of the centre base vectors).
    std::string comp = n.substr(0, n.find('_'));
    if (comp == n && (n.rfind("D", 0) == 0) && n.back() == 'c') comp.pop_back();
    const auto it = by_component.find(comp);
    if (it == by_component.end()) continue;
    EXPECT_STREQ(signs_of_field(n), it->second) << n;
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST(SignPattern, StressesGradientsAndNonTensors) {
  const std::map<std::string, const char*> cases = {
      {"RSGG", "+++"}, {"RSGY", "---"}, {"RSYT", "-+-"}, {"RSTG", "+-+"}, {"S12_uv", "---"},
      {"Om23_vw", "-+-"}, {"S31_wu", "+-+"}, {"dkudyi", "---"}, {"dkwdtu", "+++"}, {"dkudtu", "+-+"},
      {"rsg11_up", "+++"}, {"rgd_c", "+++"}, {"DXDTU_g", "+-+"}, {"DYIDZ_vp", "-+-"}};
  for (const auto& [name, want] : cases) EXPECT_STREQ(signs_of_field(name), want) << name;
  for (const char* n : {"k_c", "DP_c", "Dep3D", "Dynamic_P", "dzb_bl", "up", "RVL", "GVEG", "g", "gam12_c",
                        "g1_c", "DXDGUx", "dxdgu", "RSGX"})
    EXPECT_EQ(signs_of_field(n), nullptr) << n;
  // Only the four patterns occur, and the first and third signs agree.
  for (const char* d : {"", "1", "2", "3", "12", "122", "1212", "2223", "31"}) {
    const std::string s = signs_from_digits(d);
    EXPECT_EQ(s[0], s[2]) << d;
  }
}
