// The pop-up menu of the main window's gear.
#pragma once

#include <QWidget>

class TMenuForm : public QWidget {
    Q_OBJECT
public:
    explicit TMenuForm(QWidget* parent = nullptr);
};

extern TMenuForm* MenuForm;
