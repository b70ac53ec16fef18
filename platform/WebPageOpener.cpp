#include "platform/WebPageOpener.h"

#include <QProcess>

namespace platform {

QStringList WebPageOpenerCommand(const QString& address, HostForm form) {
    return {form == HostForm::MacOS ? QStringLiteral("open") : QStringLiteral("xdg-open"), address};
}

void OpenWebPage(const QString& address) {
    const QStringList command = WebPageOpenerCommand(address, CurrentHostForm());
    // Detached: a browser that stays in the foreground must not hold the menu.
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.startDetached();
}

} // namespace platform
