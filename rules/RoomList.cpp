#include "rules/RoomList.h"

#include "utils/Config.h"

namespace {
const QString kPlaceholder = QStringLiteral("\\\"%s\\\"");

QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}
} // namespace

QString RoomFilterText(const QString& editText) {
    return config::TrimControl(editText);
}

bool RoomListed(const TRoomSource& room, const QString& filter) {
    if (room.Alive <= 0)
        return false;
    return filter.isEmpty() || room.ALIAS.contains(filter) || room.LOCATION.contains(filter);
}

int TakeRooms(const QList<TRoomSource>& receivers, const QString& connectedIP, const QString& filter,
              TFilteredRec* out, int capacity) {
    int k = 0;
    for (int i = 0; i < receivers.size() && k < capacity; ++i) {
        const TRoomSource& room = receivers.at(i);
        const QString host = room.LOCATION.section(QLatin1Char(':'), 0, 0);
        const bool connectedRoom = !connectedIP.isEmpty() && host == connectedIP;
        if (!connectedRoom && !RoomListed(room, filter))
            continue;
        TFilteredRec& entry = out[k];
        entry.ALIAS = room.ALIAS;
        entry.MAC = room.MAC;
        entry.LOCATION = host;
        entry.Tag = i;
        if (!config::TrimControl(room.ALIAS).isEmpty() || !config::TrimControl(room.MAC).isEmpty())
            ++k;
    }
    return k;
}

QList<TRoomRow> PlaceRooms(TFilteredRec* entries, int count, const QString& connectedIP,
                           const QString& connectedAlias, const QString& connectedMac) {
    QList<TRoomRow> rows;
    const auto nameOf = [](const QString& alias, const QString& mac) {
        return alias.isEmpty() ? mac : alias;
    };
    const bool connected = !connectedIP.isEmpty();
    if (connected)
        rows.append({nameOf(connectedAlias, connectedMac), connectedIP});
    for (int j = 0; j < count; ++j) {
        TFilteredRec& entry = entries[j];
        if (connected && entry.LOCATION == connectedIP) {
            entry.Idx = 0;
            continue;
        }
        entry.Idx = int32_t(rows.size());
        rows.append({nameOf(entry.ALIAS, entry.MAC), entry.LOCATION});
    }
    return rows;
}

int EntryOnRow(const TFilteredRec* entries, int count, int row) {
    for (int j = 0; j < count; ++j) {
        if (entries[j].Idx == row)
            return j;
    }
    return -1;
}

bool ConnectAllowed(int selectedRow, int rowsWritten, bool connected) {
    return selectedRow >= (connected ? 1 : 0) && selectedRow < rowsWritten;
}

TRoomColumns RoomColumns(bool showIP, bool showPin, int currentIPWidth, int currentPinWidth) {
    TRoomColumns c;
    c.ipVisible = showIP;
    c.pinVisible = showPin;
    c.ipWidth = currentIPWidth;
    c.pinWidth = currentPinWidth;
    if (showIP && showPin) {
        c.nameWidth = 200;
        c.ipWidth = 140;
        c.pinWidth = 80;
    } else if (showIP) {
        c.nameWidth = 240;
        c.ipWidth = 180;
    } else if (showPin) {
        c.nameWidth = 240;
        c.pinWidth = 180;
    } else {
        c.nameWidth = 420;
    }
    return c;
}

QString RoomSwitchQuestion(const QString& templateText, const QString& connectedName,
                           const QString& chosenName) {
    QString head;
    QString rest = templateText;
    const qsizetype first = templateText.indexOf(kPlaceholder);
    if (first >= 0) {
        head = templateText.left(first);
        rest = templateText.mid(first + kPlaceholder.size());
    }
    QString text = head + quoted(connectedName);
    const qsizetype second = rest.indexOf(kPlaceholder);
    if (second >= 0) {
        text += rest.left(second);
        rest = rest.mid(second + kPlaceholder.size());
    }
    return text + quoted(chosenName) + rest;
}

THintArea HintAreaFor(int gridLeft, int gridTop, int gridHeight, int nameColumnWidth) {
    THintArea a;
    a.X1 = gridLeft;
    a.Y1 = gridTop + 27;
    a.X2 = a.X1 + nameColumnWidth - 1;
    a.Y2 = a.Y1 + gridHeight - 28;
    a.YH = (a.Y2 - a.Y1) / 10;
    return a;
}

int HintRowAt(const THintArea& area, int x, int y) {
    if (!(area.X1 < x && x < area.X2 && area.Y1 < y && y < area.Y2) || area.YH <= 0)
        return -1;
    return (y - area.Y1) / area.YH;
}
