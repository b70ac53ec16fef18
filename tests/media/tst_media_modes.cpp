// Streaming or the reference behaviour alone, as the environment chooses; the journal is the same
// in both. GStreamer is loaded only when something streams, by the engine's thread.
#include "MediaSupport.h"

#include <QtTest>
#include <dlfcn.h>
#include <link.h>

using media::ErrStr;

namespace {
// The file of the loaded shared object whose name begins with `prefix`; empty when none is.
QString Loaded(const QString& prefix) {
    QStringList files;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            static_cast<QStringList*>(data)->append(QFile::decodeName(info->dlpi_name));
            return 0;
        },
        &files);
    for (const QString& file : files) {
        if (QFileInfo(file).fileName().startsWith(prefix))
            return file;
    }
    return {};
}

QString FileOf(const void* symbol) {
    Dl_info info{};
    return dladdr(symbol, &info) && info.dli_fname ? QFile::decodeName(info.dli_fname) : QString();
}
} // namespace

class TestMediaModes : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QTemporaryDir m_noSoundServer;
    QString m_gstreamerAtStart;

private slots:
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", m_noSoundServer.path().toLocal8Bit());
        m_gstreamerAtStart = Loaded("libgstreamer-1.0");
    }

    void cleanup() {
        qputenv("TARNIC_ENGINE", "gstreamer");
        gstzeq_vCamOff();
        gstzeq_release();
        qunsetenv("TARNIC_ENGINE");
        qunsetenv("TARNIC_JOURNAL");
    }

    // Loading the library costs its caller little: it links no GStreamer. GStreamer comes with the
    // library's GStreamer half, which the engine's thread loads from beside the library once
    // something is to stream; a journaled run never loads it. (First here: nothing in this
    // process has streamed yet.)
    void gstreamerComesWithTheEngine() {
        QVERIFY2(m_gstreamerAtStart.isEmpty(), qPrintable(m_gstreamerAtStart));
        qputenv("TARNIC_JOURNAL", m_dir.filePath("journal-loading").toLocal8Bit());
        QCOMPARE(gstzeq_init("", ""), 1);
        QCOMPARE(gstzeq_vCamOn("rtsp://127.0.0.1:1/video", 0, 640, 360, 30, 1), 1);
        gstzeq_vCamOff();
        QCOMPARE(gstzeq_release(), 0);
        QCOMPARE(Loaded("libgstreamer-1.0"), QString());
        QCOMPARE(Loaded("libtarnic-gst"), QString());

        qunsetenv("TARNIC_JOURNAL");
        // Released while the application's start settles, with no stream asked for: GStreamer
        // was never needed, so it was never loaded.
        QCOMPARE(gstzeq_init("", ""), 1);
        QCOMPARE(gstzeq_release(), 0);
        QCOMPARE(Loaded("libgstreamer-1.0"), QString());
        // Left running, the engine loads it once the start has settled.
        QCOMPARE(gstzeq_init("", ""), 1);
        QTRY_VERIFY(!Loaded("libgstreamer-1.0").isEmpty());
        QCOMPARE(QFileInfo(Loaded("libtarnic-gst")).dir(),
                 QFileInfo(FileOf(reinterpret_cast<void*>(gstzeq_init))).dir());
    }

    // A copy of the library without its GStreamer half beside it says so, drops what would stream,
    // and is released and started again like the complete one.
    void withoutItsGStreamerHalf() {
        qputenv("TARNIC_ENGINE", "gstreamer");
        QTemporaryDir dir;
        const QString copy = dir.filePath("libtarnic.so");
        QVERIFY(QFile::copy(FileOf(reinterpret_cast<void*>(gstzeq_init)), copy));
        const int threads = media::Threads();
        void* library = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        const auto bind = [library](auto* entry, const char* name) {
            return reinterpret_cast<decltype(entry)>(dlsym(library, name));
        };
        const auto init = bind(gstzeq_init, "gstzeq_init");
        const auto errcode = bind(gstzeq_errcode, "gstzeq_errcode");
        const auto errstr = bind(gstzeq_errstr, "gstzeq_errstr");
        const auto vCamOn = bind(gstzeq_vCamOn, "gstzeq_vCamOn");
        const auto release = bind(gstzeq_release, "gstzeq_release");
        QVERIFY(init && errcode && errstr && vCamOn && release);
        const auto text = [errstr] {
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(errstr()));
        };
        const QString reason = "GStreamer did not start: " + dir.filePath("libtarnic-gst.so") + ": ";

        for (int round = 0; round < 2; ++round) {
            QCOMPARE(init("", ""), 1);
            QTRY_COMPARE(errcode(), 3601);
            QVERIFY2(text().startsWith(reason), qPrintable(text()));
            QCOMPARE(vCamOn("rtsp://127.0.0.1:1/video", 0, 640, 360, 30, 1), 1);
            QCOMPARE(errcode(), 3601);
            QCOMPARE(release(), 0); // after the dropped camera
            QCOMPARE(errcode(), 0);
            QCOMPARE(text(), QString("OK"));
            QTRY_COMPARE(media::Threads(), threads);
        }
        dlclose(library);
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
        gstzeq_vCamOn("rtsp://127.0.0.1:1/video", 0, 640, 360, 30, 1);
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
