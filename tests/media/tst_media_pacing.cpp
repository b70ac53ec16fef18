// When a virtual output sends a frame of its own while its stream's frames are late, and when it
// looks next: driven with a clock of the test's own.
#include "pacing.h"

#include <QTest>
#include <vector>

namespace {
constexpr int64_t kFrame = 33333; // 30 frames a second

// An output fed by a stream, as the engine drives it: the stream's frames are handed over as they
// come, and the output looks (tarnic_pace_output) each time the look before asked for.
struct Output {
    int64_t now = 0, lastSent = 0, wake = 0, lastFrame = 0, streamGap = 0;
    int looks = 0;
    std::vector<int64_t> own;    // when it sent frames of its own
    std::vector<int64_t> frames; // when it sent anything

    // Until `end`, with a stream frame every `streamFrame` µs from `nextFrame` on (0: none).
    void run(int64_t end, int64_t streamFrame, int64_t nextFrame) {
        while (wake <= end) {
            now = wake;
            for (; streamFrame && nextFrame <= now; nextFrame += streamFrame) {
                streamGap = lastFrame ? nextFrame - lastFrame : 0;
                lastSent = lastFrame = nextFrame;
                frames.push_back(nextFrame);
            }
            ++looks;
            if (tarnic_pace_output(now, kFrame, lastFrame, streamGap, &lastSent, &wake)) {
                own.push_back(now);
                frames.push_back(now);
            }
            if (wake <= now)
                break; // never: it always looks later
        }
    }
};
} // namespace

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

    // A stream at the output's rate: the output looks a few times a second, not once per frame,
    // and sends nothing of its own. The stream stops: the output's own frames follow within a
    // quarter of a second, then one per frame time (as tarnic_pace goes on after a long gap). The stream
    // comes back: it is left alone again.
    void steadyStreamLooksSeldom() {
        Output o;
        const int64_t start = 1000000;
        o.wake = start;
        o.run(start + 2000000, kFrame, start);
        QVERIFY2(o.own.empty(), qPrintable(QString::number(o.own.size())));
        QVERIFY2(o.looks <= 2 * 5, qPrintable(QString::number(o.looks)));

        const int64_t lastFrame = o.lastFrame;
        o.run(lastFrame + 1000000, 0, 0);
        QVERIFY(!o.own.empty());
        QVERIFY2(o.own.front() - lastFrame <= TARNIC_PACE_STEADY_LOOK_US,
                 qPrintable(QString::number(o.own.front() - lastFrame)));
        QVERIFY2(o.own.size() >= 20, qPrintable(QString::number(o.own.size()))); // 0.75 s of them
        for (size_t i = 1; i < o.own.size(); ++i) // from the second on, one frame time apart
            QCOMPARE(o.own[i] - o.own[i - 1], i == 1 ? kFrame + kFrame / 2 : kFrame);

        const size_t ownBefore = o.own.size();
        const int looksBefore = o.looks;
        const int64_t back = o.now + kFrame / 3;
        o.run(back + 2000000, kFrame, back);
        QVERIFY2(o.own.size() - ownBefore <= 2, qPrintable(QString::number(o.own.size() - ownBefore)));
        QVERIFY2(o.looks - looksBefore <= 2 * 5 + 3, qPrintable(QString::number(o.looks - looksBefore)));
    }

    // A stream slower than the output: the output fills it up to its own rate, as it always did.
    void slowerStreamFilled_data() {
        QTest::addColumn<int>("streamFps");
        QTest::newRow("15 of 30") << 15;
        QTest::newRow("10 of 30") << 10;
        QTest::newRow("20 of 30") << 20;
    }
    void slowerStreamFilled() {
        QFETCH(int, streamFps);
        Output o;
        const int64_t start = 1000000;
        o.wake = start;
        o.run(start + 2000000, 1000000 / streamFps, start);
        std::vector<int64_t> second;
        for (const int64_t t : o.frames)
            if (t >= start + 1000000 && t < start + 2000000)
                second.push_back(t);
        QVERIFY(!o.own.empty());
        // Never more than one and a half frame times without a frame.
        for (size_t i = 1; i < second.size(); ++i)
            QVERIFY2(second[i] - second[i - 1] <= kFrame + kFrame / 2,
                     qPrintable(QString::number(second[i] - second[i - 1])));
    }
};

QTEST_GUILESS_MAIN(TestMediaPacing)
#include "tst_media_pacing.moc"
