// A string grid whose owner draws the header and the cells: text columns with a header each,
// rows of a fixed height below one header row, whole-row selection, column borders that the user
// drags in the header. It shows a fixed number of rows at a time; when it holds more, they scroll
// with the mouse wheel, the arrow and page keys and a thin scroll bar drawn over the right edge.
// A setter that changes nothing asks for no repaint.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QPainter;

// A column of a grid: its header text, its width and whether it shows.
struct TStringColumn {
    QString Header;
    int Width = 0;
    bool Visible = true;
};

class TStringGrid : public QWidget {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* parent = nullptr);

    // The columns stay owned by the caller and must outlive the grid.
    void setColumns(const QList<TStringColumn*>& columns);
    int columnCount() const { return int(m_columns.size()); }
    TStringColumn* column(int index) const { return m_columns.value(index); }
    // Emits columnResized when the width changes.
    void setColumnWidth(int index, int width);
    void setColumnVisible(int index, bool visible);

    int headerHeight() const { return m_headerHeight; }
    void setHeaderHeight(int height);
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    // How many rows show at a time.
    int visibleRows() const { return m_visibleRows; }
    void setVisibleRows(int rows);

    int rowCount() const { return int(m_cells.size()); }
    // Rows added are empty; the top row is kept within the rows.
    void setRowCount(int rows);
    QString cells(int column, int row) const;
    void setCells(int column, int row, const QString& text);
    void clearRows();

    // The selected row, -1 for none. Setting it from code neither emits selChanged nor scrolls.
    int selected() const { return m_selected; }
    void setSelected(int row);

    // The first row shown; kept between 0 and rowCount() - visibleRows().
    int topRow() const { return m_topRow; }
    void setTopRow(int row);
    void scrollToRow(int row);
    int maxTopRow() const;
    // Shown exactly while the grid holds more rows than it shows.
    bool scrollBarShown() const { return maxTopRow() > 0; }

    // Hit testing in the grid's coordinates. rowAt: the row under the point among the rows shown,
    // or -1 (header, below the rows, the scroll bar). columnAt: the visible column, or -1.
    int rowAt(const QPoint& point) const;
    int columnAt(const QPoint& point) const;
    // Empty while the column is hidden or the row is not shown.
    QRect cellRect(int column, int row) const;
    QRect headerRect(int column) const;
    QRect scrollBarRect() const; // empty while the bar is not shown
    QRect thumbRect() const;

    // The owner's drawing. Cells are drawn for every shown row that exists, empty ones included.
    std::function<void(QPainter&, int column, const QRectF&)> OnDrawColumnHeader;
    std::function<void(QPainter&, int column, int row, const QRectF&, const QString&)> OnDrawColumnCell;
    std::function<void(QPainter&, int column, const QRectF&)> OnDrawColumnBackground;

signals:
    // The user selected another row (click or key).
    void selChanged();
    void cellDblClick(int column, int row);
    void columnResized(int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int columnLeft(int index) const;
    // The visible column whose right border lies within reach of x in the header, or -1.
    int borderAt(const QPoint& point) const;
    void selectByUser(int row);
    void scrollByThumb(int y);

    QList<TStringColumn*> m_columns;
    QList<QStringList> m_cells;
    int m_headerHeight = 27;
    int m_rowHeight = 31;
    int m_visibleRows = 10;
    int m_selected = -1;
    int m_topRow = 0;
    int m_wheelRemainder = 0;
    // A column border or the scroll bar's thumb being dragged.
    int m_resizing = -1;
    int m_resizeStartX = 0;
    int m_resizeStartWidth = 0;
    bool m_thumbDragging = false;
    int m_thumbGrabOffset = 0;
};
