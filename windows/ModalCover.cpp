#include "windows/ModalCover.h"

#include "mainwindow/MainForm.h"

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
    QRect area;
    if (MainForm)
        area = MainForm->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        dialog->move(area.topLeft() +
                     QPoint((area.width() - dialog->width()) / 2, (area.height() - dialog->height()) / 2));
}

} // namespace modalcover
