// Built-in values of every calculation condition the solver reads, chosen so
// that a plain straight channel runs. A case description names only what it
// changes; fluvia-case writes all of them into the project file.
#pragma once

#include <cstdint>
#include <span>

namespace fluvia {

struct ConditionDefault {
  const char* key;
  char type;  // 'i' integer, 'r' real, 't' text
  double number;     // the value of an integer or real key
  const char* text;  // the value of a text key
  const char* group;  // "main", "wind", "dam", "pump", "driftwood"
  const char* meaning;
};

std::span<const ConditionDefault> condition_defaults();

}  // namespace fluvia
