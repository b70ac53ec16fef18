// Shared set-up of the companion-window tests: the twelve windows created in the program's order
// (the main window opens its socket pairs, so these tests run in the network sandbox), a private
// data folder, and an application folder whose ../Resources/Language/ the test fills.
#pragma once

#include "platform/Application.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/Program.h"
#include "support/TestSupport.h"
#include "utils/UtilsUnit.h"
#include "windows/ConfirmUnit.h"
#include "windows/MenuUnit.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace windowstest {

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pointer entering or leaving a control, as the window system reports it.
inline void Enter(QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &e);
}

inline void Leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// While it lives, answers every message dialog that opens with OK and keeps its text.
class MessageAnswers {
public:
    MessageAnswers() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (ConfirmForm && ConfirmForm->isVisible()) {
                shown << ConfirmForm->Label1->text();
                ConfirmForm->OKRectClick();
            }
        });
        m_timer.start(10);
    }
    QStringList shown;

private:
    QTimer m_timer;
};

class Windows {
public:
    // A fresh data folder and application folder below `root`; MenuUnit::AppPath points at the
    // application's bin/ there.
    explicit Windows(const QString& root) : m_root(root) {
        QDir(root).removeRecursively();
        testsupport::UseDataFolder(root);
        QDir().mkpath(root + QStringLiteral("/app/bin"));
        QDir().mkpath(LanguageDir());
        MenuUnit::AppPath = root + QStringLiteral("/app/bin/");
        m_boxes = std::make_unique<testsupport::MessageCapture>();
    }
    ~Windows() {
        if (m_app)
            m_app->DestroyForms();
        m_app.reset();
        MenuUnitFinalize();
    }

    void Create() {
        m_app = std::make_unique<TApplication>();
        RegisterWindows(*m_app);
        m_app->CreateForms();
    }

    QString LanguageDir() const { return m_root + QStringLiteral("/app/Resources/Language/"); }
    void WriteLanguage(const QString& name, const QByteArray& bytes) const {
        WriteBytes(LanguageDir() + name, bytes);
    }

private:
    QString m_root;
    std::unique_ptr<TApplication> m_app;
    std::unique_ptr<testsupport::MessageCapture> m_boxes;
};

} // namespace windowstest
