// The auto-connect confirmation with its do-not-ask-again box (settings key Confirm). Modal
// results: 6 Yes, 7 No.
#pragma once

#include <QDialog>
#include <QStringList>

class TConfirmCheckForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmCheckForm(QWidget* parent = nullptr);

    // Reads config.txt into ST and sets the box, appending "Confirm=0" when the key is missing.
    void Reload();
    bool Check2() const { return FCheck2; }

private:
    QStringList ST;
    QString FN;
    bool FCheck2 = false;
};

extern TConfirmCheckForm* ConfirmCheckForm;
