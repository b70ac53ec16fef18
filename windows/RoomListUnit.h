// The room list window: the rooms found, a search box, Search, Connect, Disconnect and the
// room switch. Discovery reads its rows (RXFiltered) and the end of a room switch reads
// RXFilteredTag. Which rooms are listed and on which row is decided in rules/RoomList.h.
#pragma once

#include "platform/BitmapListAnimation.h"
#include "platform/CalloutRectangle.h"
#include "platform/Controls.h"
#include "platform/StringGrid.h"
#include "rules/RoomList.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>

class QLineEdit;

class TRoomListForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomListForm(QWidget* parent = nullptr);

    // Rebuilds RXFiltered and the grid's rows from the receiver table (under RXLock), sets the
    // columns from the room list view settings and the buttons' states. User-interface thread only.
    void Refresh();
    // Callable from any thread: runs Refresh on the user-interface thread and waits for it.
    void DoRefresh();

    // The listed rooms in receiver-table order; only the first RXFilteredCount entries are valid.
    TFilteredRec RXFiltered[101];
    int RXFilteredCount = 0;
    // The RX index to log in to at the end of a room switch; -1 after a plain Connect.
    int RXFilteredTag = 0;

    // Event handlers; the windows' events and the controls' signals call them.
    void FormCreate();
    void FormShow();
    void FormHide();
    void FormActivate();
    void FormDeactivate();
    // The window's own pointer handlers act only for the left button alone, without modifiers.
    void FormMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPointF& screenPos);
    void FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPointF& screenPos);
    void FormMouseUp(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void CloseImageMouseUp();
    void ConnectBtnMouseUp();
    void DisconnectBtnMouseUp();
    void SearchBtnMouseUp();
    void RoomsStringGridSelChanged();
    void RoomsStringGridCellDblClick(int column, int row);
    void RoomsStringGridDrawColumnHeader(QPainter& canvas, int column, const QRectF& bounds);
    void RoomsStringGridDrawColumnCell(QPainter& canvas, int column, int row, const QRectF& bounds,
                                       const QString& value);
    void RoomsStringGridDrawColumnBackground(QPainter& canvas, int column, const QRectF& bounds);
    void StringColumn1Resize();
    void HintTimerTimer();
    // The pointer came over the window or left it. The hint's timer asks the window system where
    // the pointer is, so it runs only while the window is active and the pointer is over it.
    void PointerOverList(bool over);
    void SearchTimerTimer();

    // Controls of the layout.
    TRectangle* MainRect = nullptr;
    TRectangle* TitleRect = nullptr;
    TLabel* TitleLabel = nullptr;
    TImage* CloseImage = nullptr;
    TLabel* MainLabel = nullptr; // hidden
    TLabel* DescLabel = nullptr;
    TRectangle* RoomEditRect = nullptr;
    QLineEdit* RoomEdit = nullptr;
    TCornerButton* SearchBtn = nullptr;
    TImage* RefreshImg = nullptr; // the search icon on SearchBtn
    TStringGrid* RoomsStringGrid = nullptr;
    TStringColumn StringColumn1{QStringLiteral("Room Name"), 220, true};
    TStringColumn StringColumn2{QStringLiteral("IP address"), 105, true};
    TStringColumn StringColumn3{QStringLiteral("Pin code"), 95, false};
    TCornerButton* DisconnectBtn = nullptr;
    TCornerButton* ConnectBtn = nullptr;
    TCalloutRectangle* HintRect = nullptr;
    TLabel* HintLabel = nullptr;
    // The busy indicator of a search, a login or a room switch; hidden at start. Its fill is the
    // current frame of BitmapListAnimation2.
    TCircle* LoadingCircle = nullptr;
    TBitmapListAnimation BitmapListAnimation2;
    TImage* CheckedImage = nullptr; // hidden: the check mark drawn on the connected room's row
    QTimer HintTimer;
    QTimer SearchTimer;

    // Shows the busy indicator and starts its animation, or hides it (the animation runs on).
    void ShowLoading(bool on);

    // Whether the window is shown; readable from the discovery listener threads.
    bool Shown() const { return m_shown.load(); }

    // Private state of the window (public so that tests can reach it).
    float DragX = 0;
    float DragY = 0;
    bool Activated = false;
    int MouseX = 0;
    int MouseY = 0;
    int MouseStay = 0;
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, YH = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BuildLayout();
    bool RoomConnected() const;
    // Rows written by the last refresh: the rooms shown, the connected one included.
    int m_rowsWritten = 0;
    // Whether that refresh found a room connected: its row 0 is the connected room's. Drawing
    // reads this instead of the receiver table, so it never waits for RXLock.
    bool m_listConnected = false;
    bool m_pointerOver = false;
    std::atomic<bool> m_shown{false};
};

extern TRoomListForm* RoomListForm;
