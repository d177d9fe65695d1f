// Small channels for the inflow and structure tests: the channel of the test
// support, by default 2 m by 1.5 m cells with bed and surface falling 0.01
// per metre along x, 1 m deep; the console helpers.
#pragma once

#include <functional>

#include "common/channel_fixture.hpp"
#include "common/console_fixture.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"

namespace fluvia::test {

// Plan spacing, bed and surface of an inflow channel.
struct InflowChannel {
  double dx = 2.0, dy = 1.5;
  std::function<double(double, double)> bed = [](double x, double) { return -0.01 * x; };
  std::function<double(double, double)> surf = [](double x, double) { return 1.0 - 0.01 * x; };
};

// Channel of nx x ny nodes and nl layers; one step per inflow update.
inline void make_channel(int nx_, int ny_, int nl_, const InflowChannel& c = {}) {
  make_channel({.nx = nx_, .ny = ny_, .nl = nl_, .dx = c.dx, .dy = c.dy, .bed = c.bed, .surface = c.surf});
  KT = 1;
}

}  // namespace fluvia::test
