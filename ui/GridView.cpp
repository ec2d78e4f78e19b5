// SPDX-License-Identifier: MIT
// A QTableWidget as the view of a string grid.
#include "GridView.h"

#include "core/StringGrid.h"

#include <QBrush>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>

namespace {

const QString kFixedCellsName = QStringLiteral("GridViewFixedCells");

// Keeps a grid's fixed rows and columns in view while the rest scrolls. The fixed cells stay
// ordinary cells of the grid (same rows, same columns, same sizes); three views of the grid's
// own model are laid over its viewport where the fixed cells lie when nothing is scrolled:
// the fixed rows (following the grid sideways), the fixed columns (following it up and down)
// and the corner where both meet (never moving). So nothing changes place or size; only
// what scrolls under them is covered.
//
// Clicks on the fixed columns go through to the grid, which has the same row there, so a
// click or double-click on an institution's name acts on its row as before. The fixed rows
// and the corner take the clicks themselves and do nothing with them: the grid row that has
// scrolled under the header is not what the user clicked. A wheel over them scrolls the grid.
class FixedCells final : public QObject {
public:
    explicit FixedCells(QTableWidget* grid)
        : QObject(grid)
        , m_grid(grid)
        , m_viewport(grid->viewport())
        , m_top(overlay(false))
        , m_left(overlay(true))
        , m_corner(overlay(false))
    {
        setObjectName(kFixedCellsName);
        m_grid->installEventFilter(this);
        m_viewport->installEventFilter(this);
        connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { followScroll(); });
        connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { followScroll(); });
        connect(m_top->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { followScroll(); });
        connect(m_left->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { followScroll(); });
        connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
            for (QTableView* view : {m_top, m_left, m_corner})
                view->setColumnWidth(column, width);
            place();
        });
        connect(m_grid->verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int height) {
            for (QTableView* view : {m_top, m_left, m_corner})
                view->setRowHeight(row, height);
            place();
        });
        // After the grid has scrolled to a new current cell, that cell must not lie under
        // the fixed cells.
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { keepCurrentInView(); });
    }

    static FixedCells* of(QTableWidget* grid)
    {
        return static_cast<FixedCells*>(grid->findChild<QObject*>(kFixedCellsName, Qt::FindDirectChildrenOnly));
    }

    void setFixed(int rows, int cols)
    {
        m_fixedRows = std::max(rows, 0);
        m_fixedCols = std::max(cols, 0);
        update();
    }

    // Sizes, places and scrolls the overlays as the grid is now.
    void update()
    {
        for (QTableView* view : {m_top, m_left, m_corner}) {
            view->verticalHeader()->setDefaultSectionSize(m_grid->verticalHeader()->defaultSectionSize());
            for (int c = 0; c < m_grid->columnCount(); ++c) {
                if (view->columnWidth(c) != m_grid->columnWidth(c))
                    view->setColumnWidth(c, m_grid->columnWidth(c));
            }
            for (int r = 0; r < m_grid->rowCount(); ++r) {
                if (view->rowHeight(r) != m_grid->rowHeight(r))
                    view->setRowHeight(r, m_grid->rowHeight(r));
            }
        }
        place();
        followScroll();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The grid's own events arrive also while it is being destroyed, when it is no longer
        // a table: compare pointers only, and touch it for nothing but a resize or a show.
        if (watched == m_grid || watched == m_viewport) {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
                place();
            return false;
        }
        switch (event->type()) {
        case QEvent::Wheel:
            QCoreApplication::sendEvent(m_viewport, event);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return true;
        default:
            return false;
        }
    }

private:
    QTableView* overlay(bool clicksGoThrough)
    {
        auto* view = new QTableView(m_grid);
        view->setModel(m_grid->model());
        view->horizontalHeader()->hide();
        view->verticalHeader()->hide();
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setMinimumSectionSize(1);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollMode(m_grid->horizontalScrollMode());
        view->setVerticalScrollMode(m_grid->verticalScrollMode());
        view->setFrameShape(QFrame::NoFrame);
        view->setFocusPolicy(Qt::NoFocus);
        view->setSelectionMode(QAbstractItemView::NoSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setAutoScroll(false);
        view->setShowGrid(m_grid->showGrid());
        view->setGridStyle(m_grid->gridStyle());
        view->setWordWrap(m_grid->wordWrap());
        view->setTextElideMode(m_grid->textElideMode());
        if (clicksGoThrough)
            view->setAttribute(Qt::WA_TransparentForMouseEvents);
        else
            view->viewport()->installEventFilter(this);
        view->hide();
        return view;
    }

    int fixedHeight() const
    {
        int height = 0;
        for (int r = 0; r < std::min(m_fixedRows, m_grid->rowCount()); ++r)
            height += m_grid->rowHeight(r);
        return height;
    }

    int fixedWidth() const
    {
        int width = 0;
        for (int c = 0; c < std::min(m_fixedCols, m_grid->columnCount()); ++c)
            width += m_grid->columnWidth(c);
        return width;
    }

    void place()
    {
        const QRect area = m_grid->viewport()->geometry();
        const int height = std::min(fixedHeight(), area.height());
        const int width = std::min(fixedWidth(), area.width());
        m_top->setGeometry(area.x(), area.y(), area.width(), height);
        m_left->setGeometry(area.x(), area.y(), width, area.height());
        m_corner->setGeometry(area.x(), area.y(), width, height);
        m_top->setVisible(height > 0);
        m_left->setVisible(width > 0);
        m_corner->setVisible(height > 0 && width > 0);
        m_top->raise();
        m_left->raise();
        m_corner->raise();
    }

    void followScroll()
    {
        m_top->horizontalScrollBar()->setValue(m_grid->horizontalScrollBar()->value());
        m_top->verticalScrollBar()->setValue(0);
        m_left->horizontalScrollBar()->setValue(0);
        m_left->verticalScrollBar()->setValue(m_grid->verticalScrollBar()->value());
        m_corner->horizontalScrollBar()->setValue(0);
        m_corner->verticalScrollBar()->setValue(0);
    }

    void keepCurrentInView()
    {
        const QModelIndex current = m_grid->currentIndex();
        if (!current.isValid())
            return;
        if (current.row() >= m_fixedRows) {
            QScrollBar* bar = m_grid->verticalScrollBar();
            const int top = fixedHeight();
            while (bar->value() > bar->minimum() && m_grid->visualRect(current).top() < top)
                bar->setValue(bar->value() - 1);
        }
        if (current.column() >= m_fixedCols) {
            QScrollBar* bar = m_grid->horizontalScrollBar();
            const int left = fixedWidth();
            while (bar->value() > bar->minimum() && m_grid->visualRect(current).left() < left)
                bar->setValue(bar->value() - 1);
        }
    }

    QTableWidget* m_grid;
    QWidget* m_viewport; // the grid's viewport, kept so no event needs the grid to find it
    QTableView* m_top;
    QTableView* m_left;
    QTableView* m_corner;
    int m_fixedRows = 0;
    int m_fixedCols = 0;
};

} // namespace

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
    if (!FixedCells::of(grid))
        new FixedCells(grid);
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
    if (FixedCells* fixed = FixedCells::of(grid))
        fixed->setFixed(data.fixedRows, data.fixedCols);
    drawSelection(grid, data, selectedRow);
}

} // namespace GridView
