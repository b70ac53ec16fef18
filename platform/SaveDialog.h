// The platform's save dialog. Tests replace how it is presented so that nothing waits for a
// choice.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace platform {

// The folder a save dialog starts in: the user's Downloads folder, or the home folder when there
// is none. Without a trailing separator.
QString DownloadsFolder();

// Asks where to save, starting in DownloadsFolder() with `proposedName` (a bare file name, may be
// empty); the chosen path, or empty when cancelled.
QString AskSaveFileName(QWidget* parent, const QString& proposedName);

// Gets the path the dialog starts with: the folder and the proposed name.
using SaveDialogPresenter = std::function<QString(QWidget* parent, const QString& proposedPath)>;
// Replaces the dialog; an empty function restores the real one.
void SetSaveDialogPresenter(SaveDialogPresenter presenter);

} // namespace platform
