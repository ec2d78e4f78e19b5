// SPDX-License-Identifier: MIT
// A string grid as plain data.
#include "StringGrid.h"

StringGrid::StringGrid(int rowCount, int colCount)
    : m_colCount(colCount)
{
    setRowCount(rowCount);
    colWidths = QList<int>(colCount, 64);
}

void StringGrid::setRowCount(int rows)
{
    rows = std::max(rows, 0);
    while (m_cells.size() > rows)
        m_cells.removeLast();
    while (m_cells.size() < rows)
        m_cells.append(QStringList(m_colCount, QString()));
}

void StringGrid::setColCount(int cols)
{
    m_colCount = std::max(cols, 0);
    for (QStringList& r : m_cells) {
        while (r.size() > m_colCount)
            r.removeLast();
        while (r.size() < m_colCount)
            r.append(QString());
    }
    while (colWidths.size() > m_colCount)
        colWidths.removeLast();
    while (colWidths.size() < m_colCount)
        colWidths.append(64);
}

QString StringGrid::cell(int col, int row) const
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= m_colCount)
        return {};
    return m_cells.at(row).at(col);
}

void StringGrid::setCell(int col, int row, const QString& text)
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= m_colCount)
        return;
    m_cells[row][col] = text;
}

QStringList StringGrid::row(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_cells.at(row);
}
