// The pauses that grow while something keeps failing: a stream's next try, and the quiet time
// after the sound devices were made anew for a stream that moved no sound. Driven with a clock of
// the test's own.
#include "backoff.h"

#include <QTest>

namespace {
constexpr qint64 kSecond = 1000000;
constexpr qint64 kStart = 1000 * kSecond; // a monotonic clock some while after boot
} // namespace

class TestMediaBackoff : public QObject {
    Q_OBJECT

private slots:
    // A stream that keeps failing tries again after 0.5, 1, 2 and 4 s, then every 5 s.
    void retryPauses() {
        QList<unsigned> pauses;
        unsigned pause = 0;
        for (int i = 0; i < 7; ++i)
            pauses << (pause = tarnic_retry_pause_ms(pause));
        QCOMPARE(pauses, (QList<unsigned>{500, 1000, 2000, 4000, 5000, 5000, 5000}));
    }

    // Remakes one after the other, each at the first stall report after the quiet time of the one
    // before (or `gap` later), with or without the sound moving again in between: the quiet time
    // grows only while the remakes do not help, and starts afresh after one that did or after a
    // long calm.
    void quietTimes_data() {
        QTest::addColumn<QList<bool>>("mended"); // after each remake but the last
        QTest::addColumn<qint64>("gap");         // between a quiet time's end and the next remake
        QTest::addColumn<QList<qint64>>("quiet"); // the quiet time each remake sets, in seconds
        QTest::newRow("none helps") << QList<bool>{false, false, false, false, false, false} << qint64(0)
                                    << QList<qint64>{20, 40, 80, 160, 320, 320, 320};
        QTest::newRow("each helps") << QList<bool>{true, true, true} << qint64(0)
                                    << QList<qint64>{20, 20, 20, 20};
        QTest::newRow("helped once, then not")
            << QList<bool>{false, true, false, false} << qint64(0) << QList<qint64>{20, 40, 20, 40, 80};
        QTest::newRow("long calm between") << QList<bool>{false, false} << 600 * kSecond
                                           << QList<qint64>{20, 20, 20};
        QTest::newRow("calm, but not long") << QList<bool>{false, false} << 500 * kSecond
                                            << QList<qint64>{20, 40, 80};
    }
    void quietTimes() {
        QFETCH(QList<bool>, mended);
        QFETCH(qint64, gap);
        QFETCH(QList<qint64>, quiet);
        TarnicStallPace pace = {};
        qint64 t = kStart;
        QList<qint64> seen;
        for (int i = 0; i <= mended.size(); ++i) {
            QVERIFY(!tarnic_stall_quiet(&pace, t));
            tarnic_stall_remade(&pace, t);
            const qint64 quietUs = pace.quietUntilUs - t;
            seen << quietUs / kSecond;
            if (i < mended.size() && mended.at(i))
                tarnic_stall_mended(&pace);
            t += quietUs + gap;
        }
        QCOMPARE(seen, quiet);
    }

    // Stall reports inside the quiet time after a remake are dropped, up to its very end, whether
    // or not the remake helped; none are before the first remake.
    void reportsInTheQuietTime() {
        TarnicStallPace pace = {};
        QVERIFY(!tarnic_stall_quiet(&pace, kStart));
        tarnic_stall_remade(&pace, kStart);
        QVERIFY(tarnic_stall_quiet(&pace, kStart));
        QVERIFY(tarnic_stall_quiet(&pace, kStart + 5 * kSecond));
        QVERIFY(tarnic_stall_quiet(&pace, kStart + 20 * kSecond - 1));
        QVERIFY(!tarnic_stall_quiet(&pace, kStart + 20 * kSecond));
        tarnic_stall_mended(&pace);
        QVERIFY(tarnic_stall_quiet(&pace, kStart + 10 * kSecond));
        QVERIFY(!tarnic_stall_quiet(&pace, kStart + 25 * kSecond));
    }
};

QTEST_GUILESS_MAIN(TestMediaBackoff)
#include "tst_media_backoff.moc"
