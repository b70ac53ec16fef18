// Which of the media bridge's reports reach the log, and how its text is shown there.
#include "rules/MediaProblem.h"

#include <QTest>

class TestMediaProblem : public QObject {
    Q_OBJECT

private slots:
    // A sequence of codes read one after the other, and the lines logged for them: a problem once
    // while it stands, again after it went away or gave way to another; statuses never.
    void toldOnce_data() {
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QStringList>("lines");
        const QString p = QStringLiteral("MediaBridge: ErrCode = %1, ErrStr = text of %1");
        QTest::newRow("statuses only") << QList<int>{0, -9999, -9998, 2001, 0} << QStringList();
        QTest::newRow("a standing problem") << QList<int>{3501, 3501, 3501} << QStringList{p.arg(3501)};
        QTest::newRow("gone and back") << QList<int>{3306, 0, 3306} << QStringList{p.arg(3306), p.arg(3306)};
        QTest::newRow("another one") << QList<int>{3501, 3406, 3406, 3501}
                                     << QStringList{p.arg(3501), p.arg(3406), p.arg(3501)};
        QTest::newRow("after the outputs' status")
            << QList<int>{-9999, 2001, 3501} << QStringList{p.arg(3501)};
        // A lost sound: told once when lost, once when back; then what stands meanwhile.
        const QString back = QStringLiteral("MediaBridge: sound back");
        QTest::newRow("sound lost and back") << QList<int>{3503, 3503, 0, 0, 3503, 0}
                                             << QStringList{p.arg(3503), back, p.arg(3503), back};
        QTest::newRow("sound back beside another problem")
            << QList<int>{3001, 3503, 3001, 3001} << QStringList{p.arg(3001), p.arg(3503), back, p.arg(3001)};
        QTest::newRow("sound lost, then the server gone")
            << QList<int>{3503, 3501, 3501} << QStringList{p.arg(3503), p.arg(3501)};
        // Every loss told ends in its line: the whole server gone and back, refused devices made
        // after all, the server gone while the sound was lost, whatever the streams meet then.
        QTest::newRow("server restarted") << QList<int>{3501, 3501, 0, 0}
                                          << QStringList{p.arg(3501), back};
        QTest::newRow("refused, then made") << QList<int>{3502, 3502, 0} << QStringList{p.arg(3502), back};
        QTest::newRow("lost, server gone, back")
            << QList<int>{3503, 3501, 3502, 0} << QStringList{p.arg(3503), p.arg(3501), p.arg(3502), back};
        QTest::newRow("server back after the streams failed")
            << QList<int>{3501, 3406, 3306, 0} << QStringList{p.arg(3501), p.arg(3406), p.arg(3306), back};
    }
    void toldOnce() {
        QFETCH(QList<int>, codes);
        QFETCH(QStringList, lines);
        TMediaProblemLog log;
        QStringList logged;
        int textReads = 0;
        for (const int code : codes) {
            const QString line = log.Line(code, [&] {
                ++textReads;
                return QStringLiteral("text of %1").arg(code);
            });
            if (!line.isEmpty())
                logged << line;
        }
        QCOMPARE(logged, lines);
        // The text is read only for a problem's line that is written.
        QCOMPARE(textReads, lines.filter(QStringLiteral("ErrCode")).size());
    }

    // Texts carry a room's location and a sound server's answer: no line breaks or other control
    // characters reach the log, and no endless text.
    void shownText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "microphone rtsp://h/a: cannot open"
                               << "microphone rtsp://h/a: cannot open";
        QTest::newRow("line break") << "a\r\nFAKE LINE"
                                    << "a\\x0d\\x0aFAKE LINE";
        QTest::newRow("escape and delete") << QString("x\x1b[2Jy\x7f") << "x\\x1b[2Jy\\x7f";
        QTest::newRow("long") << QString(500, QLatin1Char('a')) << QString(400, QLatin1Char('a')) + "...";
        QTest::newRow("not ASCII") << "Raum Süd 会议室"
                                   << "Raum Süd 会议室";
    }
    void shownText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(MediaProblemLogText(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestMediaProblem)
#include "tst_media_problem.moc"
