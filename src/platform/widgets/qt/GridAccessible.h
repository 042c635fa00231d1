#pragma once
// The grid as assistive technology reads it (Qt's accessibility): a table
// whose rows are the grid's rows below the heading row, whose column headers
// are the heading row's cells, and whose children are all cells, row by row,
// heading row first. Every cell is readable; the current cell is the
// table's focused child.

namespace spanwick::widgets::qt {

// Makes Qt ask here for the accessible interface of every TStringGrid;
// the first call installs the factory, later ones change nothing.
void installGridAccessibility();

}  // namespace spanwick::widgets::qt
