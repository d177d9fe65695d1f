#include "inflow/inlet.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia {

namespace {

// Section work values, sized on first use and kept, so that a step does not
// allocate.
std::vector<double>& section_work(int n) {
  static std::vector<double> w;
  if (int(w.size()) < n + 1) w.resize(std::size_t(n) + 1);
  return w;
}

// The inflow faces of sections 1..n by the relaxation and by the log law,
// with their ghost faces (below).
void relax_faces(std::int64_t KT, int n);
void log_law_faces(int n);

// Zero vertical grid velocity on the inlet node lines -1..n.
void inlet_grid_velocity_zero(int n) {
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= n; ++i) Wgvel_g(i, j, k) = 0.0;
}

}  // namespace

double Q_sec(int i) {
  double Q = 0.0;
  for (int j = 1; j <= nj; ++j)
    for (int k = 1; k <= nl; ++k)
      if (LCB(i - 1, j, k) + LCB(i, j, k) == 0) Q += Uflx_up(i, j, k);
  return Q;
}

void BOUND_up(std::int64_t KT) {
  BOUND_up_faces(KT);
  inlet_grid_velocity_zero(int(i_IN_section));
}

void BOUND_up_faces(std::int64_t KT) {
  if (i_INFLOW_prof != 0 && i_INFLOW_prof != 1) fatal_stop("i_INFLOW_prof selection error in BOUND_up !!!!!");
  if (i_IN_section < 0 || i_IN_section > nx + 1) {
    print_line("i_IN_section is outside 0 ..", nx + 1, ": i_IN_section =", i_IN_section);
    stop_with_status(1);
  }
  if (i_INFLOW_prof == 0)
    relax_faces(KT, i_IN_section);
  else
    log_law_faces(i_IN_section);
}

void inlet_grid_velocity_zero_team() {
  const int n = int(i_IN_section);
  const auto W = Wgvel_g.view();
#pragma omp for collapse(2) schedule(static) nowait
  for (int k = 0; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= n; ++i) W(i, j, k) = 0.0;
}

void vinlet_givenQ_relax(std::int64_t KT, int n) {
  relax_faces(KT, n);
  inlet_grid_velocity_zero(n);
}

void vinlet_givenQ_GF_log(int n) {
  log_law_faces(n);
  inlet_grid_velocity_zero(n);
}

namespace {

void relax_faces(std::int64_t KT, int n) {
  // A few sections of a few hundred faces each: on the calling thread, which
  // costs less than the barriers a share among the threads would need.
  std::vector<double>& QIN = section_work(n);
  for (int i = 1; i <= n; ++i) QIN[std::size_t(i)] = Q_sec(i);
  if (k_disp > 0 && KT % k_disp == 0)
    for (int i = 1; i <= n; ++i) print_line("QIN(i),Q_hyd", i, QIN[std::size_t(i)], Q_hyd);

  // Every positive face of a section moves a tenth of the way to the target,
  // the ghost faces i = 0, -1 copy face 1; then the ghost layers above the
  // surface copy the relaxed layer nl.
  const int j_lo = (j_REP == 1) ? -1 : 1;
  const int j_hi = (j_REP == 1) ? ny + 1 : nj;
  const double q_target = Q_hyd;
  const bool wad = i_WAD == 1;
  const double h_in = 2.0 * H_min;
  const auto F = Uflx_up.view();
  const auto z = zpc.view(), b = zb.view();
  for (int k = 1; k <= nl; ++k)
    for (int j = j_lo; j <= j_hi; ++j) {
      for (int i = 1; i <= n; ++i) {
        double& f = F(i, j, k);
        if (wad && z(i, j) < b(i, j) + h_in) f = 0.0;
        if (QIN[std::size_t(i)] != 0.0 && f > 0.0) f = f + (0.1 * f) * (q_target / QIN[std::size_t(i)] - 1.0);
      }
      F(0, j, k) = F(1, j, k);
      F(-1, j, k) = F(1, j, k);
    }
  for (int kk = nl + 1; kk <= nl + 2; ++kk)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= n; ++i) F(i, j, kk) = F(i, j, nl);
}

void log_law_faces(int n) {
  print_line("i_IN_section", n);

  // Unscaled profile: u/u* of the rough-wall law at each open face centre.
  for (int k = 1; k <= nl; ++k) {
    for (int j = 1; j <= nj; ++j) {
      for (int i = 1; i <= n; ++i) {
        if (LCB(i, j, k) == 0 && zpc(i, j) - zb(i, j) > H_min) {
          const double z = 0.25 * (ZP(i, j, k) + ZP(i, j + 1, k) + ZP(i, j, k + 1) + ZP(i, j + 1, k + 1)) -
                           0.5 * (ZP(i, j, 1) + ZP(i, j + 1, 1));
          const double u = (std::log(z / ks(i, j)) / 0.41 + 8.5) * rsg11_up(i, j, k);
          if (std::isnan(u)) {
            print_line("inlet_u nan at vinlet_givenQ_GF_log", i, j, k, u, z, rsg11_up(i, j, k));
            stop_with_status(1);
          }
          U_up(i, j, k) = u;
        } else {
          U_up(i, j, k) = 0.0;
        }
      }
    }
  }

  std::vector<double>& Q_prof = section_work(n);
  for (int i = 1; i <= n; ++i) Q_prof[i] = 0.0;
  for (int k = 1; k <= nl; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= n; ++i) Q_prof[i] += rgd_up(i, j, k) * U_up(i, j, k);

  // Scale every section to the target discharge.
  for (int k = 1; k <= nl; ++k) {
    for (int j = 1; j <= nj; ++j) {
      for (int i = 1; i <= n; ++i) {
        if (Q_prof[i] <= 1e-16) {
          U_up(i, j, k) = 0.0;
          Uflx_up(i, j, k) = 0.0;
        } else {
          U_up(i, j, k) = (Q_hyd * U_up(i, j, k)) / Q_prof[i];
          Uflx_up(i, j, k) = rgd_up(i, j, k) * U_up(i, j, k);
        }
        if (std::isnan(U_up(i, j, k))) {
          std::string line = " inlet_u nan 2";
          for (const std::string& s : {fmt_value(i), fmt_value(j), fmt_value(k), fmt_value(U_up(i, j, k)),
                                       fmt_value(Q_const), fmt_value(rateQ_ini)})
            line += ' ' + s;
          for (int m = 1; m <= n; ++m) line += ' ' + fmt_value(Q_prof[m]);
          write_line_text(line);
          stop_with_status(1);
        }
      }
      U_up(0, j, k) = U_up(1, j, k);
      U_up(-1, j, k) = U_up(1, j, k);
      Uflx_up(0, j, k) = Uflx_up(1, j, k);
      Uflx_up(-1, j, k) = Uflx_up(1, j, k);
    }
  }

  for (int k = nl + 1; k <= nl + 2; ++k)
    for (int j = -1; j <= ny + 1; ++j)
      for (int i = -1; i <= n; ++i) {
        Uflx_up(i, j, k) = Uflx_up(i, j, nl);
        U_up(i, j, k) = U_up(i, j, nl);
      }
}

}  // namespace

}  // namespace fluvia
