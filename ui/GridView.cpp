// SPDX-License-Identifier: MIT
// A QTableWidget as the view of a string grid.
#include "GridView.h"

#include "core/StringGrid.h"

#include <QBrush>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>

namespace GridView {

QTableWidget* setUp(QTableWidget* grid, const QString& objectName)
{
    grid->setObjectName(objectName);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    return grid;
}

void drawSelection(QTableWidget* grid, const StringGrid& data, int row)
{
    const QSignalBlocker blocker(grid);
    if (row >= data.fixedRows && row < data.rowCount() && row < grid->rowCount()) {
        if (grid->currentRow() != row)
            grid->setCurrentCell(row, std::max(data.fixedCols, 0));
        const QList<QTableWidgetItem*> selected = grid->selectedItems();
        const bool onlyRow = !selected.isEmpty()
            && std::all_of(selected.begin(), selected.end(),
                           [row](const QTableWidgetItem* i) { return i->row() == row; });
        if (!onlyRow)
            grid->selectRow(row);
    } else {
        // No current cell either: a click on any row is then a change the grid reports.
        if (grid->currentIndex().isValid())
            grid->setCurrentIndex(QModelIndex());
        grid->clearSelection();
    }
}

void draw(QTableWidget* grid, const StringGrid& data, int selectedRow)
{
    const QSignalBlocker blocker(grid);
    if (grid->columnCount() != data.colCount())
        grid->setColumnCount(data.colCount());
    if (grid->rowCount() != data.rowCount())
        grid->setRowCount(data.rowCount());
    for (int c = 0; c < data.colCount(); ++c) {
        if (c < data.colWidths.size() && grid->columnWidth(c) != data.colWidths.at(c))
            grid->setColumnWidth(c, data.colWidths.at(c));
    }
    grid->verticalHeader()->setDefaultSectionSize(data.defaultRowHeight);
    grid->verticalHeader()->setMinimumSectionSize(1);
    const QBrush fixedBrush = grid->palette().button();
    for (int r = 0; r < data.rowCount(); ++r) {
        if (grid->rowHeight(r) != data.defaultRowHeight)
            grid->setRowHeight(r, data.defaultRowHeight);
        for (int c = 0; c < data.colCount(); ++c) {
            QTableWidgetItem* item = grid->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                grid->setItem(r, c, item);
            }
            const QString text = data.cell(c, r);
            if (item->text() != text)
                item->setText(text);
            const bool fixed = r < data.fixedRows || c < data.fixedCols;
            const Qt::ItemFlags flags = fixed ? Qt::ItemIsEnabled : (Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (item->flags() != flags) {
                item->setFlags(flags);
                item->setBackground(fixed ? fixedBrush : QBrush());
            }
        }
    }
    drawSelection(grid, data, selectedRow);
}

} // namespace GridView
