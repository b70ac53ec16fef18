#include "platform/SaveDialog.h"

#include <QFileDialog>

namespace platform {

namespace {
SaveDialogPresenter& presenter() {
    static SaveDialogPresenter p;
    return p;
}
} // namespace

QString AskSaveFileName(QWidget* parent, const QString& proposedName) {
    if (presenter())
        return presenter()(parent, proposedName);
    // Title, file types and the overwrite question are the platform's own.
    return QFileDialog::getSaveFileName(parent, QString(), proposedName);
}

void SetSaveDialogPresenter(SaveDialogPresenter p) {
    presenter() = std::move(p);
}

} // namespace platform
