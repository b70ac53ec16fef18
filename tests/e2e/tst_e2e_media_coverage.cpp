// Every entry point of the media bridge is reached by some end-to-end run: the union of the calls
// in the reference library's journals that the room media's end-to-end programs left behind (each
// covering one run of the application from start-up to shut-down) against the entry points that
// media/MediaBridge.h declares.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QStringList kPrograms{"tst_e2e_media_session", "tst_e2e_media_devices", "tst_e2e_media_outputs",
                            "tst_e2e_media_watchdog"};

// Bound at start-up like every other entry point, but called by nothing: a run reaches it through
// the binding alone. The start-up binds all entry points by name before its first call and calls
// none when one is missing, so a journal opening with that first call shows all of them bound.
const QString kFirstCall = QStringLiteral("get_device_from_uid(\"ZEQ2ch_UID\")");
const QString kNeverCalled = QStringLiteral("gstzeq_vdisptimestamp");

QStringList DeclaredEntryPoints() {
    QFile header(QStringLiteral(ZEQ_SOURCE_DIR "/media/MediaBridge.h"));
    if (!header.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression declaration(QStringLiteral("^extern T\\w+ (\\w+);$"),
                                                QRegularExpression::MultilineOption);
    QStringList names;
    auto it = declaration.globalMatch(QString::fromUtf8(header.readAll()));
    while (it.hasNext())
        names << it.next().captured(1);
    return names;
}

} // namespace

class TestE2eMediaCoverage : public QObject {
    Q_OBJECT

private slots:
    void everyEntryPointIsReached() {
        const QStringList declared = DeclaredEntryPoints();
        QCOMPARE(declared.size(), 26);
        QVERIFY(declared.contains(kNeverCalled));

        const QDir folder(QStringLiteral(ZEQ_MEDIA_JOURNALS));
        const QStringList files = folder.entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name);
        for (const QString& program : kPrograms)
            QVERIFY2(!files.filter(QRegularExpression("^" + program + "\\.")).isEmpty(),
                     qPrintable("no journal of " + program + " in " + folder.path()));

        static const QRegularExpression call(QStringLiteral("^(\\w+)\\(.*\\)$"));
        QSet<QString> called;
        for (const QString& name : files) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
            QVERIFY2(!lines.isEmpty() && lines.first() == kFirstCall, qPrintable(name));
            for (const QString& line : lines) {
                const QRegularExpressionMatch m = call.match(line);
                QVERIFY2(m.hasMatch() && declared.contains(m.captured(1)), qPrintable(name + ": " + line));
                called.insert(m.captured(1));
            }
        }

        QStringList missing;
        for (const QString& name : declared) {
            if (name != kNeverCalled && !called.contains(name))
                missing << name;
        }
        QVERIFY2(missing.isEmpty(), qPrintable("never reached: " + missing.join(", ")));
        QVERIFY2(!called.contains(kNeverCalled),
                 qPrintable(kNeverCalled + " is not called by the application"));
    }
};

QTEST_MAIN(TestE2eMediaCoverage)
#include "tst_e2e_media_coverage.moc"
