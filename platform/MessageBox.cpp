/*
 * Shows a message through a replaceable presenter function or, while that is empty, through a
 * modal Qt box that blocks the caller until it is dismissed.
 */
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {
MessagePresenter& presenter() {
    // Built at first use, so a presenter can be set even while other files' statics are still
    // being initialised.
    static MessagePresenter p;
    return p;
}
} // namespace

void ShowMessage(const QString& text) {
    if (presenter()) {
        presenter()(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // the text may hold what a server or a library said
    box.exec();
}

bool WindowSystemAvailable() {
#ifdef Q_OS_MACOS
    return true;
#else
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

void SetMessagePresenter(MessagePresenter p) {
    presenter() = std::move(p);
}

} // namespace platform
