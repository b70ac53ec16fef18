/*
 * Keeps one list of the dialogs that want the main window dimmed and ties the cover to it: an
 * acquire shows the cover, and a release that leaves the list empty hides it.
 */
#include "windows/ModalCover.h"

#include "mainwindow/MainForm.h"
#include "windows/Placement.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>

namespace modalcover {

namespace {
QList<const QWidget*>& holders() {
    static QList<const QWidget*> list;
    return list;
}
} // namespace

void Acquire(const QWidget* dialog) {
    // A dialog is listed once however often it acquires.
    if (!holders().contains(dialog))
        holders().append(dialog);
    if (MainForm && MainForm->CoverRect)
        MainForm->CoverRect->show();
}

void Release(const QWidget* dialog) {
    holders().removeAll(dialog);
    if (holders().isEmpty() && MainForm && MainForm->CoverRect)
        MainForm->CoverRect->hide();
}

bool Holds(const QWidget* dialog) {
    return holders().contains(dialog);
}

void CentreOnMainWindow(QWidget* dialog) {
    if (MainForm) {
        placement::PlaceBeside(dialog, MainForm, placement::Side::Centre, 0);
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Without a main window the available area serves as both the anchor and the limit.
        const QRect area = screen->availableGeometry();
        dialog->move(
            placement::Beside(area, dialog->frameGeometry().size(), placement::Side::Centre, 0, area));
    }
}

} // namespace modalcover
