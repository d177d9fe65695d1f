#include "fields/zero_all.hpp"

#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

void zero_all() {
  // Each array is one contiguous block: a flat fill stores 0.0 (all bits
  // clear) or 0 in storage order, rows of any length included.
#define FLUVIA_ZERO_zero(name) name.zero();
#define FLUVIA_ZERO_keep(name)
#define FLUVIA_ZERO_FIELD(type, box, name, init) FLUVIA_ZERO_##init(name)
  FLUVIA_FIELDS(FLUVIA_ZERO_FIELD)
#undef FLUVIA_ZERO_FIELD
#undef FLUVIA_ZERO_keep
#undef FLUVIA_ZERO_zero
  delta_SI = 0.0;
}

}  // namespace fluvia
