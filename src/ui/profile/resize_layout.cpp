/*
 * Turns each control's anchor flags into fixed numbers once, from its rectangle and the starting
 * client size, then maps those numbers to a position and size for any later client size.
 * ConvertLayoutRow must run at the starting size; ApplyLayoutEntry only reads what it produced.
 */
#include "ui/profile/resize_layout.h"

namespace qorv {

const std::array<LayoutRow, 25> kWizardLayout = {{
    {1041, 1, 0, 0, 0}, {1042, 0, 0, 1, 0}, {1011, 0, 0, 1, 0}, {1004, 1, 0, 0, 0},
    {1001, 0, 0, 1, 1}, {1034, 0, 1, 0, 0}, {1012, 0, 1, 1, 0}, {1010, 1, 1, 0, 0},
    {1003, 1, 1, 0, 0}, {1043, 0, 1, 1, 0}, {1035, 0, 1, 0, 0}, {1002, 0, 1, 1, 0},
    {1005, 1, 1, 0, 0}, {1044, 0, 1, 1, 0}, {1037, 0, 1, 0, 0}, {1007, 0, 1, 0, 0},
    {1006, 0, 1, 0, 0}, {1, 1, 1, 0, 0},    {1036, 0, 1, 0, 0}, {1032, 0, 1, 1, 0},
    {1045, 0, 1, 1, 0}, {1026, 0, 1, 0, 0}, {1030, 0, 1, 0, 0}, {2, 1, 1, 0, 0},
    {1046, 0, 1, 0, 0},
}};

// Example: a control at left 300 in a client 400 wide, anchored right, gets x = -100; at a width
// of 500 ApplyLayoutEntry puts it at 400.
LayoutEntry ConvertLayoutRow(const LayoutRow& row, const LayoutRect& rect, int w0, int h0) {
  LayoutEntry e;
  e.id = row.id;
  if (row.right || row.bottom) {
    e.x = row.right ? rect.left - w0 : rect.left;
    e.y = row.bottom ? rect.top - h0 : rect.top;
  }
  if (row.width || row.height) {
    // Stretching keeps the gap to the client size: a width of 200 in 400 gives -200, so at 500 the
    // control is 300 wide.
    e.w = row.width ? (rect.right - rect.left) - w0 : rect.right - rect.left;
    e.h = row.height ? (rect.bottom - rect.top) - h0 : rect.bottom - rect.top;
  }
  return e;
}

LayoutChange ApplyLayoutEntry(const LayoutEntry& e, int cx, int cy) {
  LayoutChange c;
  if (e.x != 0 || e.y != 0) {
    c.move = true;
    c.x = e.x > 0 ? e.x : e.x + cx;
    c.y = e.y > 0 ? e.y : e.y + cy;
  }
  if (e.w != 0 || e.h != 0) {
    c.resize = true;
    c.w = e.w > 0 ? e.w : e.w + cx;
    c.h = e.h > 0 ? e.h : e.h + cy;
  }
  return c;
}

}  // namespace qorv
