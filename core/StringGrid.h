// SPDX-License-Identifier: MIT
// A string grid as plain data: what every grid of the windows shows.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Cells, row and column counts, fixed rows and columns and column widths, without widgets.
// The window's grid draws it; the command line and the tests read it.
class StringGrid final {
public:
    StringGrid(int rowCount = 1, int colCount = 1);

    int rowCount() const { return static_cast<int>(m_cells.size()); }
    int colCount() const { return m_colCount; }
    // Growing adds empty rows; shrinking drops the last ones.
    void setRowCount(int rows);
    void setColCount(int cols);

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    QStringList row(int row) const;

    int fixedRows = 1;
    int fixedCols = 0;
    int defaultRowHeight = 24;
    QList<int> colWidths;

    // The selected row (-1 for none).
    int selectedRow = -1;

private:
    int m_colCount;
    QList<QStringList> m_cells;
};
