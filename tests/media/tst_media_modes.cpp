// Streaming or the reference behaviour alone, as the environment chooses; the journal is the same
// in both.
#include "MediaSupport.h"

#include <QtTest>

using media::ErrStr;

class TestMediaModes : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QTemporaryDir m_noSoundServer;

private slots:
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", m_noSoundServer.path().toLocal8Bit()); }

    void cleanup() {
        qputenv("TARNIC_ENGINE", "gstreamer");
        gstzeq_vCamOff();
        gstzeq_release();
        qunsetenv("TARNIC_ENGINE");
        qunsetenv("TARNIC_JOURNAL");
    }

    void environmentChoosesTheEngine_data() {
        QTest::addColumn<QByteArray>("engine"); // unset when empty
        QTest::addColumn<bool>("journaled");
        QTest::addColumn<bool>("streams");
        QTest::newRow("nothing set") << QByteArray() << false << true;
        QTest::newRow("journaled") << QByteArray() << true << false;
        QTest::newRow("reference") << QByteArray("reference") << false << false;
        QTest::newRow("gstreamer, journaled") << QByteArray("gstreamer") << true << true;
    }
    void environmentChoosesTheEngine() {
        QFETCH(QByteArray, engine);
        QFETCH(bool, journaled);
        QFETCH(bool, streams);
        if (!engine.isEmpty())
            qputenv("TARNIC_ENGINE", engine);
        const QString journal = m_dir.filePath(QString("journal-%1").arg(QTest::currentDataTag()));
        if (journaled)
            qputenv("TARNIC_JOURNAL", journal.toLocal8Bit());

        QCOMPARE(gstzeq_init("/nonexistent/gst/lib/gstreamer", "/nonexistent/gst/bin/gst-plugin-scanner"), 1);
        // Nothing listens on port 1 of the loopback: a stream is refused at once.
        const quint64 before = gstzeq_vcamtimestamp();
        QVERIFY(media::Timed([] { gstzeq_vCamOn("rtsp://127.0.0.1:1/video", 0, 640, 360, 30, 1); }) < 100);
        if (streams) {
            QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 3102, 5000);
            QVERIFY2(ErrStr().startsWith("camera rtsp://127.0.0.1:1/video: cannot open"),
                     qPrintable(ErrStr()));
            QCOMPARE(gstzeq_vcamtimestamp(), before);
        } else {
            // The reference camera counts the clock while it is on, whatever the room does.
            QTRY_VERIFY(gstzeq_vcamtimestamp() > before);
            QCOMPARE(gstzeq_errcode(), 0);
            QCOMPARE(ErrStr(), QString("OK"));
        }
        gstzeq_vCamOff();
        get_device_from_uid("ZEQ2ch_UID");

        if (journaled) {
            // The calls as made; polled reads are left out, their number depends on timing.
            QFile f(journal);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QStringList calls;
            for (const QByteArray& line : f.readAll().split('\n')) {
                if (!line.isEmpty() && !line.startsWith("gstzeq_vcamtimestamp(") &&
                    !line.startsWith("gstzeq_err"))
                    calls << QString::fromUtf8(line);
            }
            QCOMPARE(calls, (QStringList{"gstzeq_init(\"/nonexistent/gst/lib/gstreamer\", "
                                         "\"/nonexistent/gst/bin/gst-plugin-scanner\")",
                                         "gstzeq_vCamOn(\"rtsp://127.0.0.1:1/video\", 0, 640, 360, 30, 1)",
                                         "gstzeq_vCamOff()", "get_device_from_uid(\"ZEQ2ch_UID\")"}));
        }
    }
};

QTEST_GUILESS_MAIN(TestMediaModes)
#include "tst_media_modes.moc"
