// Ghost-layer parity of tensor components.
//
// A ghost fill takes three signs: the parity of the field under the
// mirrored-periodic boundary in the first direction (which reflects the
// channel across its width), under the mirrored-periodic boundary in the
// second direction, and under the side-wall reflection. For a component with
// the indices a, b, c ... (directions 1 = GU/x, 2 = YI/y, 3 = TU/z) the
// reflection across the width reverses every index 2 and the one along the
// channel every index 1, so:
//   first and third sign  '-' when the digit 2 occurs an odd number of times,
//   second sign           '-' when the digit 1 occurs an odd number of times.
// A field without indices is "+++". The first and third signs always agree.
//   g12 "---"   g13 "+-+"   g23 "-+-"   gam111 "+-+"   gam333 "+++"
#pragma once

#include <string>
#include <string_view>

namespace fluvia {

// Pattern of a string of index digits ('1', '2', '3'; other characters are
// ignored): one of "+++", "---", "+-+", "-+-" (static strings).
const char* signs_from_digits(std::string_view digits);

// The index digits of a field name of the tensor families, "" for a field of
// the metric family without indices (gd_c, rgd_up, Jac_c, rrgd_c), and false
// when the name is not a tensor component. Recognised: gam abc, gi ab, g ab,
// rsg aa, S ab, Om ab, RS with the letters G Y T, dk{u,v,w}d{gu,yi,tu}, the
// base vectors D{X,Y,Z}D{GU,YI,TU}, the inverse base vectors
// D{GU,YI,TU}D{X,Y,Z} and the edge differences d{x,y,z}d{gu,yi,tu}e (the
// Cartesian letters x, y, z count as 1, 2, 3).
bool index_digits_of(std::string_view name, std::string& digits);

// Pattern of a tensor-component field by its name; nullptr when the name is
// not one of the families above.
const char* signs_of_field(std::string_view name);

}  // namespace fluvia
