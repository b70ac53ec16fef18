// When a virtual output sends a frame of its own while its stream's frames are late, and when it
// looks next: driven with a clock of the test's own.
#include "pacing.h"

#include <QTest>

namespace {
constexpr int64_t kFrame = 33333; // 30 frames a second
}

class TestMediaPacing : public QObject {
    Q_OBJECT

private slots:
    // One look: whether the output sends, where its last frame time ends up, when it looks next.
    void look_data() {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("lastSent");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<qint64>("lastAfter");
        QTest::addColumn<qint64>("wake");
        const qint64 t = 10000000;
        QTest::newRow("nothing sent yet") << t << qint64(0) << true << t << t + kFrame + kFrame / 2;
        QTest::newRow("frame just came")
            << t << t - 1000 << false << t - 1000 << t - 1000 + kFrame + kFrame / 2;
        QTest::newRow("a frame time late: not yet")
            << t << t - kFrame << false << t - kFrame << t + kFrame / 2;
        QTest::newRow("half a frame time more")
            << t << t - kFrame - kFrame / 2 << true << t - kFrame / 2 << t + kFrame;
        QTest::newRow("long gap: starts from now")
            << t << t - 4 * kFrame << true << t << t + kFrame + kFrame / 2;
    }
    void look() {
        QFETCH(qint64, now);
        QFETCH(qint64, lastSent);
        int64_t wake = 0;
        int64_t last = lastSent;
        QTEST(tarnic_pace(now, kFrame, &last, &wake) == 1, "sends");
        QTEST(qint64(last), "lastAfter");
        QTEST(qint64(wake), "wake");
        QVERIFY(wake > now);
    }

    // A stream at the output's rate: the output looks once per frame and never sends its own.
    // Frames stop: it sends one per frame time, each look one frame time after the one before.
    void lookOncePerFrame() {
        int64_t now = 5000000, lastSent = now, wake = 0;
        int looks = 0, own = 0;
        tarnic_pace(now, kFrame, &lastSent, &wake);
        const int64_t end = now + 1000000;
        int64_t nextFrame = now + kFrame;
        while (now < end) {
            now = wake;
            while (nextFrame <= now) { // the stream's frames that came before this look
                lastSent = nextFrame;
                nextFrame += kFrame;
            }
            ++looks;
            own += tarnic_pace(now, kFrame, &lastSent, &wake);
        }
        QCOMPARE(own, 0);
        QVERIFY2(looks <= 31, qPrintable(QString::number(looks)));

        const int64_t stop = now;
        int64_t previous = 0;
        own = 0;
        for (int i = 0; i < 30; ++i) {
            now = wake;
            if (tarnic_pace(now, kFrame, &lastSent, &wake)) {
                ++own;
                if (previous)
                    QCOMPARE(now - previous, kFrame);
                previous = now;
            }
        }
        QCOMPARE(own, 30);
        QVERIFY(now - stop < 31 * kFrame + kFrame);
    }
};

QTEST_GUILESS_MAIN(TestMediaPacing)
#include "tst_media_pacing.moc"
