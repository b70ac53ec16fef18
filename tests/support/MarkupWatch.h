// Checks that text from outside (room names, addresses, volume and server texts) is shown as the
// characters it is. A label left to guess renders markup, and an <img> in it makes the text
// document load whatever path it names; the watch catches those loads.
#pragma once

#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>

namespace testsupport {

// A picture in markup, at a path that does not exist. A text document that renders it asks its
// resource provider for it once the file cannot be read (a readable path would be read instead,
// and /dev/zero would never end), so the watch below sees the attempt.
inline const QString kMarkupPicture = QStringLiteral("<img src='/zeq-no-such-folder/picture.png'>");

// While it lives, every resource a text document asks for is noted and answered with a blank
// picture, so that a label that renders markup shows up in requested().
class MarkupWatch {
public:
    MarkupWatch() {
        QTextDocument::setDefaultResourceProvider([this](const QUrl& url) {
            m_requested << url.toString();
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return QVariant(blank);
        });
    }
    ~MarkupWatch() { QTextDocument::setDefaultResourceProvider({}); }
    MarkupWatch(const MarkupWatch&) = delete;
    MarkupWatch& operator=(const MarkupWatch&) = delete;

    const QStringList& requested() const { return m_requested; }

private:
    QStringList m_requested;
};

// Draws `label` (so that a rich text would be laid out and its pictures asked for) and says
// whether it shows its text as plain characters, as QLabel decides it.
inline bool ShownAsText(QLabel* label) {
    label->grab();
    switch (label->textFormat()) {
    case Qt::PlainText:
        return true;
    case Qt::AutoText:
        return !Qt::mightBeRichText(label->text());
    default:
        return false;
    }
}

} // namespace testsupport
