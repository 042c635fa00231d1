#pragma once
// The grid as the main window lays it out at creation, for the grid's own
// tests: 3 columns, 30 rows, the set-up's widths (the path column 350 px)
// and the three headings.

#include "platform/widgets/GridModel.h"

namespace spanwick::test {

inline void layOutAsTheWindowDoes(widgets::GridModel& model) {
  model.setColCount(3);
  model.setRowCount(30);
  model.setColWidth(0, 37);
  model.setColWidth(1, 93);
  model.setColWidth(2, 350);
  model.setCell(0, 0, u"Order");
  model.setCell(1, 0, u"File Name Length");
  model.setCell(2, 0, u"Full File Name");
}

}  // namespace spanwick::test
