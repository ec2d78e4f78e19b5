// SPDX-License-Identifier: MIT
// A string grid drawn into a table widget: texts, sizes, fixed cells and the highlighted row.
#include "ui/GridView.h"

#include "core/StringGrid.h"

#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

QList<int> highlightedRows(const QTableWidget& grid)
{
    QList<int> rows;
    for (const QTableWidgetItem* item : grid.selectedItems()) {
        if (!rows.contains(item->row()))
            rows << item->row();
    }
    return rows;
}

} // namespace

TEST(GridView, DrawsTheDataAndFollowsItWithoutSignals)
{
    QTableWidget widget;
    GridView::setUp(&widget, QStringLiteral("GridInstitution"));
    QSignalSpy changes(&widget, &QTableWidget::currentCellChanged);

    StringGrid data(3, 2);
    data.fixedRows = 1;
    data.fixedCols = 1;
    data.colWidths = {160, 56};
    data.defaultRowHeight = 22;
    data.setCell(0, 0, QStringLiteral("医療機関名"));
    data.setCell(0, 1, QStringLiteral("A病院"));
    data.setCell(1, 1, QStringLiteral("◎"));
    data.setCell(0, 2, QStringLiteral("B医院"));
    GridView::draw(&widget, data, 2);

    EXPECT_EQ(widget.objectName(), "GridInstitution");
    ASSERT_EQ(widget.rowCount(), 3);
    ASSERT_EQ(widget.columnCount(), 2);
    EXPECT_EQ(widget.item(0, 0)->text(), "医療機関名");
    EXPECT_EQ(widget.item(1, 1)->text(), "◎");
    EXPECT_EQ(widget.columnWidth(0), 160);
    EXPECT_EQ(widget.rowHeight(2), 22);
    // Fixed cells (header row, first column) cannot be selected; the others can.
    EXPECT_FALSE(widget.item(0, 1)->flags().testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(widget.item(2, 0)->flags().testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(widget.item(2, 1)->flags().testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(highlightedRows(widget), QList<int>({2}));

    // A fixed row, or one past the data, highlights nothing and leaves no current cell.
    for (int row : {0, 3, -1}) {
        SCOPED_TRACE(row);
        GridView::drawSelection(&widget, data, 2);
        GridView::drawSelection(&widget, data, row);
        EXPECT_TRUE(highlightedRows(widget).isEmpty());
        EXPECT_FALSE(widget.currentIndex().isValid());
    }

    // Fewer rows: the widget shrinks with the data.
    data.setRowCount(2);
    GridView::draw(&widget, data, 1);
    EXPECT_EQ(widget.rowCount(), 2);
    EXPECT_EQ(highlightedRows(widget), QList<int>({1}));
    EXPECT_EQ(changes.count(), 0) << "drawing reported a change of the current cell";
}
