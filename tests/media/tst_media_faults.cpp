// Bad input and faults at the media bridge: locations that refuse, never answer, answer with
// garbage or stream what cannot be decoded, a room that goes away and comes back, a sound
// server that is not running. Each call returns before the room has answered, and the error code
// and text say what happened.
#include "MediaSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using media::ErrStr;
using media::GrowsPast;
using media::kFramesArriveMs;
using media::kRoomCamera;
using media::kRoomDisplay;
using media::RoomEmulator;

namespace {
const QStringList kRooms{
    "--interval", "0",      "--room",        "--bind", "192.168.50.10",
    "--room",     "--bind", "192.168.50.11", "--usb1", "Video@XYZ/320x240x15 rtsp://192.168.50.11:554/video"};
} // namespace

class TestMediaFaults : public QObject {
    Q_OBJECT

    RoomEmulator m_room;
    QTemporaryDir m_noSoundServer;
    QTcpServer m_garbage; // answers every request with something that is not RTSP
    QTcpServer m_silent;  // accepts and never answers
    QList<QTcpSocket*> m_held;

private slots:
    void initTestCase() {
        if (qgetenv("ZEQ_SANDBOX") != "1")
            QSKIP("runs inside tests/net/sandbox");
        qputenv("TARNIC_ENGINE", "gstreamer");
        qputenv("XDG_RUNTIME_DIR", m_noSoundServer.path().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        QVERIFY(m_room.start(kRooms));
        QVERIFY(m_garbage.listen(QHostAddress("192.168.50.2")));
        connect(&m_garbage, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_garbage.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("SPAM/9.9 42 Bogus\r\nX: \x01\x02\x03\r\n\r\n\xff\xfe garbage\r\n");
                    s->disconnectFromHost();
                });
            }
        });
        QVERIFY(m_silent.listen(QHostAddress("192.168.50.2")));
        connect(&m_silent, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_silent.nextPendingConnection())
                m_held << s;
        });
        QCOMPARE(gstzeq_init("", ""), 1);
    }

    void cleanup() {
        gstzeq_vCamOff();
        gstzeq_displayOff();
        gstzeq_micOff();
        gstzeq_speakerOff();
        gstzeq_release();
    }

    void badLocation_data() {
        QTest::addColumn<int>("output");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const QByteArray garbage =
            "rtsp://192.168.50.2:" + QByteArray::number(m_garbage.serverPort()) + "/video";
        const QByteArray silent =
            "rtsp://192.168.50.2:" + QByteArray::number(m_silent.serverPort()) + "/video";
        QTest::newRow("empty") << 0 << QByteArray() << 1280 << 3101 << "camera: bad parameter: no location";
        QTest::newRow("not RTSP") << 0 << QByteArray("http://192.168.50.10/video") << 1280 << 3101
                                  << "camera http://192.168.50.10/video: bad parameter: not an RTSP location";
        QTest::newRow("not a location")
            << 0 << QByteArray("rtsp//192.168.50.10/video") << 1280 << 3101
            << "camera rtsp//192.168.50.10/video: bad parameter: not an RTSP location";
        QTest::newRow("no width") << 0 << kRoomCamera << 0 << 3101
                                  << QString("camera " + kRoomCamera + ": bad parameter: size");
        QTest::newRow("refused") << 0 << QByteArray("rtsp://192.168.50.10:1/video") << 1280 << 3102
                                 << "camera rtsp://192.168.50.10:1/video: cannot open";
        QTest::newRow("not found") << 0 << QByteArray("rtsp://192.168.50.10:554/nothing") << 1280 << 3102
                                   << "camera rtsp://192.168.50.10:554/nothing: cannot open";
        QTest::newRow("text beyond ASCII")
            << 0 << QByteArray("rtsp://192.168.50.10:554/caméra-€") << 1280 << 3102
            << QString("camera rtsp://192.168.50.10:554/caméra-€: cannot open");
        QTest::newRow("nobody at that address")
            << 0 << QByteArray("rtsp://192.168.50.99:554/video") << 1280 << 3102
            << "camera rtsp://192.168.50.99:554/video: cannot open";
        QTest::newRow("garbage answer")
            << 0 << garbage << 1280 << 3102 << QString("camera " + garbage + ": cannot open");
        QTest::newRow("no answer") << 0 << silent << 1280 << 3103
                                   << QString("camera " + silent + ": no answer in time");
        QTest::newRow("undecodable codec") << 0 << QByteArray("rtsp://192.168.50.11:554/video") << 1280
                                           << 3104 << "camera rtsp://192.168.50.11:554/video: cannot decode";
        QTest::newRow("display refused") << 1 << QByteArray("rtsp://192.168.50.10:58555/stream") << 1920
                                         << 3202 << "display rtsp://192.168.50.10:58555/stream: cannot open";
    }
    void badLocation() {
        QFETCH(int, output);
        QFETCH(QByteArray, location);
        QFETCH(int, width);
        QFETCH(int, code);
        QFETCH(QString, text);
        const auto on = output == 0 ? gstzeq_vCamOn : gstzeq_displayOn;
        on(location.constData(), output, width, width * 9 / 16, 30, 1);
        if (code == 3103) // a room that never answers: the call came back without waiting for it
            QCOMPARE(gstzeq_errcode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), code, 10000);
        QVERIFY2(ErrStr().startsWith(text), qPrintable(ErrStr()));
        QCOMPARE(gstzeq_vcamtimestamp(), gstzeq_vcamtimestamp());
        output == 0 ? gstzeq_vCamOff() : gstzeq_displayOff();
        QCOMPARE(gstzeq_errcode(), 0);
        QCOMPARE(ErrStr(), QString("OK"));
    }

    // The room goes away mid-stream and comes back: the stream is told lost, then taken up
    // again without another call; after a long absence as soon as after a short one, since the
    // pause between tries stops growing at a few seconds.
    void roomThatGoesAwayAndComesBack_data() {
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("awayMs");
        QTest::addColumn<int>("askedWithinMs"); // from the room's return to its stream asked for again
        QTest::newRow("camera, back at once") << 0 << 0 << kFramesArriveMs;
        // Long enough for tries that double their pause without a cap to be 32 s apart, so that
        // the next would come some 30 s after the room's return; with the cap it comes within a
        // few seconds, and the wait allows a loaded machine four times that.
        QTest::newRow("display, away for 33 s") << 1 << 33000 << 20000;
    }
    void roomThatGoesAwayAndComesBack() {
        QFETCH(int, output);
        QFETCH(int, awayMs);
        QFETCH(int, askedWithinMs);
        const auto timestamp = output == 0 ? gstzeq_vcamtimestamp : gstzeq_vdisptimestamp;
        const QByteArray location = output == 0 ? kRoomCamera : kRoomDisplay;
        if (output == 0)
            gstzeq_vCamOn(location.constData(), 0, 1280, 720, 30, 1);
        else
            gstzeq_displayOn(location.constData(), 1, 1920, 1080, 30, 1);
        QVERIFY2(GrowsPast(timestamp, timestamp(), kFramesArriveMs), qPrintable(ErrStr()));
        m_room.kill();
        const int base = output == 0 ? 3100 : 3200;
        QTRY_VERIFY_WITH_TIMEOUT(gstzeq_errcode() == base + 5 || gstzeq_errcode() == base + 2, 5000);
        QVERIFY2(ErrStr().startsWith((output == 0 ? "camera " : "display ") + location), qPrintable(ErrStr()));
        const quint64 gone = timestamp();
        QTest::qWait(awayMs);
        QVERIFY(m_room.start(kRooms));
        // The try is what the pause decides; the frames then take what a loaded machine takes.
        QVERIFY2(m_room.waitFor("STREAM room=1 play " + location, askedWithinMs), qPrintable(ErrStr()));
        QVERIFY2(GrowsPast(timestamp, gone, kFramesArriveMs), qPrintable(ErrStr()));
    }

    // No sound server: the virtual devices cannot be made and the microphone and speaker say
    // why, at once and on every try; the camera is not held up by them.
    void soundServerNotRunning() {
        gstzeq_audio_init();
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 3501, 5000);
        QVERIFY2(ErrStr().startsWith("virtual microphone and speaker not made: sound server not reachable"),
                 qPrintable(ErrStr()));
        QCOMPARE(get_device_from_uid("ZEQ2ch_UID"), 0);

        gstzeq_micOn("rtsp://192.168.50.10:554/audio");
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 3306, 5000);
        QVERIFY2(ErrStr().startsWith(
                     "microphone rtsp://192.168.50.10:554/audio: sound device failed: sound server "
                     "not reachable"),
                 qPrintable(ErrStr()));
        gstzeq_speakerOn("192.168.50.10", 6000);
        QTRY_COMPARE_WITH_TIMEOUT(gstzeq_errcode(), 3406, 5000);
        QVERIFY2(ErrStr().startsWith("speaker 192.168.50.10:6000: sound device failed"),
                 qPrintable(ErrStr()));

        gstzeq_vCamOn(kRoomCamera.constData(), 0, 1280, 720, 30, 1);
        QVERIFY(GrowsPast(gstzeq_vcamtimestamp, gstzeq_vcamtimestamp(), kFramesArriveMs));
    }
};

QTEST_GUILESS_MAIN(TestMediaFaults)
#include "tst_media_faults.moc"
