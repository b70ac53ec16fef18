/*
 * Holds a table of strings and turns mouse, wheel and key input into selection, scrolling and
 * column widths. The setters change state and ask for a repaint; paintEvent later lays everything
 * out from that state and hands the drawing to the owner's callbacks. Column positions for drawing
 * and for hit testing come from headerRect, so both follow hidden and resized columns. Scrolling
 * ends in setTopRow, the one place that writes m_topRow and clamps it. A left press may start a
 * drag, recorded in m_resizing or m_thumbDragging, which the move handler follows until a release
 * clears it.
 */
#include "platform/StringGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

namespace {
// The scroll bar lies over the right edge of the rows: a thin bar, and a wider strip that takes
// the mouse so that it is easy to hit.
constexpr int kBarWidth = 6;
constexpr int kBarMargin = 2;
// Measured from the widget's edge: in a grid 300 wide the bar is drawn from x = 292 to 297, but
// presses count from 288 on.
constexpr int kBarHitWidth = 12;
constexpr int kMinThumb = 24;
// Within this distance of a column's right border in the header, a press drags the border.
constexpr int kBorderReach = 3;
// Limits dragging only; setColumnWidth takes whatever width the caller gives.
constexpr int kMinColumnWidth = 10;
// A wheel notch is 120 units and scrolls three rows.
constexpr int kWheelUnitsPerRow = 40;
} // namespace

TStringGrid::TStringGrid(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is down, and the cursor could not
    // change over a column border.
    setMouseTracking(true);
    setRowCount(m_visibleRows);
}

// Each row must hold one text per column, because setCells checks its index against m_columns and
// then indexes the row. Fewer columns drop the texts at the end of each row; more add empty ones.
void TStringGrid::setColumns(const QList<TStringColumn*>& columns) {
    m_columns = columns;
    for (QStringList& row : m_cells)
        row.resize(m_columns.size());
    update();
}

void TStringGrid::setColumnWidth(int index, int width) {
    TStringColumn* c = column(index);
    if (!c || c->Width == width)
        return;
    c->Width = width;
    update();
    emit columnResized(index);
}

void TStringGrid::setColumnVisible(int index, bool visible) {
    TStringColumn* c = column(index);
    if (!c || c->Visible == visible)
        return;
    c->Visible = visible;
    update();
}

void TStringGrid::setHeaderHeight(int height) {
    m_headerHeight = height;
    update();
}

void TStringGrid::setRowHeight(int height) {
    m_rowHeight = height;
    update();
}

void TStringGrid::setVisibleRows(int rows) {
    m_visibleRows = rows;
    // The highest allowed top row depends on the number shown: with 20 rows, going from 5 shown to
    // 10 lowers it from 15 to 10.
    setTopRow(m_topRow);
    update();
}

void TStringGrid::setRowCount(int rows) {
    rows = std::max(rows, 0);
    if (rows == m_cells.size())
        return;
    while (m_cells.size() > rows)
        m_cells.removeLast();
    while (m_cells.size() < rows)
        m_cells.append(QStringList(m_columns.size()));
    setTopRow(m_topRow);
    update();
}

QString TStringGrid::cells(int column, int row) const {
    return m_cells.value(row).value(column);
}

void TStringGrid::setCells(int column, int row, const QString& text) {
    // Must come before the indexing below, which has no bounds check of its own; cells() needs
    // none because value() gives an empty text outside the list.
    if (row < 0 || row >= m_cells.size() || column < 0 || column >= m_columns.size())
        return;
    if (m_cells[row][column] == text)
        return;
    m_cells[row][column] = text;
    update();
}

void TStringGrid::clearRows() {
    for (QStringList& row : m_cells)
        row.fill(QString());
    update();
}

void TStringGrid::setSelected(int row) {
    if (row == m_selected)
        return;
    m_selected = row;
    update();
}

int TStringGrid::maxTopRow() const {
    return std::max(0, rowCount() - m_visibleRows);
}

void TStringGrid::setTopRow(int row) {
    const int top = std::clamp(row, 0, maxTopRow());
    if (top != m_topRow) {
        m_topRow = top;
        update();
    }
}

// Scrolls as little as possible: a row above the view becomes the first one shown, a row below it
// the last. With 10 rows shown from 0, row 12 gives top row 3.
void TStringGrid::scrollToRow(int row) {
    if (row < m_topRow)
        setTopRow(row);
    else if (row >= m_topRow + m_visibleRows)
        setTopRow(row - m_visibleRows + 1);
}

int TStringGrid::columnLeft(int index) const {
    int x = 0;
    for (int i = 0; i < index && i < m_columns.size(); ++i) {
        if (m_columns[i]->Visible)
            x += m_columns[i]->Width;
    }
    return x;
}

QRect TStringGrid::headerRect(int column) const {
    const TStringColumn* c = this->column(column);
    if (!c || !c->Visible)
        return QRect();
    return QRect(columnLeft(column), 0, c->Width, m_headerHeight);
}

QRect TStringGrid::cellRect(int column, int row) const {
    const TStringColumn* c = this->column(column);
    if (!c || !c->Visible || row < m_topRow || row >= m_topRow + m_visibleRows)
        return QRect();
    // With header height 27, row height 31 and top row 3, row 5 starts at 27 + 2 * 31 = 89.
    return QRect(columnLeft(column), m_headerHeight + (row - m_topRow) * m_rowHeight, c->Width, m_rowHeight);
}

QRect TStringGrid::scrollBarRect() const {
    if (!scrollBarShown())
        return QRect();
    return QRect(width() - kBarWidth - kBarMargin, m_headerHeight, kBarWidth, m_visibleRows * m_rowHeight);
}

QRect TStringGrid::thumbRect() const {
    const QRect bar = scrollBarRect();
    if (bar.isNull())
        return QRect();
    // Both divisions rely on the bar being shown, which means maxTopRow() and rowCount() are above
    // zero. With 40 rows, 10 shown and a bar 310 high, the length is 77 and the travel 233; top
    // row 15 of 30 puts the thumb 116 below the bar's top.
    const int length = std::max(kMinThumb, bar.height() * m_visibleRows / rowCount());
    const int travel = bar.height() - length;
    const int top = bar.top() + travel * m_topRow / maxTopRow();
    return QRect(bar.left(), top, bar.width(), length);
}

int TStringGrid::rowAt(const QPoint& point) const {
    const int rowsBottom = m_headerHeight + m_visibleRows * m_rowHeight;
    // The header has to be excluded before the division below: it truncates toward zero, so a
    // point just above the rows would otherwise count as the top row.
    if (point.x() < 0 || point.x() >= width() || point.y() < m_headerHeight || point.y() >= rowsBottom)
        return -1;
    if (scrollBarShown() && point.x() >= width() - kBarHitWidth)
        return -1;
    const int row = m_topRow + (point.y() - m_headerHeight) / m_rowHeight;
    return row < rowCount() ? row : -1;
}

// Looks at x alone, so it answers for points in the rows as well as in the header.
int TStringGrid::columnAt(const QPoint& point) const {
    for (int i = 0; i < m_columns.size(); ++i) {
        const QRect header = headerRect(i);
        if (!header.isNull() && point.x() >= header.left() && point.x() <= header.right())
            return i;
    }
    return -1;
}

int TStringGrid::borderAt(const QPoint& point) const {
    if (point.y() < 0 || point.y() >= m_headerHeight)
        return -1;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QRect header = headerRect(i);
        // The border is the first pixel after the column. For a column from 0 with width 100, x
        // from 97 to 103 hits it; where two borders are in reach, the lower index wins.
        if (!header.isNull() && std::abs(point.x() - (header.left() + header.width())) <= kBorderReach)
            return i;
    }
    return -1;
}

// Paints in layers: column backgrounds over the full height, headers, cells, and last the scroll
// bar, which has to lie on top of the cells.
void TStringGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (int i = 0; i < m_columns.size(); ++i) {
        const QRect header = headerRect(i);
        if (header.isNull())
            continue;
        if (OnDrawColumnBackground)
            OnDrawColumnBackground(p, i, QRectF(header.left(), 0, header.width(), height()));
    }
    for (int i = 0; i < m_columns.size(); ++i) {
        const QRect header = headerRect(i);
        if (!header.isNull() && OnDrawColumnHeader) {
            p.save();
            OnDrawColumnHeader(p, i, QRectF(header));
            p.restore();
        }
    }
    const int lastRow = std::min(rowCount(), m_topRow + m_visibleRows);
    for (int row = m_topRow; row < lastRow; ++row) {
        for (int i = 0; i < m_columns.size(); ++i) {
            const QRect cell = cellRect(i, row);
            if (!cell.isNull() && OnDrawColumnCell) {
                p.save();
                // Keeps a long text from running into the neighbouring cells; the restore below
                // lifts the clip again.
                p.setClipRect(cell);
                OnDrawColumnCell(p, i, row, QRectF(cell), cells(i, row));
                p.restore();
            }
        }
    }
    if (scrollBarShown()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50));
        const QRectF bar = scrollBarRect();
        p.drawRoundedRect(bar, kBarWidth / 2.0, kBarWidth / 2.0);
        p.setBrush(QColor(m_thumbDragging ? 0xFFFFFFFF : 0xFFC8D3F2));
        p.drawRoundedRect(QRectF(thumbRect()), kBarWidth / 2.0, kBarWidth / 2.0);
    }
}

// Scrolls before comparing, so choosing the selected row again brings it back into view without
// emitting selChanged. A -1 from rowAt changes nothing.
void TStringGrid::selectByUser(int row) {
    if (row < 0 || row >= rowCount())
        return;
    scrollToRow(row);
    if (row == m_selected)
        return;
    setSelected(row);
    emit selChanged();
}

void TStringGrid::scrollByThumb(int y) {
    const QRect bar = scrollBarRect();
    const int length = thumbRect().height();
    const int travel = bar.height() - length;
    if (travel <= 0)
        return;
    const int offset = std::clamp(y - m_thumbGrabOffset - bar.top(), 0, travel);
    // Reverses thumbRect, rounding to the nearest row. With travel 233 and 30 as the highest top
    // row, offset 116 gives 15; plain division would give 14 and the thumb would slip back a row.
    setTopRow((offset * maxTopRow() + travel / 2) / travel);
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return;
    // The order of the tests decides who gets the press: a column border first, then the scroll
    // bar's strip, then the rows.
    const int border = borderAt(pos);
    if (border >= 0) {
        m_resizing = border;
        m_resizeStartX = pos.x();
        m_resizeStartWidth = column(border)->Width;
        return;
    }
    if (scrollBarShown() && pos.x() >= width() - kBarHitWidth && pos.y() >= m_headerHeight &&
        pos.y() < m_headerHeight + m_visibleRows * m_rowHeight) {
        const QRect thumb = thumbRect();
        if (pos.y() < thumb.top()) {
            setTopRow(m_topRow - m_visibleRows);
        } else if (pos.y() > thumb.bottom()) {
            setTopRow(m_topRow + m_visibleRows);
        } else {
            m_thumbDragging = true;
            // Remembers where the thumb was gripped, so that it does not jump to put its top under
            // the mouse on the first move.
            m_thumbGrabOffset = pos.y() - thumb.top();
            update();
        }
        return;
    }
    selectByUser(rowAt(pos));
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_resizing >= 0) {
        // Works from the width and position at the press, not from the last move, so the border
        // stays with the mouse after hitting the minimum. Width 80 dragged 100 to the left gives
        // -20, hence 10.
        setColumnWidth(m_resizing, std::max(kMinColumnWidth, m_resizeStartWidth + pos.x() - m_resizeStartX));
        return;
    }
    if (m_thumbDragging) {
        scrollByThumb(pos.y());
        return;
    }
    if (borderAt(pos) >= 0)
        setCursor(Qt::SplitHCursor);
    else
        unsetCursor();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent*) {
    m_resizing = -1;
    if (m_thumbDragging) {
        m_thumbDragging = false;
        update();
    }
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || borderAt(pos) >= 0)
        return;
    const int row = rowAt(pos);
    const int column = columnAt(pos);
    if (row < 0 || column < 0)
        return;
    selectByUser(row);
    emit cellDblClick(column, row);
}

void TStringGrid::wheelEvent(QWheelEvent* event) {
    if (!scrollBarShown()) {
        event->ignore();
        return;
    }
    // Keeps what does not fill a row, so small touchpad steps add up: three deltas of 15 make 45,
    // which scrolls one row and leaves 5. Positive deltas turn away from the user and therefore
    // lower the top row.
    m_wheelRemainder += event->angleDelta().y();
    const int rows = m_wheelRemainder / kWheelUnitsPerRow;
    m_wheelRemainder -= rows * kWheelUnitsPerRow;
    setTopRow(m_topRow - rows);
    event->accept();
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    if (rowCount() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Without a selection the keys start from the top row shown, and the step of 0 makes the first
    // arrow key select that row rather than pass it.
    const int from = m_selected < 0 ? m_topRow : m_selected;
    const int step = m_selected < 0 ? 0 : 1;
    int to;
    switch (event->key()) {
    case Qt::Key_Up:
        to = from - step;
        break;
    case Qt::Key_Down:
        to = from + step;
        break;
    case Qt::Key_PageUp:
        to = from - m_visibleRows;
        break;
    case Qt::Key_PageDown:
        to = from + m_visibleRows;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = rowCount() - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Targets may lie outside the rows: page up from row 3 with 10 rows shown gives -7 and lands
    // on row 0.
    selectByUser(std::clamp(to, 0, rowCount() - 1));
}
