// Shared fixtures of the tests: a private data folder, captured message boxes, the log's texts
// and the media library's journal.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// Points AppDataPath and logPath into `root` ("<root>/ZEQ/", "<root>/ZEQ/log/").
void UseDataFolder(const QString& root);

// The texts of today's log lines, time stamps removed.
QStringList LogTexts();

// Lines of a text file (LF ends), without the line ends.
QStringList FileLines(const QString& path);

// Captures plain message boxes instead of showing them.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    QStringList messages;
};

// Starts the built application as a user would, offscreen, with its data folder below `home`
// (XDG_DATA_HOME) and its standard error captured or passed through.
void StartApplication(QProcess& app, const QString& home, bool captureErrors = false);

// Copies a built media library into `dir` under the system's library name, with the GStreamer
// half that lies beside it.
void InstallLibrary(const QString& sourceFile, const QString& dir);
QString BuiltLibrary();      // the complete reference library
QString IncompleteLibrary(); // the copy that lacks one entry point

} // namespace testsupport
