// SPDX-License-Identifier: MIT
// A string grid drawn into a table widget: texts, sizes, fixed cells and the highlighted row.
#include "ui/GridView.h"

#include "core/StringGrid.h"

#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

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

namespace {

// A grid of `rows` × `cols` with one fixed row and `fixedCols` fixed columns, every cell
// named by its place, drawn into a small widget on the screen.
struct ScrollingGrid {
    ScrollingGrid(int rows, int cols, int fixedCols)
        : data(rows, cols)
    {
        GridView::setUp(&widget, QStringLiteral("GridInstitution"));
        data.fixedRows = 1;
        data.fixedCols = fixedCols;
        data.defaultRowHeight = 21;
        data.colWidths = QList<int>(cols, 56);
        data.colWidths[0] = 160;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c)
                data.setCell(c, r, QStringLiteral("%1-%2").arg(r).arg(c));
        }
        widget.resize(420, 200);
        widget.show();
        GridView::draw(&widget, data, -1);
    }

    QImage shot() { return widget.grab().toImage(); }
    // The part of the viewport `rect` (viewport coordinates) in a picture of the widget.
    QImage part(const QImage& picture, const QRect& rect) const
    {
        return picture.copy(rect.translated(widget.viewport()->geometry().topLeft()));
    }
    QRect headerRow() const { return QRect(0, 0, widget.viewport()->width(), widget.rowHeight(0)); }
    QRect firstColumn() const { return QRect(0, 0, widget.columnWidth(0), widget.viewport()->height()); }

    QTableWidget widget;
    StringGrid data;
};

} // namespace

// Scrolled to the last row or the last column, the fixed row and the fixed column show what
// they showed unscrolled, in the same place, while the other cells have moved; rows and
// columns keep their sizes and positions.
TEST(GridView, FixedRowAndColumnStayInViewWhileTheRestScrolls)
{
    ScrollingGrid grid(40, 30, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid.widget));
    const QImage unscrolled = grid.shot();
    const int nameColumnPosition = grid.widget.columnViewportPosition(0);

    const struct {
        const char* scroll;
        QScrollBar* bar;
        QRect fixed;  // what must not change
        QRect moving; // what must
    } cases[] = {
        {"to the last row", grid.widget.verticalScrollBar(), grid.headerRow(),
         QRect(grid.widget.columnWidth(0), grid.widget.rowHeight(0), 100, 60)},
        {"to the last column", grid.widget.horizontalScrollBar(), grid.firstColumn(),
         QRect(grid.widget.columnWidth(0), grid.widget.rowHeight(0), 100, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scroll);
        ASSERT_GT(c.bar->maximum(), 0);
        c.bar->setValue(c.bar->maximum());
        const QImage scrolled = grid.shot();
        EXPECT_NE(grid.part(scrolled, c.moving), grid.part(unscrolled, c.moving)) << "nothing scrolled";
        EXPECT_EQ(grid.part(scrolled, c.fixed), grid.part(unscrolled, c.fixed));
        c.bar->setValue(0);
    }
    for (int r = 0; r < grid.widget.rowCount(); ++r)
        ASSERT_EQ(grid.widget.rowHeight(r), 21) << r;
    EXPECT_EQ(grid.widget.columnWidth(0), 160);
    EXPECT_EQ(grid.widget.columnViewportPosition(0), nameColumnPosition);

    // Both at once: the corner where the fixed row and column meet does not move either.
    grid.widget.verticalScrollBar()->setValue(grid.widget.verticalScrollBar()->maximum());
    grid.widget.horizontalScrollBar()->setValue(grid.widget.horizontalScrollBar()->maximum());
    const QRect corner(0, 0, grid.widget.columnWidth(0), grid.widget.rowHeight(0));
    EXPECT_EQ(grid.part(grid.shot(), corner), grid.part(unscrolled, corner));
}

// A row made current while the grid is scrolled down is shown below the fixed row, not
// hidden under it; a click on the fixed row selects nothing.
TEST(GridView, CurrentRowNeverHidesUnderTheFixedRow_ClickOnItDoesNothing)
{
    ScrollingGrid grid(40, 3, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid.widget));
    QScrollBar* bar = grid.widget.verticalScrollBar();
    bar->setValue(bar->maximum());
    GridView::drawSelection(&grid.widget, grid.data, 1);
    const QRect row1 = grid.widget.visualRect(grid.widget.model()->index(1, 0));
    EXPECT_GE(row1.top(), grid.widget.rowHeight(0));
    EXPECT_LT(row1.top(), grid.widget.viewport()->height());

    GridView::drawSelection(&grid.widget, grid.data, 30);
    bar->setValue(bar->maximum());
    const QPoint onHeader = grid.widget.viewport()->mapTo(&grid.widget, QPoint(20, grid.widget.rowHeight(0) / 2));
    QWidget* target = grid.widget.childAt(onHeader);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&grid.widget, onHeader));
    QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(&grid.widget, onHeader));
    EXPECT_EQ(highlightedRows(grid.widget), QList<int>({30}));
}
