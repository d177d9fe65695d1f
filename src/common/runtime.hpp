// Run-time services: floating-point mode, the process-wide uniform random
// generator and file-path joining.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fluvia {

// Flush denormal results to zero and treat denormal inputs as zero (x86 SSE
// control register); a no-op on other processors.
void set_flush_to_zero();

// The one uniform generator of the process, drawing from [0, 1).
//   random_init_default  re-initialise with the generator's default seed
//   random_seed_clock    reseed from the system clock
//   random_uniform       next draw, never exactly 1.0
//   random_set_seed      fixes the seed (tests)
void random_init_default();
void random_seed_clock();
double random_uniform();
void random_set_seed(std::uint64_t seed);

// Text without trailing blanks (fixed-length texts are blank-padded).
std::string trim_right(std::string_view s);

// Joins an output folder and a file name with "/". A blank folder means the
// current folder; a folder that already ends in "/" gets no second one.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace fluvia
