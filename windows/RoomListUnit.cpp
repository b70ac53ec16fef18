/*
 * Shows the rooms found and lets the user search, connect, switch and disconnect, while the main
 * window carries out the network work. Refresh is the centre: under RXLock it copies the receiver
 * table into RXFiltered, then fills the grid and sets the buttons without the lock. Searches,
 * selections, showings and calls from other threads lead to it. Connect goes the other way, from
 * the selected grid row through RXFiltered to a receiver index. Hints come from a timer that
 * compares pointer positions while the window is active and the pointer is over it.
 */
#include "windows/RoomListUnit.h"

#include "platform/Exceptions.h"
#include "platform/HandOff.h"
#include "platform/MessageBox.h"
#include "platform/WindowDrag.h"
#include "mainwindow/MainForm.h"
#include "windows/Pictures.h"
#include "receivers/ReceiverTable.h"
#include "windows/MenuUnit.h"
#include "windows/RoomListSettingUnit.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

TRoomListForm* RoomListForm = nullptr;

namespace {
// The grid ends at 153 + 340 = 493, 7 above the buttons at 500. FormCreate hands the same numbers
// to HintAreaFor, so moving the grid here moves the hint area with it.
constexpr int kGridLeft = 24;
constexpr int kGridTop = 153;
constexpr int kGridWidth = 420;
constexpr int kGridHeight = 340;
constexpr int kGridRows = 10;
constexpr int kGridFontSize = 14;

// 24 frames in 2400 ms give each frame 100 ms. The frame count must stay a multiple of the frames
// per row, because the sheet's number of rows is an integer division.
constexpr int kBusyFrames = 24;
constexpr int kBusyFramesPerRow = 6; // the frames lie in 4 rows of 6
constexpr int kBusyCycleMs = 2400;
constexpr int kBusySize = 58;

QPixmap canvas(int w, int h) {
    QPixmap pm(w, h);
    // A new pixmap's content is undefined until it is filled, so without this the parts not drawn
    // on would show garbage.
    pm.fill(Qt::transparent);
    return pm;
}

// 16 x 12: a tick in the connected room's text colour.
QPixmap CheckMark() {
    QPixmap pm = canvas(16, 12);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ColorFromArgb(0xFF25FFFF), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(QPolygonF{{2, 6.5}, {6, 10}, {14, 2}});
    return pm;
}

// 16 x 16: a magnifying glass.
QPixmap SearchIcon() {
    QPixmap pm = canvas(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.5, 14.5));
    return pm;
}

// The busy animation's frames, drawn as one sheet of 4 rows of 6 and cut into 24 pictures: a
// ring of twelve dots whose brightest dot turns by 15 degrees from one frame to the next, so one
// cycle is a full turn.
QList<QPixmap> BusyFrames() {
    QPixmap sheet = canvas(kBusySize * kBusyFramesPerRow, kBusySize * (kBusyFrames / kBusyFramesPerRow));
    {
        // The block ends the painter before the sheet is cut up, so the drawing is finished when
        // the copies are taken.
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int k = 0; k < kBusyFrames; ++k) {
            // Frame 8, for example, lies in column 8 % 6 = 2 and row 8 / 6 = 1, so its origin is
            // (116, 58). The cutting loop below must use the same arithmetic.
            const QPointF origin((k % kBusyFramesPerRow) * kBusySize, (k / kBusyFramesPerRow) * kBusySize);
            const QPointF centre = origin + QPointF(kBusySize / 2.0, kBusySize / 2.0);
            p.setBrush(ColorFromArgb(0xE0272A43));
            p.drawEllipse(centre, kBusySize / 2.0, kBusySize / 2.0);
            const double head = k * 15.0;
            for (int i = 0; i < 12; ++i) {
                // Taking off 90 degrees puts angle 0 at the top, and as y grows downwards, a
                // growing angle turns clockwise. In frame 2 the head is at 30 degrees, one
                // o'clock, and dot 1 trails it at the top.
                const double angle = (head - i * 30.0 - 90.0) * M_PI / 180.0;
                const QPointF dot = centre + QPointF(std::cos(angle), std::sin(angle)) * 18.0;
                QColor c = i == 0 ? ColorFromArgb(0xFF25FFFF) : QColor(Qt::white);
                // The tail fades and shrinks: from the first dot to the twelfth the opacity falls
                // from 1 to about 0.15 and the radius from 3.4 to 2.08.
                c.setAlphaF(1.0 - i / 13.0);
                p.setBrush(c);
                p.drawEllipse(dot, 3.4 - i * 0.12, 3.4 - i * 0.12);
            }
        }
    }
    QList<QPixmap> frames;
    for (int k = 0; k < kBusyFrames; ++k)
        frames.append(sheet.copy((k % kBusyFramesPerRow) * kBusySize, (k / kBusyFramesPerRow) * kBusySize,
                                 kBusySize, kBusySize));
    return frames;
}

// Errors of a handler that the window's events run end that handler and are shown the way the
// framework shows an error that reaches its event handling.
template <class F> void ReportingErrors(F&& handler) {
    // Exceptions must not travel through Qt's event dispatch, so they stop here. What the handler
    // did before it threw stays done.
    try {
        handler();
    } catch (const std::exception& e) {
        platform::ShowMessage(ExceptionMessage(e));
    }
}

// Antialiasing is off for the line so that it stays one sharp pixel wide. Saving and restoring the
// painter keeps the caller's pen and rendering hints as they were.
void DrawLine(QPainter& canvas, quint32 argb, const QPointF& from, const QPointF& to) {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(QPen(ColorFromArgb(argb), 1));
    canvas.drawLine(from, to);
    canvas.restore();
}

void DrawCellText(QPainter& canvas, const QFont& font, quint32 argb, int column, const QRectF& bounds,
                  const QString& text) {
    canvas.setFont(font);
    canvas.setPen(ColorFromArgb(argb));
    // The first column keeps 30 units free at the left for the check mark, which is drawn 7 in and
    // is 16 wide, so it ends at 23. The indent applies to each row and to the header, so names
    // line up whether or not a mark is shown.
    const QRectF area = column == 0 ? bounds.adjusted(30, 0, 0, 0) : bounds;
    const int align =
        (column == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter | Qt::TextSingleLine;
    canvas.drawText(area, align, text);
}
} // namespace

// The window has no system frame, so it brings its own title strip, close picture and dragging.
// BuildLayout must run before FormCreate, which already uses the controls.
TRoomListForm::TRoomListForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Meeting Room"));
    resize(468, 553);
    BuildLayout();
    FormCreate();
}

void TRoomListForm::BuildLayout() {
    MainRect = new TRectangle(this);
    MainRect->setGeometry(1, 1, 466, 551);
    MainRect->setFill(0xFF383C60);
    // The background and the title strip take no mouse events, so a press on them reaches the
    // window and can start a drag.
    MainRect->setHitTest(false);
    TitleRect = new TRectangle(this);
    TitleRect->setGeometry(1, 1, 466, 32);
    TitleRect->setGradient(0xFF5F648D, 0xFF4B507A);
    TitleRect->setHitTest(false);
    TitleLabel = new TLabel(TitleRect);
    TitleLabel->setGeometry(12, 7, 233, 20);
    TitleLabel->setText(QStringLiteral("Meeting Room"));
    TitleLabel->setFontSize(16);
    TitleLabel->setTextColor(0xFFFFFFFF);
    CloseImage = new TImage(this);
    CloseImage->setGeometry(1 + 466 - 40, 1, 40, 32);
    CloseImage->setPicture(pictures::Close());
    CloseImage->setCursor(Qt::PointingHandCursor);

    MainLabel = new TLabel(this);
    MainLabel->setGeometry(24, 24, 233, 28);
    MainLabel->setText(QStringLiteral("Meeting Room"));
    MainLabel->setFont(QFont(QStringLiteral("Arial")));
    MainLabel->setFontSize(18);
    MainLabel->setTextColor(0xFFFFFFFF);
    MainLabel->hide();
    DescLabel = new TLabel(this);
    DescLabel->setGeometry(24, 53, 420, 42);
    DescLabel->setText(QStringLiteral(
        "Please make sure the device is connected to the same internet with the meeting room."));
    DescLabel->setFontSize(14);
    DescLabel->setTextColor(0xFFFFFFFF);
    DescLabel->setWordWrap(true);

    RoomEditRect = new TRectangle(this);
    RoomEditRect->setGeometry(24, 111, 352, 30);
    RoomEditRect->setFill(0xFFFFFFFF);
    RoomEdit = new QLineEdit(this);
    RoomEdit->setGeometry(24, 111, 353, 30);
    RoomEdit->setFrame(false);
    RoomEdit->setPlaceholderText(QStringLiteral("  Room Name"));
    RoomEdit->setStyleSheet(QStringLiteral(
        "QLineEdit { background: transparent; color: #404040; font-size: 14px; padding-left: 2px; }"));
    SearchBtn = new TCornerButton(this);
    SearchBtn->setGeometry(384, 111, 60, 30);
    SearchBtn->setCornerRadius(15);
    RefreshImg = new TImage(SearchBtn);
    RefreshImg->setGeometry(22, 6, 16, 16);
    RefreshImg->setPicture(SearchIcon());
    // The icon lies on top of the button; without this it would take the clicks meant for Search.
    RefreshImg->setAttribute(Qt::WA_TransparentForMouseEvents);

    RoomsStringGrid = new TStringGrid(this);
    RoomsStringGrid->setGeometry(kGridLeft, kGridTop, kGridWidth, kGridHeight);
    QFont gridFont = RoomsStringGrid->font();
    gridFont.setPixelSize(kGridFontSize);
    RoomsStringGrid->setFont(gridFont);
    RoomsStringGrid->setVisibleRows(kGridRows);
    // The grid works with pointers to the form's own column objects, and StringColumn1Resize and
    // Refresh read the widths from those objects. The starting widths, 220 + 105 + 95, add up to
    // the grid's 420.
    RoomsStringGrid->setColumns({&StringColumn1, &StringColumn2, &StringColumn3});
    RoomsStringGrid->setRowCount(kGridRows);
    RoomsStringGrid->OnDrawColumnHeader = [this](QPainter& p, int column, const QRectF& r) {
        RoomsStringGridDrawColumnHeader(p, column, r);
    };
    RoomsStringGrid->OnDrawColumnCell = [this](QPainter& p, int column, int row, const QRectF& r,
                                               const QString& value) {
        RoomsStringGridDrawColumnCell(p, column, row, r, value);
    };
    RoomsStringGrid->OnDrawColumnBackground = [this](QPainter& p, int column, const QRectF& r) {
        RoomsStringGridDrawColumnBackground(p, column, r);
    };

    DisconnectBtn = new TCornerButton(this);
    DisconnectBtn->setGeometry(110, 500, 120, 30);
    DisconnectBtn->setCornerRadius(15);
    DisconnectBtn->setText(QStringLiteral("Disconnect"));
    // Both buttons start disabled; Refresh is what enables them, from the connection and the
    // selection.
    DisconnectBtn->setEnabled(false);
    ConnectBtn = new TCornerButton(this);
    ConnectBtn->setGeometry(238, 500, 120, 30);
    ConnectBtn->setCornerRadius(15);
    ConnectBtn->setText(QStringLiteral("Connect"));
    ConnectBtn->setEnabled(false);

    CheckedImage = new TImage(this);
    CheckedImage->setGeometry(0, 0, 16, 12);
    CheckedImage->setPicture(CheckMark());
    CheckedImage->hide();

    LoadingCircle = new TCircle(this);
    // Centred across the window: 205 + 58 / 2 = 234, half of 468. It lies over the grid, so it
    // lets clicks through to the rows beneath.
    LoadingCircle->setGeometry(205, 170, kBusySize, kBusySize);
    LoadingCircle->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The frames are drawn when the indicator first shows.
    connect(&BitmapListAnimation2, &TBitmapListAnimation::frameChanged, this, [this] {
        if (BitmapListAnimation2.Running())
            LoadingCircle->setFillPicture(BitmapListAnimation2.currentFrame());
    });
    BitmapListAnimation2.setFrames(BusyFrames, kBusyFrames, kBusyCycleMs);
    // Once started it is never stopped, so it must not tick while nobody sees it.
    BitmapListAnimation2.setShownOn(LoadingCircle);

    HintRect = new TCalloutRectangle(this);
    HintRect->resize(116, 33);
    HintRect->setCallout(6, 10, 4);
    HintRect->setFill(0xFFFFFFFF);
    HintRect->setStroke(0xFF90A9EB);
    HintLabel = new TLabel(HintRect);
    HintLabel->setGeometry(0, 33 - 25, 116, 25);
    HintLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    HintLabel->setContentsMargins(0, 0, 0, 4);
    HintLabel->setFontSize(12);
    HintLabel->setTextColor(0xFF404040);
    HintRect->hide();

    // The hint needs several of these ticks with the pointer at rest; see HintTimerTimer for the
    // count.
    HintTimer.setInterval(500);
    SearchTimer.setInterval(5000);

    // A press on a button, disabled or not, is no press on the window: it starts no drag.
    for (QWidget* button : {static_cast<QWidget*>(SearchBtn), static_cast<QWidget*>(DisconnectBtn),
                            static_cast<QWidget*>(ConnectBtn)})
        button->setAttribute(Qt::WA_NoMousePropagation);

    connect(CloseImage, &TImage::mouseUp, this, &TRoomListForm::CloseImageMouseUp);
    // Connect keeps the pointer from its press, so its release acts wherever it happens; the
    // other two act on a release over them.
    connect(ConnectBtn, &TCornerButton::mouseUp, this, &TRoomListForm::ConnectBtnMouseUp);
    connect(DisconnectBtn, &TCornerButton::mouseUpInside, this, &TRoomListForm::DisconnectBtnMouseUp);
    connect(SearchBtn, &TCornerButton::mouseUpInside, this, &TRoomListForm::SearchBtnMouseUp);
    connect(RoomsStringGrid, &TStringGrid::selChanged, this, &TRoomListForm::RoomsStringGridSelChanged);
    connect(RoomsStringGrid, &TStringGrid::cellDblClick, this, &TRoomListForm::RoomsStringGridCellDblClick);
    // Only the first column's width matters here, because the hint area's right edge follows that
    // column.
    connect(RoomsStringGrid, &TStringGrid::columnResized, this, [this](int column) {
        if (column == 0)
            StringColumn1Resize();
    });
    connect(&HintTimer, &QTimer::timeout, this, &TRoomListForm::HintTimerTimer);
    connect(&SearchTimer, &QTimer::timeout, this, &TRoomListForm::SearchTimerTimer);
}

// Works out the hint area, in window coordinates, from the grid's place and the first column's
// starting width. Later only X2 changes, in StringColumn1Resize.
void TRoomListForm::FormCreate() {
    const THintArea area = HintAreaFor(kGridLeft, kGridTop, kGridHeight, StringColumn1.Width);
    X1 = area.X1;
    Y1 = area.Y1;
    X2 = area.X2;
    Y2 = area.Y2;
    YH = area.YH;
    // A pressed widget keeps the pointer until the release, so Connect needs nothing more to
    // capture it. The grid shows no scroll bar of its own while its rows fit.
    LoadingCircle->hide();
}

// An empty RXIP means that no room is connected. The lock is released on return, so the answer is
// a snapshot that another thread may outdate.
bool TRoomListForm::RoomConnected() const {
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    return !RXIP.isEmpty();
}

void TRoomListForm::ShowLoading(bool on) {
    LoadingCircle->setVisible(on);
    if (on) {
        // Controls created later, such as the hint, would otherwise lie above the circle.
        LoadingCircle->raise();
        BitmapListAnimation2.Start();
    }
}

// Uses RoomListSettingForm without a null check, so the settings dialog must exist before the
// first call. The column settings are applied on each run, which is how a saved setting reaches
// the grid.
void TRoomListForm::Refresh() {
    const TRoomColumns columns = RoomColumns(RoomListSettingForm->Check1(), RoomListSettingForm->Check2(),
                                             StringColumn2.Width, StringColumn3.Width);
    RoomsStringGrid->setColumnVisible(1, columns.ipVisible);
    RoomsStringGrid->setColumnVisible(2, columns.pinVisible);
    RoomsStringGrid->setColumnWidth(0, columns.nameWidth);
    RoomsStringGrid->setColumnWidth(1, columns.ipWidth);
    RoomsStringGrid->setColumnWidth(2, columns.pinWidth);

    const QString filter = RoomFilterText(RoomEdit->text());
    QString connectedIP, connectedAlias, connectedMac;
    {
        // The connected room's data and the receivers are copied in one hold of the lock, so the
        // list and the connection state belong to the same moment. Grid and buttons are updated
        // after it is released, so other threads do not wait for that work.
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        QList<TRoomSource> receivers;
        receivers.reserve(RXCount);
        for (int i = 0; i < RXCount; ++i)
            receivers.append({RX[i].Alive, RX[i].LOCATION, RX[i].ALIAS, RX[i].MAC});
        connectedIP = RXIP;
        connectedAlias = RXData.ALIAS;
        connectedMac = RXData.MAC;
        // The last argument is the array's capacity, 101, so that the filter knows how many
        // entries fit. Entries from RXFilteredCount on may be left over from an earlier refresh
        // and must not be read.
        RXFilteredCount = TakeRooms(receivers, connectedIP, filter, RXFiltered, int(std::size(RXFiltered)));
    }
    const QList<TRoomRow> rows =
        PlaceRooms(RXFiltered, RXFilteredCount, connectedIP, connectedAlias, connectedMac);
    const bool connected = !connectedIP.isEmpty();
    m_rowsWritten = int(rows.size());
    // The grid repaints itself for what it holds; the connected room's look is the form's.
    if (connected != m_listConnected)
        RoomsStringGrid->update();
    // Must follow the comparison above, which needs the old value. The update only schedules a
    // repaint, so the drawing that follows already sees the new one.
    m_listConnected = connected;

    // The grid shows ten rows; a longer list scrolls.
    RoomsStringGrid->setRowCount(std::max(m_rowsWritten, RoomsStringGrid->visibleRows()));
    // Each row is written on every refresh, also those without a room. With 3 rooms in ten rows,
    // rows 3 to 9 are blanked, so a list that became shorter leaves no old text behind.
    for (int r = 0; r < RoomsStringGrid->rowCount(); ++r) {
        const bool written = r < m_rowsWritten;
        RoomsStringGrid->setCells(0, r, written ? rows[r].Name : QString());
        RoomsStringGrid->setCells(1, r, written ? rows[r].Address : QString());
        if (!written)
            RoomsStringGrid->setCells(2, r, QString());
    }
    DisconnectBtn->setEnabled(connected);
    // The number of rows written is passed along because the grid has at least ten rows, so the
    // selection can stand on a blank one.
    ConnectBtn->setEnabled(ConnectAllowed(RoomsStringGrid->selected(), m_rowsWritten, connected));
    // While a room is connected, search is off and Disconnect is on; SearchBtnMouseUp checks the
    // same condition again for itself.
    SearchBtn->setEnabled(!connected);
}

// As the caller waits, a caller on another thread must not hold RXLock: Refresh takes that lock on
// the user-interface thread, and the two would wait for each other for good.
void TRoomListForm::DoRefresh() {
    platform::RunOnMainThread([this] { Refresh(); });
}

// Logs in to the selected room, or, with a room already connected, starts a switch: the chosen
// receiver is remembered and the main window is asked to disconnect first.
void TRoomListForm::ConnectBtnMouseUp() {
    const int r = RoomsStringGrid->selected();
    if (r < 0)
        return;
    // A grid row is not an index into RXFiltered: the connected room is placed on row 0 while the
    // array keeps receiver-table order. A negative result, as for a row without a room, ends the
    // handler.
    const int entry = EntryOnRow(RXFiltered, RXFilteredCount, r);
    if (entry < 0)
        return;
    // Taken now: the rows may be rebuilt while pending events run below.
    const int tag = RXFiltered[entry].Tag;
    if (!RoomConnected()) {
        ShowLoading(true);
        QCoreApplication::processEvents(); // the indicator shows before the login starts
        // Set before the login so that no target of an earlier room switch is left in it.
        RXFilteredTag = -1;
        MainForm->Login(tag);
    } else {
        // Stored before the disconnect starts, because the end of the switch reads it to know
        // which room to log in to.
        RXFilteredTag = tag;
        QString connectedName, chosenName;
        {
            // The lock covers only the copying of the two names; the question is built and
            // Disconnect is called without it.
            std::lock_guard<std::recursive_mutex> guard(RXLock);
            connectedName = RXData.ALIAS;
            chosenName = RX[tag].ALIAS;
        }
        MainForm->DisconnectLabel->setText(
            RoomSwitchQuestion(DisconnectLabel4003Text, connectedName, chosenName));
        // Tag 2 marks a disconnect that is part of a room switch, while DisconnectBtnMouseUp sets
        // 1 for a plain one. It has to be in place before Disconnect is called.
        MainForm->DisconnectLabel->Tag = 2;
        MainForm->Disconnect();
    }
    // With the selection cleared, a second Connect finds no row and returns at once; the refresh
    // then brings the buttons in line.
    RoomsStringGrid->setSelected(-1);
    Refresh();
}

// The cell's position is not needed, since the handler acts on the grid's selection. Asking
// whether Connect is enabled holds a double click to the button's own rules.
void TRoomListForm::RoomsStringGridCellDblClick(int, int) {
    if (ConnectBtn->isEnabled())
        ConnectBtnMouseUp();
}

void TRoomListForm::DisconnectBtnMouseUp() {
    MainForm->DisconnectLabel->Tag = 1;
    MainForm->Disconnect();
}

// Does nothing while a room is connected or while the previous search's five seconds still run.
// Otherwise it empties the list, shows the indicator and starts a new search.
void TRoomListForm::SearchBtnMouseUp() {
    if (RoomConnected() || SearchTimer.isActive())
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(RXLock);
        // Goes over the whole table, up to RXMaxCount and not just RXCount, and marks each entry
        // as not alive, so rooms found earlier drop out of the list.
        for (int i = 0; i < RXMaxCount; ++i)
            RX[i].Alive = 0;
    }
    RoomsStringGrid->clearRows();
    RoomsStringGrid->setSelected(-1);
    ShowLoading(true);
    Refresh();
    QCoreApplication::processEvents(); // the empty list and the indicator show before the search
    // The typed name goes through the same RoomFilterText as in Refresh, so the search and the
    // list use the same text.
    MainForm->SSDPSearch(RoomFilterText(RoomEdit->text()), true, true, false);
    // Started after the search call has returned, so the five seconds count from then.
    SearchTimer.start();
}

// The timer would repeat, so it is stopped on its first tick. That also lets SearchBtnMouseUp
// accept the next search, and the refresh lists the rooms found by now.
void TRoomListForm::SearchTimerTimer() {
    SearchTimer.stop();
    LoadingCircle->hide();
    Refresh();
}

// Whether Connect is allowed depends on the selection, so a change of selection needs a refresh.
void TRoomListForm::RoomsStringGridSelChanged() {
    Refresh();
}

void TRoomListForm::RoomsStringGridDrawColumnHeader(QPainter& canvas, int column, const QRectF& bounds) {
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.fillRect(bounds, ColorFromArgb(0xFF696969));
    // A quarter unit of the first fill stays at the right and the bottom as a thin edge.
    const QRectF inner = bounds.adjusted(0, 0, -0.25, -0.25);
    canvas.fillRect(inner, ColorFromArgb(0xFF5D628C));
    // The first column has no line at its left; the others get one as a divider from their
    // neighbour.
    if (column > 0)
        DrawLine(canvas, 0xFF4B507A, inner.topLeft(), inner.bottomLeft());
    // The grid's answer may be null, in which case the header is drawn without text.
    const TStringColumn* c = RoomsStringGrid->column(column);
    DrawCellText(canvas, RoomsStringGrid->font(), 0xFFFFFFFF, column, inner, c ? c->Header : QString());
}

// Being connected outranks being selected: a connected row 0 keeps the normal fill and the cyan
// text even when selected, while another selected row gets the light fill and dark text.
void TRoomListForm::RoomsStringGridDrawColumnCell(QPainter& canvas, int column, int row, const QRectF& bounds,
                                                  const QString& value) {
    const bool connectedRow = m_listConnected && row == 0;
    const bool selectedRow = row == RoomsStringGrid->selected();
    canvas.fillRect(bounds, ColorFromArgb(!connectedRow && selectedRow ? 0xFF90A9EB : 0xFF4B507A));
    DrawLine(canvas, 0xFF5D6187, bounds.topLeft(), bounds.topRight());
    if (column > 0)
        DrawLine(canvas, 0xFF5D6187, bounds.topLeft(), bounds.bottomLeft());
    const quint32 text = connectedRow ? 0xFF25FFFF : selectedRow ? 0xFF404040 : 0xFFFFFFFF;
    DrawCellText(canvas, RoomsStringGrid->font(), text, column, bounds, value);
    if (connectedRow && column == 0)
        canvas.drawPixmap(bounds.topLeft() + QPointF(7, 9), CheckedImage->picture());
}

// Draws nothing, as the cell handler fills the whole of its bounds itself.
void TRoomListForm::RoomsStringGridDrawColumnBackground(QPainter&, int, const QRectF&) {}

void TRoomListForm::StringColumn1Resize() {
    // X2 is the last column of pixels inside the area, hence the minus one: a width of 220 gives
    // X2 = X1 + 219.
    X2 = X1 + StringColumn1.Width - 1;
}

// Shows the hint once the pointer has rested. The tick that first sees a new position sets the
// count to 0 and the second tick after it shows the hint, so it appears about 1 to 1.5 seconds
// after the pointer stops.
void TRoomListForm::HintTimerTimer() {
    // The cursor position is in screen coordinates and the hint area in window coordinates, so it
    // is converted first.
    const QPointF pointer = mapFromGlobal(QPointF(QCursor::pos()));
    const int x = int(std::trunc(pointer.x()));
    const int y = int(std::trunc(pointer.y()));
    if (x != MouseX || y != MouseY) {
        MouseStay = 0;
        MouseX = x;
        MouseY = y;
        HintRect->hide();
        return;
    }
    ++MouseStay;
    if (MouseStay < 2)
        return;
    const int shownRow = HintRowAt(THintArea{X1, Y1, X2, Y2, YH}, MouseX, MouseY);
    // The hint's rows follow the grid's scrolling.
    const int row = RoomsStringGrid->topRow() + shownRow;
    // With the grid scrolled to row 5 and the pointer on the third shown row, row is 5 + 2 = 7,
    // and a hint needs at least 8 listed rooms. Blank rows therefore get none.
    if (shownRow >= 0 && row < RXFilteredCount) {
        // Column 1 holds the IP address, which Refresh writes even when the settings hide that
        // column.
        HintLabel->setText(shownRow < RoomsStringGrid->visibleRows() ? RoomsStringGrid->cells(1, row)
                                                                     : QString());
        HintRect->move(MouseX - 7, MouseY);
        HintRect->raise();
        HintRect->show();
    } else {
        // Off the rows the count starts over, so a pointer that stays still is looked up again
        // only on every second tick.
        MouseStay = 0;
    }
}

// The window is only hidden, not destroyed, so its list and controls are still there at the next
// showing.
void TRoomListForm::CloseImageMouseUp() {
    hide();
}

void TRoomListForm::FormShow() {
    HintRect->hide();
    // The settings are read again before the refresh, which takes the visible columns from them.
    RoomListSettingForm->Reload();
    Refresh();
}

void TRoomListForm::FormHide() {
    HintRect->hide();
}

// The Activated flag makes repeated activation events harmless. If the pointer is not over the
// window yet, PointerOverList starts the timer when it arrives.
void TRoomListForm::FormActivate() {
    if (!Activated) {
        if (m_pointerOver)
            HintTimer.start();
        Activated = true;
    }
}

void TRoomListForm::FormDeactivate() {
    if (Activated) {
        HintTimer.stop();
        HintRect->hide();
        Activated = false;
    }
}

void TRoomListForm::PointerOverList(bool over) {
    m_pointerOver = over;
    if (over) {
        // Starting a running QTimer would restart its interval and delay the hint, so a running
        // one is left alone.
        if (Activated && !HintTimer.isActive())
            HintTimer.start();
        return;
    }
    // What the next tick would find: the pointer has moved.
    HintTimer.stop();
    HintRect->hide();
    MouseStay = 0;
}

void TRoomListForm::FormMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                  const QPointF& screenPos) {
    if (buttons != Qt::LeftButton || modifiers != Qt::NoModifier)
        return;
    // DragX and DragY carry the drag from the press to the moves. Positions are taken on the
    // screen, because window coordinates shift while the window itself moves.
    platform::BeginWindowDrag(DragX, DragY, screenPos);
}

void TRoomListForm::FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                  const QPointF& screenPos) {
    if (buttons != Qt::LeftButton || modifiers != Qt::NoModifier)
        return;
    platform::MoveDraggedWindow(this, DragX, DragY, screenPos);
}

void TRoomListForm::FormMouseUp(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    if (buttons != Qt::LeftButton || modifiers != Qt::NoModifier)
        return;
    DragX = 0;
    DragY = 0;
}

void TRoomListForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shown = true;
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored; the settings and the list are then not read again.
    if (!event->spontaneous())
        ReportingErrors([this] { FormShow(); });
}

void TRoomListForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Discovery's listener threads read this flag through Shown, which is why it is atomic.
    m_shown = false;
    // Shown again, the window system tells anew whether the pointer is over it.
    m_pointerOver = false;
    FormHide();
}

void TRoomListForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends the same event for gaining and losing activation, so the window's present state
    // decides which handler runs.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
    }
}

// The window system tells when the pointer comes over the window or leaves it, the controls on it
// included.
void TRoomListForm::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    PointerOverList(true);
}

void TRoomListForm::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    PointerOverList(false);
}

// The window's own pointer events arrive wherever no control takes the mouse: the background,
// the title strip and the labels.
void TRoomListForm::mousePressEvent(QMouseEvent* event) {
    FormMouseDown(event->buttons(), event->modifiers(), event->globalPosition());
}

void TRoomListForm::mouseMoveEvent(QMouseEvent* event) {
    FormMouseMove(event->buttons(), event->modifiers(), event->globalPosition());
}

// When the left button is released alone, buttons() is empty and button() is the left one, so
// together they give LeftButton and the drag ends. With the right button still held the sum is
// both, and FormMouseUp ignores it.
void TRoomListForm::mouseReleaseEvent(QMouseEvent* event) {
    // The released button still counts, as it does in the press.
    FormMouseUp(event->buttons() | event->button(), event->modifiers());
}
