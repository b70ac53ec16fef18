#include "windows/RoomListUnit.h"

#include "platform/Controls.h"
#include "platform/HandOff.h"
#include "session/ReceiverTable.h"
#include "utils/Config.h"

#include <QLineEdit>

TRoomListForm* RoomListForm = nullptr;

TRoomListForm::TRoomListForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    resize(468, 553);

    MainRect = new TRectangle(this);
    MainRect->setGeometry(1, 1, 466, 551);
    MainRect->setFill(0xFF383C60);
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
    RoomEdit->setPlaceholderText(QStringLiteral("  Room Name"));

    // The grid's rows and drawing come with the room list itself; its columns hold their headers.
    RoomsStringGrid = new QWidget(this);
    RoomsStringGrid->setGeometry(24, 153, 420, 340);

    DisconnectBtn = new TCornerButton(this);
    DisconnectBtn->setGeometry(110, 500, 120, 30);
    DisconnectBtn->setCornerRadius(15);
    DisconnectBtn->setText(QStringLiteral("Disconnect"));
    DisconnectBtn->setEnabled(false);
    ConnectBtn = new TCornerButton(this);
    ConnectBtn->setGeometry(238, 500, 120, 30);
    ConnectBtn->setCornerRadius(15);
    ConnectBtn->setText(QStringLiteral("Connect"));
    ConnectBtn->setEnabled(false);

    auto* circle = new TRectangle(this);
    circle->setGeometry(205, 170, 58, 58);
    circle->setCornerRadius(29);
    circle->setFill(0xFF5D628C);
    circle->hide();
    LoadingCircle = circle;
}

void TRoomListForm::ShowLoading(bool on) {
    LoadingCircle->setVisible(on);
}

void TRoomListForm::Refresh() {
    const QString filter = config::TrimControl(RoomEdit->text());
    std::lock_guard<std::recursive_mutex> guard(RXLock);
    int k = 0;
    for (int i = 0; i < RXCount; ++i) {
        const TNotifyRec& rec = RX[i];
        const QString host = rec.LOCATION.section(QLatin1Char(':'), 0, 0);
        const bool connectedRoom = !RXIP.isEmpty() && host == RXIP;
        const bool matches = filter.isEmpty() || rec.ALIAS.contains(filter) || rec.LOCATION.contains(filter);
        if (!connectedRoom && !(rec.Alive > 0 && matches))
            continue;
        TFilteredRec& entry = RXFiltered[k];
        entry.ALIAS = rec.ALIAS;
        entry.MAC = rec.MAC;
        entry.LOCATION = host;
        entry.Tag = i;
        if (!config::TrimControl(rec.ALIAS).isEmpty() || !config::TrimControl(rec.MAC).isEmpty())
            ++k;
    }
    RXFilteredCount = k;
    // Rows: the connected room is pinned on row 0, the others follow.
    int row = RXIP.isEmpty() ? 0 : 1;
    for (int j = 0; j < RXFilteredCount; ++j) {
        if (!RXIP.isEmpty() && RXFiltered[j].LOCATION == RXIP)
            RXFiltered[j].Idx = 0;
        else
            RXFiltered[j].Idx = row++;
    }
}

void TRoomListForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shown = true;
}

void TRoomListForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_shown = false;
}

void TRoomListForm::DoRefresh() {
    platform::RunOnMainThread([this] { Refresh(); });
}
