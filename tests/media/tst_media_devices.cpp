// Finding the virtual video devices by their card label in a sysfs tree, never by number.
#include "vdevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks tarnic_find_video_device against a made-up sysfs tree, so the outcome of the label rows
// does not depend on the video devices of the machine. Each row of foundByLabel_data gives the
// node names, the label to look for and the path expected; foundByLabel builds the tree from them,
// searches it and compares. badArguments needs no tree and passes arguments that must yield 0.
class TestMediaDevices : public QObject {
    Q_OBJECT

private slots:
    void foundByLabel_data() {
        QTest::addColumn<QStringList>("names"); // the name of video0, video1, ... ("" for no name file)
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::newRow("ours after a real camera")
            << QStringList{"Integrated Camera", "Lumiroom Camera", "Lumiroom Display"} << "Lumiroom Camera"
            << "/dev/video1";
        QTest::newRow("display") << QStringList{"Integrated Camera", "Lumiroom Camera", "Lumiroom Display"}
                                 << "Lumiroom Display"
                                 << "/dev/video2";
        QTest::newRow("another program's loopback only")
            << QStringList{"OBS Virtual Camera"} << "Lumiroom Camera" << QString();
        QTest::newRow("a longer name is not ours")
            << QStringList{"Lumiroom Camera 2"} << "Lumiroom Camera" << QString();
        QTest::newRow("other case is not ours")
            << QStringList{"lumiroom camera"} << "Lumiroom Camera" << QString();
        // video0 gets a folder but no name file; the search has to pass over it and go on to
        // video1.
        QTest::newRow("node without a name") << QStringList{"", "Lumiroom Camera"} << "Lumiroom Camera"
                                             << "/dev/video1";
        QTest::newRow("no devices") << QStringList{} << "Lumiroom Camera" << QString();
        // The label stands at indexes 10 and 12, so video10 is expected, which also covers a
        // number of two digits.
        QTest::newRow("twice: the lowest number") << QStringList{"x",
                                                                 "x",
                                                                 "x",
                                                                 "x",
                                                                 "x",
                                                                 "x",
                                                                 "x",
                                                                 "x",
                                                                 "x",
                                                                 "x",
                                                                 "Lumiroom Camera",
                                                                 "x",
                                                                 "Lumiroom Camera"}
                                                  << "Lumiroom Camera"
                                                  << "/dev/video10";
    }
    void foundByLabel() {
        QFETCH(QStringList, names);
        QFETCH(QString, label);
        QFETCH(QString, path);
        // A new tree for each row, deleted when the function returns, so no node is left over for
        // the next row.
        QTemporaryDir sys;
        const QString folder = sys.path() + "/class/video4linux";
        QVERIFY(QDir().mkpath(folder));
        // Present in every row, so "no devices" searches a folder that exists and holds just this
        // entry.
        QVERIFY(QDir().mkpath(folder + "/v4l-subdev0")); // not a video node
        for (int i = 0; i < names.size(); ++i) {
            const QString node = folder + QString("/video%1").arg(i);
            QVERIFY(QDir().mkpath(node));
            if (names[i].isEmpty())
                continue;
            QFile f(node + "/name");
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The name ends in a newline while the label is passed without one, so the match must
            // not depend on it. The file is closed at the end of each pass, which puts the name on
            // disk before the search.
            f.write(names[i].toUtf8() + "\n");
        }
        // The filler equals no expected path, so a row that expects a device passes only if the
        // call wrote the path.
        char found[64] = "unchanged";
        const int result = tarnic_find_video_device(sys.path().toUtf8().constData(),
                                                    label.toUtf8().constData(), found, sizeof found);
        // An empty path in the row means not found: the result must be 0, and the buffer is then
        // not looked at.
        QCOMPARE(result, path.isEmpty() ? 0 : 1);
        if (!path.isEmpty())
            QCOMPARE(QString(found), path);
    }

    void badArguments() {
        char found[64];
        QCOMPARE(tarnic_find_video_device("/nonexistent", "Lumiroom Camera", found, sizeof found), 0);
        QCOMPARE(tarnic_find_video_device(nullptr, "Lumiroom Camera", found, sizeof found), 0);
        QCOMPARE(tarnic_find_video_device("/sys", "", found, sizeof found), 0);
        // Without a buffer the result must be 0 even on a machine that has a device of this label.
        QCOMPARE(tarnic_find_video_device("/sys", "Lumiroom Camera", nullptr, 0), 0);
    }
};

QTEST_GUILESS_MAIN(TestMediaDevices)
#include "tst_media_devices.moc"
