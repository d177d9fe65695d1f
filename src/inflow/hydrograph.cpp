#include "inflow/hydrograph.hpp"

#include <string>
#include <vector>

#include "common/console.hpp"
#include "fields/conditions.hpp"
#include "host/dezedav.hpp"

namespace fluvia {

namespace {

// Seconds per unit of the table's time column.
double time_factor(std::int32_t unit) {
  switch (unit) {
    case 1: return 3600.0;
    case 2: return 86400.0;
    case 3: return 31536000.0;
    default: return 1.0;
  }
}

// Reads one column of n reals of the table; stops the run when it fails.
void read_column(const std::string& table, const char* column, std::vector<double>& values) {
  std::int32_t status = 0;
  const std::string col(column);
  CG_KOVA_READ_FUNCTIONALWITHNAME_F2C(icgns, table.data(), col.data(), values.data(), status,
                                      std::int64_t(table.size()), std::int64_t(col.size()));
  if (status != 0) {
    fatal_stop("hydrograph table " + table + ": column " + col + " could not be read !");
  }
}

// Linear interpolation in time over the column v of the table.
double interpolate(const Array1<double>& v, double t) {
  if (n_qht < 0) return 0.0;
  for (std::int32_t p = 0; p <= n_qht; ++p) {
    if (t - t_qht(p) < 0.0) {
      if (p == 0) return v(0);  // before the first time: hold the first value
      return v(p - 1) + (v(p) - v(p - 1)) * (t - t_qht(p - 1)) / (t_qht(p) - t_qht(p - 1));
    }
  }
  return v(n_qht);
}

}  // namespace

void qht_allocate(std::int32_t n) {
  n_qht = n;
  t_qht.allocate("t_qht", box1(0, n));
  Q_qht.allocate("Q_qht", box1(0, n));
  WL_qht.allocate("WL_qht", box1(0, n));
}

void read_qht() {
  if (i_HYDRO == 0) {
    qht_allocate(1);
    t_qht(0) = 0.0;
    t_qht(1) = etime;
    Q_qht(0) = Q_const;
    Q_qht(1) = Q_const;
    if (i_WL_fixedQ == 2) {
      WL_qht(0) = WL_const;
      WL_qht(1) = WL_const;
    }
    return;
  }
  if (i_HYDRO != 1) {
    print_line("i_HYDRO selection error in read_qht !!!!!");
    pause_enter();
    return;
  }

  const bool with_level = (i_WL_variQ == 1);
  const std::string table = with_level ? "Q_and_WL" : "Q_only";

  std::int32_t n = 0;
  std::int32_t status = 0;
  CG_KOVA_READ_FUNCTIONALSIZE_F2C(icgns, table.data(), n, status, std::int64_t(table.size()));
  if (status != 0) fatal_stop("hydrograph table " + table + " could not be read !");
  if (n <= 0) fatal_stop("hydrograph table " + table + " has no rows !");

  std::vector<double> tc(std::size_t(n), 0.0);
  std::vector<double> qc(std::size_t(n), 0.0);
  std::vector<double> wc;
  read_column(table, "time", tc);
  read_column(table, "discharge", qc);
  if (with_level) {
    wc.assign(std::size_t(n), 0.0);
    read_column(table, "water_level", wc);
  }

  qht_allocate(n - 1);
  const std::int32_t unit = i_sec_hour;
  const double factor = time_factor(unit);
  for (std::int32_t p = 0; p <= n_qht; ++p) {
    const std::size_t r = std::size_t(p);
    t_qht(p) = (factor == 1.0) ? tc[r] : tc[r] * factor;
    Q_qht(p) = qc[r];
    if (with_level) WL_qht(p) = wc[r];
  }

  // The times are used as read; a table that goes back in time is most
  // likely a typing error, so say where it starts.
  for (std::int32_t p = 1; p <= n_qht; ++p) {
    if (!(t_qht(p) >= t_qht(p - 1))) {
      print_line("hydrograph table " + table + ": the time of row", p + 1,
                 "is earlier than the time of the row before; the table is used as it stands");
      break;
    }
  }
}

double qht_Q(double t) { return interpolate(Q_qht, t); }

double qht_WL(double t) { return interpolate(WL_qht, t); }

void Q_ramp(std::int32_t i_QINI, double rateQ_ini, double grQ_time, double Qbase, double t,
            double& Q) {
  if (i_QINI != 1) {
    Q = Qbase;
    return;
  }
  // A ramp without a positive duration is already over.
  if (!(grQ_time > 0.0)) {
    Q = Qbase;
    return;
  }
  double f = t / grQ_time;
  if (f > 1.0) f = 1.0;
  Q = (rateQ_ini + (1.0 - rateQ_ini) * f) * Qbase;
}

}  // namespace fluvia
