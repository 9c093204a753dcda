// The main dialog's resize table: which controls keep their distance from the
// right and bottom edges and which stretch with the window. At start the
// flags become fixed numbers; a resize then only reads those numbers.
#pragma once

#include <array>

namespace qorv {

struct LayoutRow {
  int id;
  bool right;   // anchored to the right edge
  bool bottom;  // anchored to the bottom edge
  bool width;   // stretches with the width
  bool height;  // stretches with the height
};

// The controls of the main dialog that follow a resize. Controls not listed
// (the banner 1029 and the label 1033) stay where they are.
extern const std::array<LayoutRow, 25> kWizardLayout;

struct LayoutRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A value > 0 is an absolute coordinate or size; 0 or less an offset from
// the client area's right or bottom edge. x = y = 0 means "never moved",
// w = h = 0 "never resized".
struct LayoutEntry {
  int id = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

// Converts one row for a control at rect in a client area of w0 x h0.
LayoutEntry ConvertLayoutRow(const LayoutRow& row, const LayoutRect& rect, int w0, int h0);

struct LayoutChange {
  bool move = false;
  int x = 0, y = 0;
  bool resize = false;
  int w = 0, h = 0;
};

// Where a control goes in a client area of cx x cy.
LayoutChange ApplyLayoutEntry(const LayoutEntry& entry, int cx, int cy);

}  // namespace qorv
