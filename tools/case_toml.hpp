// Reading a case description (TOML) into the contents of a project file.
#pragma once

#include <string>

#include "host/case_file.hpp"

namespace fluvia {

// Builds the case from the TOML file at `path` (CSV files it names are
// relative to its folder), starting from the built-in condition defaults.
// Returns an empty text on success, otherwise a message for the user.
std::string build_case(const std::string& path, CaseDescription& out);

// The nearest of `candidates` to `word` (edit distance, case ignored), or
// an empty text when none is close.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace fluvia
