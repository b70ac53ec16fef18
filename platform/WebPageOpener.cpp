#include "platform/WebPageOpener.h"

#include <QCoreApplication>
#include <QProcess>

namespace platform {

QStringList WebPageOpenerCommand(const QString& address, HostForm form) {
    return {form == HostForm::MacOS ? QStringLiteral("open") : QStringLiteral("xdg-open"), address};
}

void OpenWebPage(const QString& address, std::function<void(const QString& problem)> failed) {
    const QStringList command = WebPageOpenerCommand(address, CurrentHostForm());
    // Not waited for: a browser that the opener keeps in the foreground must not hold the menu.
    // The process object lives until the opener ends (or the application does), only to tell a
    // failure. Nothing it or the browser prints is kept.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(command.first());
    process->setArguments(command.mid(1));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QString name = command.first();
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, failed, name](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return; // a crash or a lost process is told by finished()
            if (failed)
                failed(name + QStringLiteral(" could not be started: ") + process->errorString());
            process->deleteLater();
        });
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed, name](int code, QProcess::ExitStatus status) {
                         if (failed && status == QProcess::CrashExit)
                             failed(name + QStringLiteral(" ended abnormally"));
                         else if (failed && code != 0)
                             failed(name + QStringLiteral(" ended with status ") + QString::number(code));
                         process->deleteLater();
                     });
    process->start();
}

} // namespace platform
