// What the room list decides without a window: which receivers a search text lists, the grid row
// of each (the connected room first), the widths of the columns, the rows a pointer or a click
// falls on, and the room-switch question. The window copies the receiver table into
// TRoomSource values under RXLock and passes them in; nothing here takes a lock.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>

// One listed room, as discovery's periodic probe and the room-switch login read it.
struct TFilteredRec {
    QString ALIAS;
    QString LOCATION; // host part of the receiver's LOCATION
    QString MAC;
    int32_t Tag = 0; // index into RX
    int32_t Idx = 0; // grid row; every entry of the connected room has row 0
};

// The fields of a receiver record that the list reads.
struct TRoomSource {
    int32_t Alive = 0;
    QString LOCATION; // host ":" port
    QString ALIAS;
    QString MAC;
};

// The search box's text as a filter: blanks and control characters gone at both ends.
QString RoomFilterText(const QString& editText);

// Whether a receiver that is not the connected room is listed: it answered (Alive > 0) and the
// filter is empty or occurs, letter case included, in its name or its full LOCATION.
bool RoomListed(const TRoomSource& room, const QString& filter);

// Fills out[0 ..] with the listed receivers in table order and returns how many count. While a
// room is connected (connectedIP not empty) a receiver whose host is connectedIP is listed
// whatever its Alive and the filter. A receiver whose name and MAC are both blank is written and
// then overwritten by the next one, so it does not count. At most `capacity` entries are written.
int TakeRooms(const QList<TRoomSource>& receivers, const QString& connectedIP, const QString& filter,
              TFilteredRec* out, int capacity);

// A grid row: the first column (the name, or the MAC when the name is empty) and the second.
struct TRoomRow {
    QString Name;
    QString Address;
};

// Gives every entry its grid row (Idx) and returns the rows in order. Not connected: entry j on
// row j. Connected: row 0 shows the connected room (connectedAlias, else connectedMac, and
// connectedIP); its own entries get Idx 0 and no row; the others follow from row 1.
QList<TRoomRow> PlaceRooms(TFilteredRec* entries, int count, const QString& connectedIP,
                           const QString& connectedAlias, const QString& connectedMac);

// Index of the first entry shown on `row`, or -1.
int EntryOnRow(const TFilteredRec* entries, int count, int row);

// Connect acts on a selected row that shows a room; while connected never on row 0.
bool ConnectAllowed(int selectedRow, int rowsWritten, bool connected);

// Visibility and widths of the three columns: name, IP address, pin code. The room list view
// settings decide which optional column shows; the visible ones share the grid's 420 units, and
// a hidden column keeps the width it had.
struct TRoomColumns {
    bool ipVisible = true;
    bool pinVisible = false;
    int nameWidth = 220;
    int ipWidth = 105;
    int pinWidth = 95;
};
TRoomColumns RoomColumns(bool showIP, bool showPin, int currentIPWidth, int currentPinWidth);

// The room-switch question from its template: the placeholder is the six characters \"%s\" as
// the language files write it. Two placeholders take the connected room's name and the chosen
// room's name, each in double quotes; one takes both quoted names side by side; none puts both
// quoted names before the whole template. The names are used as stored.
QString RoomSwitchQuestion(const QString& templateText, const QString& connectedName,
                           const QString& chosenName);

// The address hint's area: the name column's data rows, in window coordinates.
struct THintArea {
    int X1 = 0;
    int Y1 = 0;
    int X2 = 0;
    int Y2 = 0;
    int YH = 0; // row height
};
// The area for a grid at (left, top) with its height and the name column's width; the data rows
// begin 27 units below the grid's top.
THintArea HintAreaFor(int gridLeft, int gridTop, int gridHeight, int nameColumnWidth);
// The row of the hint area (counted from its top) that holds the point, strictly inside the
// area, or -1.
int HintRowAt(const THintArea& area, int x, int y);
