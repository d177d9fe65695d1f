// Submergence of the spheres.
//
// For a sphere of radius r whose centre lies u below the water surface of its
// cell (u = zpc(ipt, jpt) - zs):
//   a_lambda = submerged part of its projected disc
//            = u sqrt(r^2 - u^2) / (pi r^2) + 1/2 + asin(u/r) / pi,
//   v_lambda = submerged part of its volume (a spherical cap of height
//              h = u + r and base radius B = sqrt(r^2 - u^2))
//            = h (3 B^2 + h^2) / (8 r^3),
// both 1 when u >= r and 0 when u <= -r.
#pragma once

namespace fluvia {

// Both fractions for every sphere of the live logs.
void drift3d_submerge();

// The two fractions of one sphere of radius r at height u of the surface
// above its centre (the formulas above; no checks).
void drift3d_lambda(double u, double r, double& a_lambda, double& v_lambda);

}  // namespace fluvia
