// Where windows placed beside another one go on screens of many sizes: the wanted side while it
// fits, the other side, or moved inward, and never outside the screen's available area.
#include "rules/WindowPlacement.h"

#include <QTest>

using placement::Side;
Q_DECLARE_METATYPE(placement::Side)

namespace {
const QSize kMain(424, 628);
const QSize kRoomList(468, 553);
const QSize kAbout(426, 627);
const QSize kMenu(652, 604);
const QSize kDialog(316, 224);
const QRect kLaptop(0, 0, 1280, 800);

QRect main(int x, int y) {
    return QRect(QPoint(x, y), kMain);
}
// The menu bar of a main window at (x, y): 46 high, its bottom edge 78 below the window's top.
QRect menuBar(int x, int y) {
    return QRect(x, y + 32, kMain.width(), 46);
}
} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void beside_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QPoint>("placed");
        const int right = int(Side::Right), left = int(Side::Left), below = int(Side::Below),
                  centre = int(Side::Centre);

        // Where there is room, the place beside the anchor as wanted.
        QTest::newRow("room list, large screen") << QRect(0, 0, 1920, 1080) << main(748, 226) << kRoomList
                                                 << right << 2 << QPoint(748 + 424 + 2, 226 + 628 - 553);
        QTest::newRow("About, laptop, centred main window")
            << kLaptop << main(428, 86) << kAbout << left << 2 << QPoint(0, 87);
        QTest::newRow("menu, laptop, centred main window")
            << kLaptop << menuBar(428, 86) << kMenu << below << 0 << QPoint(428, 164);
        QTest::newRow("dialog centred")
            << kLaptop << main(428, 86) << kDialog << centre << 0 << QPoint(428 + 54, 86 + 202);

        // No room on either side: the side with more room, moved inward (ties keep the wanted side).
        QTest::newRow("room list, laptop, centred main window")
            << kLaptop << main(428, 86) << kRoomList << right << 2 << QPoint(1280 - 468, 86 + 75);
        QTest::newRow("room list, main window a little right of centre")
            << kLaptop << main(400, 100) << kRoomList << right << 2 << QPoint(1280 - 468, 175);
        QTest::newRow("About, narrow screen")
            << QRect(0, 0, 1024, 768) << main(300, 100) << kAbout << left << 2 << QPoint(0, 101);

        // The other side when the wanted one has no room.
        QTest::newRow("room list, main window at the right edge")
            << kLaptop << main(1280 - 424, 100) << kRoomList << right << 2 << QPoint(856 - 2 - 468, 175);
        QTest::newRow("About, main window at the left edge")
            << kLaptop << main(0, 100) << kAbout << left << 2 << QPoint(426, 101);
        QTest::newRow("About, main window 8 units short of the room on its left")
            << kLaptop << main(420, 100) << kAbout << left << 2 << QPoint(420 + 424 + 2, 101);
        QTest::newRow("menu, main window low on the screen: below, moved up")
            << kLaptop << menuBar(428, 172) << kMenu << below << 0 << QPoint(428, 800 - 604);
        QTest::newRow("menu, main window high on a tall screen: above")
            << QRect(0, 0, 1280, 2000) << menuBar(0, 1500) << kMenu << below << 0 << QPoint(0, 1532 - 604);

        // Moved inward along the other axis.
        QTest::newRow("room list, main window below the screen's bottom")
            << kLaptop << main(0, 300) << kRoomList << right << 2 << QPoint(426, 800 - 553);
        QTest::newRow("About, main window above the screen's top")
            << kLaptop << main(900, -200) << kAbout << left << 2 << QPoint(900 - 428, 0);
        QTest::newRow("menu, main window at the right edge")
            << kLaptop << menuBar(856, 86) << kMenu << below << 0 << QPoint(1280 - 652, 164);
        QTest::newRow("dialog, main window half off the left edge")
            << kLaptop << main(-300, -14) << kDialog << centre << 0 << QPoint(0, -14 + 202);

        // Areas that do not start at the origin: a panel at the top, a second screen on either side.
        QTest::newRow("About under a top panel")
            << QRect(0, 30, 1280, 770) << main(428, 20) << kAbout << left << 2 << QPoint(0, 30);
        QTest::newRow("room list, second screen on the right")
            << QRect(1280, 0, 1024, 768) << main(1780, 50) << kRoomList << right << 2 << QPoint(1310, 125);
        QTest::newRow("room list, second screen on the left")
            << QRect(-1024, 0, 1024, 768) << main(-300, 100) << kRoomList << right << 2 << QPoint(-770, 175);
        QTest::newRow("About, second screen on the right, main window at its left edge")
            << QRect(1280, 0, 1024, 768) << main(1280, 100) << kAbout << left << 2 << QPoint(1280 + 426, 101);

        // A window larger than the area keeps its top-left corner in it.
        QTest::newRow("larger than the screen")
            << QRect(0, 0, 1024, 600) << main(300, 0) << QSize(1282, 752) << centre << 0 << QPoint(0, 0);
        QTest::newRow("larger, second screen") << QRect(1280, 100, 800, 600) << main(1400, 100)
                                               << kRoomList * 2 << right << 2 << QPoint(1280, 100);

        // Without a screen the window goes where it is wanted.
        QTest::newRow("no screen") << QRect() << main(1500, 900) << kRoomList << right << 2
                                   << QPoint(1926, 975);
    }
    void beside() {
        QFETCH(QRect, area);
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(int, side);
        QFETCH(int, gap);
        QFETCH(QPoint, placed);
        const QPoint p = placement::Beside(anchor, size, Side(side), gap, area);
        QCOMPARE(p, placed);
        const QRect window(p, size);
        if (!area.isEmpty() && size.width() <= area.width() && size.height() <= area.height())
            QVERIFY2(area.contains(window), "the window leaves the area");
    }

    void fitInto_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("fitted");
        const QSize preview(1280, 720);
        const QSize frame(2, 32);
        QTest::newRow("large screen") << preview << frame << QRect(0, 0, 1920, 1080) << preview;
        QTest::newRow("just fits") << preview << frame << QRect(0, 0, 1282, 752) << preview;
        QTest::newRow("laptop") << preview << frame << kLaptop << QSize(1278, 720);
        QTest::newRow("small screen") << preview << frame << QRect(0, 0, 800, 600) << QSize(798, 568);
        QTest::newRow("frame larger than the area")
            << preview << QSize(900, 700) << QRect(0, 0, 800, 600) << QSize(1, 1);
        QTest::newRow("no screen") << preview << frame << QRect() << preview;
    }
    void fitInto() {
        QFETCH(QSize, size);
        QFETCH(QSize, frame);
        QFETCH(QRect, area);
        QFETCH(QSize, fitted);
        QCOMPARE(placement::FitInto(size, frame, area), fitted);
    }
};

QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
