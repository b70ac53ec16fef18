#include "platform/SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {
SaveDialogPresenter& presenter() {
    static SaveDialogPresenter p;
    return p;
}
} // namespace

QString DownloadsFolder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return QDir::cleanPath(downloads);
    return QDir::cleanPath(QDir::homePath());
}

QString AskSaveFileName(QWidget* parent, const QString& proposedName) {
    // The folder is given with the name: a bare name would start in the process's current folder.
    const QString start = DownloadsFolder() + QLatin1Char('/') + proposedName;
    if (presenter())
        return presenter()(parent, start);
    // Title, file types and the overwrite question are the platform's own.
    return QFileDialog::getSaveFileName(parent, QString(), start);
}

void SetSaveDialogPresenter(SaveDialogPresenter p) {
    presenter() = std::move(p);
}

} // namespace platform
