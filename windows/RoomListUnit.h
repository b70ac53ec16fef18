// The room list window: the rooms found, a search box and Connect. Discovery reads its rows.
#pragma once

#include "platform/Controls.h"

#include <QString>
#include <QWidget>
#include <atomic>

class QLineEdit;

// A column of the room grid: its header text, its width and whether it shows.
struct TStringColumn {
    QString Header;
    int Width = 0;
    bool Visible = true;
};

struct TFilteredRec {
    QString ALIAS;
    QString LOCATION; // host part of the receiver's LOCATION
    QString MAC;
    int Tag = 0; // index into RX
    int Idx = 0; // grid row
};

class TRoomListForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomListForm(QWidget* parent = nullptr);

    // Rebuilds the rows from the receiver table. User-interface thread only.
    void Refresh();
    // Callable from any thread: runs Refresh on the user-interface thread and waits for it.
    void DoRefresh();

    TFilteredRec RXFiltered[101];
    int RXFilteredCount = 0;
    int RXFilteredTag = 0;

    // Controls of the layout.
    TRectangle* MainRect = nullptr;
    TRectangle* TitleRect = nullptr;
    TLabel* TitleLabel = nullptr;
    TLabel* MainLabel = nullptr; // hidden
    TLabel* DescLabel = nullptr;
    TRectangle* RoomEditRect = nullptr;
    QLineEdit* RoomEdit = nullptr;
    QWidget* RoomsStringGrid = nullptr;
    TStringColumn StringColumn1{QStringLiteral("Room Name"), 220, true};
    TStringColumn StringColumn2{QStringLiteral("IP address"), 105, true};
    TStringColumn StringColumn3{QStringLiteral("Pin code"), 95, false};
    TCornerButton* DisconnectBtn = nullptr;
    TCornerButton* ConnectBtn = nullptr;
    // The busy indicator of a login or a room switch; hidden at start.
    QWidget* LoadingCircle = nullptr;
    // Shows the busy indicator and starts its animation, or hides it.
    void ShowLoading(bool on);

    // Whether the window is shown; readable from the discovery listener threads.
    bool Shown() const { return m_shown.load(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::atomic<bool> m_shown{false};
};

extern TRoomListForm* RoomListForm;
