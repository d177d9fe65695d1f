#include "app/roughness.hpp"

#include <cmath>
#include <cstdint>

#include "boundary/ghost_fill.hpp"
#include "boundary/wall_law.hpp"
#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "fields/grid_input.hpp"

namespace fluvia {

void set_roughness() {
  // Every option value below the Manning law's takes the grain roughness,
  // including values that name no law (a law applied later stops on them).
  const FrictionLaw law = bed_law();
  for (int i = 1; i <= nx1 - 2; ++i) {
    for (int j = 1; j <= ny1 - 2; ++j) {
      if (law < FrictionLaw::manning) {
        // Roughness height of a sand bed: 2.5 grain diameters.
        ks(i, j) = 2.5 * DM0;
        RMAN(i, j) = 0.0417 * std::pow(2.5 * DM0, 0.16666666666666666);
      } else if (law == FrictionLaw::manning) {
        switch (mann4(i, j)) {
          case 0: RMAN(i, j) = AN_a; break;
          case 1: RMAN(i, j) = AN_b; break;
          case 2: RMAN(i, j) = AN_c; break;
          case 3: RMAN(i, j) = AN_d; break;
          case 4: RMAN(i, j) = AN_e; break;
          default:
            print_line("mann4(i,j) value error !!!!!!");
            pause_enter();
            break;
        }
        // Strickler: ks = (n / 0.0417)^6.
        const double a = RMAN(i, j) / 0.0417;
        const double b = a * a;
        ks(i, j) = b * b * b;
      } else {
        print_line("i_UFRI value error !!!!!!!");
        pause_enter();
      }
    }
    // Without a periodic boundary in j the two ghost rows on each bank take
    // the nearest interior cell.
    if (j_REP == 0) {
      RMAN(i, -1) = RMAN(i, 1);
      RMAN(i, 0) = RMAN(i, 1);
      RMAN(i, ny) = RMAN(i, ny - 1);
      RMAN(i, ny + 1) = RMAN(i, ny - 1);
      ks(i, -1) = ks(i, 1);
      ks(i, 0) = ks(i, 1);
      ks(i, ny) = ks(i, ny - 1);
      ks(i, ny + 1) = ks(i, ny - 1);
    }
  }
  cBCn2D(RMAN.view(), "b", "cen", "+++");
  cBCn2D(ks.view(), "b", "cen", "+++");
}

}  // namespace fluvia
