// Reader of the main set of calculation conditions.
//
// Every key of the main set is read from the project file into the shared
// scalar of the same name (fields/conditions.hpp). A key that cannot be read
// is reported by name; once every key was tried, any failure stops the run
// after closing the project file. The vegetation density keys are read only
// for the vegetation option that uses them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace fluvia {

// Reads the whole main set (106 keys without vegetation density, 107 with a
// given density, 109 with a density from stem count, diameter and area).
void cgns_read_calcondition();

// Checks the conditions that would make the run hang or crash (an output
// interval, a time step or a Courant number that is not positive, a progress
// interval below 1, an end time that is not finite, ...). Each failure stops
// the run with a line naming the key, after closing the project file.
void check_calcondition();

// Number of keys of the main set that a run reads for a vegetation option.
int calcondition_key_count(std::int32_t veg_option);

// The keys of the main set in reading order, with their type: 'i' integer,
// 'r' real, 't' text.
struct ConditionKeyInfo {
  const char* key;
  char type;
};
std::vector<ConditionKeyInfo> calcondition_keys();

// Message printed when the key cannot be read, or an empty view for a key
// that is not in the main set.
std::string_view calcondition_message(std::string_view key);

}  // namespace fluvia
