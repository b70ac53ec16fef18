// The platform's save dialog. Tests replace how it is presented so that nothing waits for a
// choice.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace platform {

// Asks where to save, proposing `proposedName`; the chosen path, or empty when cancelled.
QString AskSaveFileName(QWidget* parent, const QString& proposedName);

using SaveDialogPresenter = std::function<QString(QWidget* parent, const QString& proposedName)>;
// Replaces the dialog; an empty function restores the real one.
void SetSaveDialogPresenter(SaveDialogPresenter presenter);

} // namespace platform
