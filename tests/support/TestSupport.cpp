/*
 * Sets up a test's surroundings: where program data and logs go, what becomes of message boxes,
 * and which environment and media library a started application gets. UseDataFolder changes
 * process-wide paths, so it has to run before anything logs or LogTexts reads back. LogTexts
 * builds on FileLines and rejoins entries that span several lines. The library functions share one
 * platform file name, so a copy made from either source lands under the same name.
 */
#include "support/TestSupport.h"

#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "utils/Log.h"
#include "utils/UtilsUnit.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace testsupport {

void UseDataFolder(const QString& root) {
    AppDataPath = root + QStringLiteral("/ZEQ/");
    SetLogPath(AppDataPath + QStringLiteral("log/"));
    QDir().mkpath(logPath());
}

QStringList FileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The split leaves an empty piece after a final LF: "a\nb\n" gives "a", "b", "". Only that
    // piece is dropped, so "a\n\n" still yields "a" and a blank line.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList LogTexts() {
    static const QRegularExpression stamp(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\] "));
    QStringList texts;
    for (QString line : FileLines(LogFileName(QDateTime::currentDateTime()))) {
        // A line without a stamp continues the text before it; ahead of the first stamp it is
        // skipped.
        if (line.contains(stamp))
            texts << line.remove(stamp);
        else if (!texts.isEmpty())
            texts.last() += QLatin1Char('\n') + line;
    }
    return texts;
}

MessageCapture::MessageCapture() {
    platform::SetMessagePresenter([this](const QString& text) { messages << text; });
}

MessageCapture::~MessageCapture() {
    // This clears the presenter and does not restore an earlier one, so captures must not be
    // nested.
    platform::SetMessagePresenter({});
}

void StartApplication(QProcess& app, const QString& home, bool captureErrors) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A started application never gets administrator rights from a test (on Linux it would load
    // the video loopback module): a pkexec that refuses comes first on its PATH.
    const QString tools = home + QStringLiteral("/.test-tools");
    QDir().mkpath(tools);
    QFile refusing(tools + QStringLiteral("/pkexec"));
    if (refusing.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        refusing.write("#!/bin/sh\nexit 126\n");
        refusing.close();
        refusing.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("TARNIC_JOURNAL"));
    app.setProcessEnvironment(env);
    if (!captureErrors)
        app.setProcessChannelMode(QProcess::ForwardedChannels);
    // Returns without waiting for the process to start; the caller waits on `app`.
    app.start(QStringLiteral(ZEQ_BIN_DIR "/ZEQ"), {});
}

void InstallLibrary(const QString& sourceFile, const QString& dir) {
    QDir().mkpath(dir);
    const QString target = dir + QLatin1Char('/') + platform::MediaLibraryFileName();
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    QVERIFY2(QFile::copy(sourceFile, target), qPrintable(sourceFile));
    // The library's GStreamer half, which it loads from beside itself when it streams.
    const QString gstName = QString(platform::MediaLibraryFileName())
                                .replace(QStringLiteral("libtarnic"), QStringLiteral("libtarnic-gst"));
    const QString gstSource = QFileInfo(sourceFile).dir().filePath(gstName);
    const QString gstTarget = dir + QLatin1Char('/') + gstName;
    // Removed even when the source has no such half, so none from an earlier install stays behind.
    QFile::remove(gstTarget);
    if (QFile::exists(gstSource))
        QVERIFY2(QFile::copy(gstSource, gstTarget), qPrintable(gstSource));
}

QString BuiltLibrary() {
    return QStringLiteral(ZEQ_BIN_DIR "/") + platform::MediaLibraryFileName();
}

QString IncompleteLibrary() {
    return QStringLiteral(ZEQ_TESTLIBS_DIR "/incomplete/") + platform::MediaLibraryFileName();
}

} // namespace testsupport
