// Roughness of every cell column.
//
// The bed friction of every cell is described twice, by a Manning
// coefficient n (RMAN, s/m^(1/3)) and by an equivalent roughness height
// (ks, m), tied by Strickler's relation n = 0.0417 ks^(1/6). With the
// smooth-wall and rough-wall laws (i_UFRI 1 and 2) the roughness height is
// 2.5 grain diameters, ks = 2.5 DM0; with the Manning law (i_UFRI = 3) each
// cell's roughness class 0..4 (the "Roughness" attribute, mann4) picks one of
// the coefficients AN_a .. AN_e.
#pragma once

namespace fluvia {

// Fills RMAN and ks for every cell (i = 1..nx-1, j = 1..ny-1) and their ghost
// cells. Runs once at start-up, after the zero fill of the field store and
// the grid attributes. A class outside 0..4 prints
// "mann4(i,j) value error !!!!!!" and waits for Enter; that cell keeps
// RMAN = 0 and ks = 0, its neighbours are unaffected. An i_UFRI above 3
// prints "i_UFRI value error !!!!!!!" and waits, once per cell.
void set_roughness();

}  // namespace fluvia
