// The room list's window-free rules: which receivers a search text lists, their rows with the
// connected room first, the column widths, the room-switch question and the hint's rows.
#include "rules/RoomList.h"

#include <QTest>

namespace {
// Checks the room list's rules as plain functions on values. A receiver passes through them in a
// fixed order: the trimmed search text decides whether it is listed, TakeRooms copies it into the
// caller's array with its table index as Tag, PlaceRooms writes its row into Idx, and EntryOnRow
// leads from a row back to the array entry. The array is what these steps share, so rows can be
// looked up only after they were placed. The connect rule, column widths, switch question and hint
// area are checked as separate calculations.
TRoomSource room(int alive, const QString& location, const QString& alias, const QString& mac = QString()) {
    return TRoomSource{alive, location, alias, mac};
}

// Shows each entry as Tag@Idx, so that "2@0" reads as the receiver at table index 2 standing on
// row 0. Looking at both numbers together reveals an entry that was given another entry's row.
QStringList tags(const TFilteredRec* entries, int count) {
    QStringList out;
    for (int j = 0; j < count; ++j)
        out << QStringLiteral("%1@%2").arg(entries[j].Tag).arg(entries[j].Idx);
    return out;
}

QStringList rowTexts(const QList<TRoomRow>& rows) {
    QStringList out;
    for (const TRoomRow& r : rows)
        out << r.Name + QLatin1Char('|') + r.Address;
    return out;
}
} // namespace

class TestRoomListRules : public QObject {
    Q_OBJECT
private slots:
    // A receiver other than the connected room is listed when it answered and the trimmed
    // search text occurs, letter case included, in its name or its full LOCATION.
    void filter_data() {
        QTest::addColumn<int>("alive");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("editText");
        QTest::addColumn<bool>("listed");
        QTest::newRow("empty text, answered") << 1 << "Room A"
                                              << "" << true;
        // Alive 2 counts as answered just as 1 does; among these rows only 0 keeps a receiver out
        // of the list.
        QTest::newRow("empty text, probe under way") << 2 << "Room A"
                                                     << "" << true;
        QTest::newRow("empty text, gone") << 0 << "Room A"
                                          << "" << false;
        QTest::newRow("part of the name") << 1 << "Board Room"
                                          << "ard R" << true;
        QTest::newRow("name in another case") << 1 << "Board Room"
                                              << "board" << false;
        QTest::newRow("part of the host") << 1 << "Room A"
                                          << "168.50" << true;
        // The search sees the location with its port, although TakeRooms stores the host part
        // alone. A text can therefore match something that the listed address no longer shows.
        QTest::newRow("the port") << 1 << "Room A"
                                  << ":1900" << true;
        QTest::newRow("blanks and a tab around") << 1 << "Room A"
                                                 << " \tRoom A  " << true;
        QTest::newRow("blanks inside count") << 1 << "Room A"
                                             << "Room  A" << false;
        QTest::newRow("the MAC is not searched") << 1 << "Room A"
                                                 << "00:11" << false;
        QTest::newRow("matching but gone") << 0 << "Room A"
                                           << "Room" << false;
    }
    void filter() {
        QFETCH(int, alive);
        QFETCH(QString, alias);
        QFETCH(QString, editText);
        QFETCH(bool, listed);
        // Location and MAC are the same for each row, so the rows above that search for "168.50",
        // ":1900" or "00:11" refer to these values.
        const TRoomSource r =
            room(alive, QStringLiteral("192.168.50.10:1900"), alias, QStringLiteral("00:11:22"));
        // The rule is asked directly and then once more through TakeRooms. No connected address is
        // given there, so the exception for the connected room cannot hide a wrong answer, and one
        // receiver gives a count of 1 or 0.
        QCOMPARE(RoomListed(r, RoomFilterText(editText)), listed);
        TFilteredRec out[101];
        QCOMPARE(TakeRooms({r}, QString(), RoomFilterText(editText), out, 101), listed ? 1 : 0);
    }

    // Taking rooms: table order, Tag the table index, host part only; a room with blank name and
    // MAC is overwritten by the next; the connected room is taken whatever Alive and the filter.
    void takeRooms_data() {
        QTest::addColumn<QList<TRoomSource>>("receivers");
        QTest::addColumn<QString>("connectedIP");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected"); // Tag@LOCATION
        // The three receivers differ in what decides: Room A answered, Room B is gone, and the
        // third answered but has only a MAC, which is enough for it to be counted.
        const QList<TRoomSource> three{room(1, "10.0.0.1:1900", "Room A"), room(0, "10.0.0.2:1900", "Room B"),
                                       room(2, "10.0.0.3", "", "00:11:22")};
        // Room B is left out, yet the third receiver keeps Tag 2. The Tag is the index in the
        // receiver table, not the position in the output array, where this entry stands at 1.
        QTest::newRow("not connected") << three << ""
                                       << "" << QStringList{"0@10.0.0.1", "2@10.0.0.3"};
        QTest::newRow("connected room gone") << three << "10.0.0.2"
                                             << "" << QStringList{"0@10.0.0.1", "1@10.0.0.2", "2@10.0.0.3"};
        // The filter drops the third receiver, but not Room B, which is gone and does not match
        // either: being connected outweighs both tests.
        QTest::newRow("connected room not matching") << three << "10.0.0.2"
                                                     << "Room A" << QStringList{"0@10.0.0.1", "1@10.0.0.2"};
        QTest::newRow("host compared exactly") << three << "10.0.0.2:1900"
                                               << "" << QStringList{"0@10.0.0.1", "2@10.0.0.3"};
        // Blanks and tabs count as no name. Room D takes over the output slot of the blank room,
        // so the count is 1 while its Tag is still 1, its place in the table.
        QTest::newRow("blank name and MAC not counted")
            << QList<TRoomSource>{room(1, "10.0.0.1", " \t", "  "), room(1, "10.0.0.4", "Room D")} << ""
            << "" << QStringList{"1@10.0.0.4"};
        QTest::newRow("blank connected room not counted")
            << QList<TRoomSource>{room(1, "10.0.0.1", ""), room(1, "10.0.0.4", "Room D")} << "10.0.0.1"
            << "" << QStringList{"1@10.0.0.4"};
    }
    void takeRooms() {
        QFETCH(QList<TRoomSource>, receivers);
        QFETCH(QString, connectedIP);
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        TFilteredRec out[101];
        // The filter goes in as it stands here; trimming is the work of RoomFilterText, which the
        // filter test covers.
        const int count = TakeRooms(receivers, connectedIP, filter, out, 101);
        QStringList got;
        for (int j = 0; j < count; ++j)
            got << QStringLiteral("%1@%2").arg(out[j].Tag).arg(out[j].LOCATION);
        QCOMPARE(got, expected);
    }

    // 100 receivers, every one listed, fit the 101 entries; a smaller capacity is never exceeded.
    void takeRoomsCapacity() {
        QList<TRoomSource> receivers;
        // The index goes into the address and the name, so the 100 receivers are distinct and a
        // Tag can be traced to one of them.
        for (int i = 0; i < 100; ++i)
            receivers << room(1, QStringLiteral("10.0.%1.1:1900").arg(i), QStringLiteral("Room %1").arg(i));
        TFilteredRec out[101];
        QCOMPARE(TakeRooms(receivers, QString(), QString(), out, 101), 100);
        QCOMPARE(out[99].Tag, 99);
        TFilteredRec few[3];
        // With room for 3, taking stops after the first three receivers in table order and the
        // count is 3, not the number that would have matched.
        QCOMPARE(TakeRooms(receivers, QString(), QString(), few, 3), 3);
        QCOMPARE(few[2].Tag, 2);
    }

    // Rows: without a connection entry j on row j; with one, row 0 is the connected room (its
    // entries get row 0 and no row of their own) and the others follow from row 1. An empty
    // name shows the MAC.
    void placeRooms_data() {
        QTest::addColumn<QString>("connectedIP");
        QTest::addColumn<QString>("connectedAlias");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("tagsAndRows"); // Tag@Idx
        // One element longer than the rows: the last one asks for the row below the list, which
        // must give -1.
        QTest::addColumn<QList<int>>("entryOnRow");
        QTest::newRow("not connected")
            << ""
            << "" << QStringList{"Room A|10.0.0.1", "00:11:22|10.0.0.3", "Room E|10.0.0.5"}
            << QStringList{"0@0", "2@1", "4@2"} << QList<int>{0, 1, 2, -1};
        // The connected room is array entry 1 and gets row 0, so Room A moves to row 1 and Room E
        // stays on row 2. Row 0 therefore leads to entry 1 and row 1 to entry 0. The shown name is
        // the alias passed in, not the empty name of the entry.
        QTest::newRow("connected, listed in the middle")
            << "10.0.0.3"
            << "Now Here" << QStringList{"Now Here|10.0.0.3", "Room A|10.0.0.1", "Room E|10.0.0.5"}
            << QStringList{"0@1", "2@0", "4@2"} << QList<int>{1, 0, 2, -1};
        // The connected room has no entry in the array, so row 0 leads to -1 and the three entries
        // shift down by one. Its alias is empty, which makes the passed MAC its name.
        QTest::newRow("connected, not listed")
            << "10.0.0.9"
            << "" << QStringList{"AA:BB|10.0.0.9", "Room A|10.0.0.1", "00:11:22|10.0.0.3", "Room E|10.0.0.5"}
            << QStringList{"0@1", "2@2", "4@3"} << QList<int>{-1, 0, 1, 2, -1};
    }
    void placeRooms() {
        QFETCH(QString, connectedIP);
        QFETCH(QString, connectedAlias);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, tagsAndRows);
        QFETCH(QList<int>, entryOnRow);
        TFilteredRec entries[3];
        // Idx starts at -1, so an entry that PlaceRooms skipped would show in the comparison. The
        // tags 0, 2 and 4 differ from the array positions 0, 1 and 2, which keeps the two kinds of
        // index apart: EntryOnRow gives the position.
        entries[0] = {"Room A", "10.0.0.1", "", 0, -1};
        entries[1] = {"", "10.0.0.3", "00:11:22", 2, -1};
        entries[2] = {"Room E", "10.0.0.5", "", 4, -1};
        const QList<TRoomRow> placed =
            PlaceRooms(entries, 3, connectedIP, connectedAlias, QStringLiteral("AA:BB"));
        QCOMPARE(rowTexts(placed), rows);
        QCOMPARE(tags(entries, 3), tagsAndRows);
        QList<int> found;
        for (int r = 0; r <= placed.size(); ++r)
            found << EntryOnRow(entries, 3, r);
        QCOMPARE(found, entryOnRow);
    }

    void connectAllowed_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("nothing selected") << -1 << 3 << false << false;
        QTest::newRow("first row") << 0 << 3 << false << true;
        QTest::newRow("last listed row") << 2 << 3 << false << true;
        // Valid rows run from 0 to rows - 1, so with 3 rows index 3 is already below the list.
        QTest::newRow("below the list") << 3 << 3 << false << false;
        // Row 0 is refused only while connected, because it then holds the room one is already
        // connected to. Without a connection the same row is an ordinary choice, as "first row"
        // shows.
        QTest::newRow("connected room's row") << 0 << 3 << true << false;
        QTest::newRow("other room while connected") << 1 << 3 << true << true;
        QTest::newRow("below the list while connected") << 3 << 3 << true << false;
        QTest::newRow("row 29 of 30") << 29 << 30 << false << true;
    }
    void connectAllowed() {
        QFETCH(int, selected);
        QFETCH(int, rows);
        QFETCH(bool, connected);
        QFETCH(bool, allowed);
        QCOMPARE(ConnectAllowed(selected, rows, connected), allowed);
    }

    // The visible columns share 420 units; a hidden column keeps its width.
    void columns_data() {
        QTest::addColumn<bool>("showIP");
        QTest::addColumn<bool>("showPin");
        QTest::addColumn<QList<int>>("widths"); // name, IP, pin
        // The visible widths add up to 420 in each row: 200 + 140 + 80, 240 + 180 twice, and 420
        // for the name alone.
        QTest::newRow("both") << true << true << QList<int>{200, 140, 80};
        QTest::newRow("IP only") << true << false << QList<int>{240, 180, 77};
        QTest::newRow("pin only") << false << true << QList<int>{240, 66, 180};
        QTest::newRow("neither") << false << false << QList<int>{420, 66, 77};
    }
    void columns() {
        QFETCH(bool, showIP);
        QFETCH(bool, showPin);
        QFETCH(QList<int>, widths);
        // 66 and 77 are the widths the columns have beforehand. They differ from the widths that
        // the rule assigns, so a hidden column that was resized would be noticed.
        const TRoomColumns c = RoomColumns(showIP, showPin, 66, 77);
        QCOMPARE(c.ipVisible, showIP);
        QCOMPARE(c.pinVisible, showPin);
        QCOMPARE((QList<int>{c.nameWidth, c.ipWidth, c.pinWidth}), widths);
    }

    // The placeholder is \"%s\" as the language files carry it.
    void switchQuestion_data() {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("question");
        // After C++ escaping the placeholder is a backslash, a quote, %s, a backslash and a quote.
        // All of it is replaced, so the result has plain quotes around the name and no
        // backslashes.
        QTest::newRow("two placeholders")
            << "You are connected to \\\"%s\\\". Do you want to switch to \\\"%s\\\"?"
            << "Room 5"
            << "Room 6"
            << "You are connected to \"Room 5\". Do you want to switch to \"Room 6\"?";
        // Once the first name has used the only placeholder, the second goes directly behind it.
        // Without a placeholder, as in the next rows, both names go to the front of the text in
        // the same order.
        QTest::newRow("one placeholder") << "Switch \\\"%s\\\" now?"
                                         << "Room 5"
                                         << "Room 6"
                                         << "Switch \"Room 5\"\"Room 6\" now?";
        QTest::newRow("no placeholder") << "Switch rooms?"
                                        << "Room 5"
                                        << "Room 6"
                                        << "\"Room 5\"\"Room 6\"Switch rooms?";
        QTest::newRow("empty template") << ""
                                        << "Room 5"
                                        << "Room 6"
                                        << "\"Room 5\"\"Room 6\"";
        QTest::newRow("plain %s is no placeholder") << "From %s to %s"
                                                    << "A"
                                                    << "B"
                                                    << "\"A\"\"B\"From %s to %s";
        QTest::newRow("a third placeholder stays") << "\\\"%s\\\" to \\\"%s\\\" or \\\"%s\\\""
                                                   << "A"
                                                   << "B"
                                                   << "\"A\" to \"B\" or \\\"%s\\\"";
        // The chosen name is itself the text of a placeholder and must come out unchanged, which
        // shows that inserted names are not searched again. Blanks and quotes inside a name stay
        // too.
        QTest::newRow("names used as stored") << "\\\"%s\\\" -> \\\"%s\\\""
                                              << " Room \"5\" "
                                              << "\\\"%s\\\""
                                              << "\" Room \"5\" \" -> \"\\\"%s\\\"\"";
        QTest::newRow("empty names") << "\\\"%s\\\" -> \\\"%s\\\""
                                     << ""
                                     << ""
                                     << "\"\" -> \"\"";
    }
    void switchQuestion() {
        QFETCH(QString, templateText);
        QFETCH(QString, connected);
        QFETCH(QString, chosen);
        QFETCH(QString, question);
        QCOMPARE(RoomSwitchQuestion(templateText, connected, chosen), question);
    }

    // The hint area of the layout's grid, and which of its rows a point falls on: strictly
    // inside, rows 31 units high counted from y 180.
    void hintRows_data() {
        QTest::addColumn<int>("nameWidth");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("row");
        // The row is the whole part of (y - 180) / 31: y 181 gives 0, 211 gives 31 / 31 = 1, and
        // 489 gives 309 / 31, still 9.
        QTest::newRow("first row") << 220 << QPoint(100, 181) << 0;
        QTest::newRow("on the top edge") << 220 << QPoint(100, 180) << -1;
        QTest::newRow("on the left edge") << 220 << QPoint(24, 190) << -1;
        // With a width of 220 the right edge is 24 + 220 - 1 = 243. The edges themselves are
        // outside, so 242 is the last x that hits a row.
        QTest::newRow("last unit of the name column") << 220 << QPoint(242, 190) << 0;
        QTest::newRow("on the right edge") << 220 << QPoint(243, 190) << -1;
        QTest::newRow("second row starts") << 220 << QPoint(100, 211) << 1;
        QTest::newRow("tenth row") << 220 << QPoint(100, 489) << 9;
        // Ten rows end at 180 + 310 = 490, but the bottom edge is 492. The units 490 and 491 are
        // still inside and give row 10, so a result can lie one past the tenth row.
        QTest::newRow("below the tenth row") << 220 << QPoint(100, 491) << 10;
        QTest::newRow("on the bottom edge") << 220 << QPoint(100, 492) << -1;
        QTest::newRow("wide name column") << 420 << QPoint(440, 200) << 0;
        QTest::newRow("narrow name column") << 200 << QPoint(230, 200) << -1;
    }
    void hintRows() {
        QFETCH(int, nameWidth);
        QFETCH(QPoint, point);
        QFETCH(int, row);
        // The bottom edge follows from the top and height passed in: 153 + 340 - 1 = 492. Only the
        // right edge depends on the name column, which is why the other fields are compared with
        // constants.
        const THintArea area = HintAreaFor(24, 153, 340, nameWidth);
        QCOMPARE(area.X1, 24);
        QCOMPARE(area.Y1, 180);
        QCOMPARE(area.X2, 24 + nameWidth - 1);
        QCOMPARE(area.Y2, 492);
        QCOMPARE(area.YH, 31);
        QCOMPARE(HintRowAt(area, point.x(), point.y()), row);
    }
};

QTEST_GUILESS_MAIN(TestRoomListRules)
#include "tst_room_list_rules.moc"
