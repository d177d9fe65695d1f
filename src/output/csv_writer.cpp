/*
 * Builds each node's row in one reused string from fixed-format numbers and commas, has del_blank
 * pack it, then cuts the blank tail and writes the line.
 */
#include "output/csv_writer.hpp"

#include "common/fixed_format.hpp"
#include "common/runtime.hpp"
#include "fields/conditions.hpp"
#include "fields/fields.hpp"
#include "output/text_file.hpp"

namespace fluvia {

void del_blank(std::string& text) {
  // w never passes the read position, so no unread character is lost: "1, 2" becomes "1,22" here
  // and "1,2 " after the fill below.
  std::size_t w = 0;
  for (char c : text)
    if (c != ' ') text[w++] = c;
  for (std::size_t n = w; n < text.size(); ++n) text[n] = ' ';
}

void OUTPUT_RES_csv(const std::string& name) {
  TextFile f(join_path(out_path, "field_" + trim_right(name) + ".csv"));
  f.line(free_form("\"t=\",", 0, ","));
  f.line(free_form("\"nx=\",", nx, ", \"ny=\",", ny, ", \"nz=\",", nz, ","));
  f.line("\"x\", \"y\", \"z\", \"u\", \"v\", \"w\", \"icb\", \"icb_fx\",");
  std::string s;
  for (int k = 1; k <= nz; ++k)
    for (int i = 1; i <= nx; ++i)
      for (int j = 1; j <= ny; ++j) {
        s.clear();
        for (double v : {XP(i, j, k), YP(i, j, k), ZP(i, j, k), up(i, j, k), vp(i, j, k), wp(i, j, k)}) {
          append_fixed(s, v, 15, 7);
          s += ',';
        }
        append_int(s, LCB(i, j, k), 2);
        s += ',';
        append_int(s, icb_fx(i, j, k), 2);
        s += ',';
        del_blank(s);
        // del_blank keeps the length, so the blanks it moved to the end are dropped here.
        f.line(trim_right(s));
      }
  f.close();
}

}  // namespace fluvia
