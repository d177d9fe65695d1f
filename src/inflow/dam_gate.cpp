#include "inflow/dam_gate.hpp"

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "host/dezedav.hpp"

namespace fluvia {

void dam_read() {
  std::int32_t status = 0;
  std::int32_t iv = 0;
  CG_KOVA_READ_INTEGER_F2C(icgns, "i_DAM", iv, status, 5);
  if (status != 0)
    print_line("i_DAM cannot!!");
  else
    i_DAM = iv;

  double rv = 0.0;
  status = 0;
  CG_KOVA_READ_REAL_F2C(icgns, "Q_dam", rv, status, 5);
  if (status != 0)
    print_line("Q_dam cannot!!");
  else
    Q_dam = rv;
}

void dam_gate() {
  std::int32_t n_dam_cell = 0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      if (LCB(ni, j, k) == 0) ++n_dam_cell;

  print_line("number dam gate cells = ", n_dam_cell);
  print_line("Q_dam=", Q_dam);
  if (n_dam_cell == 0) return;

  const double share = Q_dam / n_dam_cell;
  for (int k = 1; k <= nl; ++k) {
    for (int j = 1; j <= nj; ++j) {
      if (LCB(ni, j, k) != 0) continue;
      for (const int i : {int(ni), int(nx), int(nx) + 1}) {
        Uflx_up(i, j, k) = share;
        Vflx_vp(i, j, k) = 0.0;
        Vflx_vp(i, j + 1, k) = 0.0;
        Wflx_wp(i, j, k) = 0.0;
        Wflx_wp(i, j, k + 1) = 0.0;
      }
    }
  }
}

}  // namespace fluvia
