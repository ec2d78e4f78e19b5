// SPDX-License-Identifier: MIT
// A QTableWidget as the view of a string grid.
#pragma once

class QString;
class QTableWidget;
class StringGrid;

// The windows' string grids are plain data (StringGrid); these draw that data into a table
// widget. Signals of the widget are blocked while it is drawn: its contents and its
// selection follow the data, never the other way round.
namespace GridView {

// Makes `grid` a string grid's view named `objectName`: no headers of its own (row 0 and the
// fixed columns are cells, so the row numbers of the data and of the widget are the same),
// whole rows selected one at a time, nothing editable, no word wrap, fixed row heights. The
// fixed rows and columns stay in view while the rest scrolls, in the place and size they have
// unscrolled; clicks on the fixed rows do nothing, clicks on the fixed columns act on their row.
QTableWidget* setUp(QTableWidget* grid, const QString& objectName);

// Draws the texts, the column widths and the row height; fixed cells are shaded and cannot
// be selected. `selectedRow` is drawn as the highlighted row (see drawSelection).
void draw(QTableWidget* grid, const StringGrid& data, int selectedRow);

// Highlights `row` of the grid (making it the current row), or no row at all, and no current
// cell either, when `row` is not a row below the fixed ones.
void drawSelection(QTableWidget* grid, const StringGrid& data, int row);

} // namespace GridView
