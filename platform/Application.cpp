#include "platform/Application.h"

#include <QApplication>

TApplication* Application = nullptr;

void TApplication::Initialize() { QApplication::setQuitOnLastWindowClosed(false); }

void TApplication::CreateForms() {
    for (auto& make : m_factories)
        m_forms.push_back(make());
}

void TApplication::DestroyForms() {
    for (std::size_t i = m_forms.size(); i-- > 0;) {
        delete m_forms[i];
        m_clearers[i]();
    }
    m_forms.clear();
}

int TApplication::Run() {
    CreateForms();
    if (QWidget* main = mainForm())
        main->show();
    const int result = QApplication::exec();
    DestroyForms();
    return result;
}
