// A stream's run record: a pipeline stopped late reports into its own run only, and the
// microphone's sound counts as lost when it went into the feed sink and its monitor still carries
// silence long after, never while the server holds up both. Driven with a clock of the test's own.
#include "streamrun.h"

#include <QTest>

namespace {
constexpr int kMicrophone = 2;

// Plays `events` into `run`: "D1200" sound entered at 1.2 s, "d" silence entered, "M" the monitor
// carried sound, "m" it carried silence.
void Play(TarnicRun* run, const QString& events) {
    for (const QString& event : events.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const gint64 at = 10000000 + event.mid(1).toLongLong() * 1000;
        const QChar kind = event.at(0);
        if (kind.toLower() == QLatin1Char('d'))
            tarnic_run_data(run, at, kind.isUpper());
        else
            tarnic_run_monitor(run, at, kind.isUpper());
    }
}
} // namespace

class TestMediaRuns : public QObject {
    Q_OBJECT

private slots:
    // The stream moved on to a new pipeline while the old one's callbacks still hold their run:
    // what the old one reports never reaches the new run, and its record lives until the last
    // callback lets go.
    void lateReportsStayInTheirRun() {
        TarnicRun* old = tarnic_run_new(kMicrophone, 0, 0);
        auto* oldProbe = static_cast<TarnicRun*>(tarnic_run_ref(old));
        tarnic_run_unref(old); // the stream let go of it
        TarnicRun* next = tarnic_run_new(kMicrophone, 0, 0);
        Play(oldProbe, "D0 M100 d200");
        QCOMPARE(tarnic_run_state(oldProbe).got, TRUE);
        const TarnicRunState state = tarnic_run_state(next);
        QCOMPARE(state.got, FALSE);
        QCOMPARE(state.heard, FALSE);
        QCOMPARE(state.unheardLong, FALSE);
        tarnic_run_unref(oldProbe);
        Play(next, "D1000 M1100");
        QCOMPARE(tarnic_run_state(next).heard, TRUE);
        tarnic_run_unref(next);
    }

    void heardOrLost_data() {
        QTest::addColumn<QString>("events");
        QTest::addColumn<bool>("heard");
        QTest::addColumn<bool>("lost");
        // The room's sound comes in pieces of 20 ms; a piece every 0.4 s stands for that here.
        QTest::newRow("carried") << "D0 M100 D400 M500" << true << false;
        QTest::newRow("never carried")
            << "D0 m200 D400 D800 D1200 D1600 D2000 D2400 D2800 D3000 m3100" << false << true;
        QTest::newRow("not carried yet") << "D0 D400 D800 D1200 D1600 D2000 D2400 D2800 m2900" << false << false;
        QTest::newRow("carried once, then no more")
            << "D0 M100 D400 D800 D1200 D1600 D2000 D2400 D2800 D3200 D3600 m3700" << true << true;
        QTest::newRow("silence in, silence out") << "d0 d400 d800 d1200 d1600 d2000 d2400 d2800 d3200 m4000"
                                                 << false << false;
        QTest::newRow("held up: the data paused") << "D0 D2600 m3200" << false << false;
        QTest::newRow("held up, then never carried")
            << "D0 D2600 D3000 D3400 D3800 D4200 D4600 D5000 D5400 D5700 m5700" << false << true;
        QTest::newRow("carried after the monitor was quiet") << "D0 M3200" << true << false;
    }
    void heardOrLost() {
        QFETCH(QString, events);
        QFETCH(bool, heard);
        QFETCH(bool, lost);
        TarnicRun* run = tarnic_run_new(kMicrophone, 0, 0);
        Play(run, events);
        const TarnicRunState state = tarnic_run_state(run);
        tarnic_run_unref(run);
        QCOMPARE(bool(state.heard), heard);
        QCOMPARE(bool(state.unheardLong), lost);
    }

    void carriesSound_data() {
        QTest::addColumn<QList<qint16>>("samples");
        QTest::addColumn<bool>("sound");
        QTest::newRow("digital silence") << QList<qint16>{0, 0, 0, 0} << false;
        QTest::newRow("noise floor") << QList<qint16>{12, -30, 100, -100} << false;
        QTest::newRow("a peak") << QList<qint16>{0, 0, 101, 0} << true;
        QTest::newRow("a negative peak") << QList<qint16>{0, -2000, 0, 0} << true;
        QTest::newRow("nothing") << QList<qint16>{} << false;
    }
    void carriesSound() {
        QFETCH(QList<qint16>, samples);
        QFETCH(bool, sound);
        QCOMPARE(bool(tarnic_carries_sound(samples.constData(), samples.size())), sound);
    }
};

QTEST_GUILESS_MAIN(TestMediaRuns)
#include "tst_media_runs.moc"
