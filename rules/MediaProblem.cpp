#include "rules/MediaProblem.h"

bool IsMediaStatusCode(int32_t code) {
    return code == 0 || code == -9999 || code == -9998 || code == 2001;
}

QString MediaProblemLogText(const QString& text) {
    constexpr int kMaxChars = 400;
    QString shown;
    for (const QChar c : text.left(kMaxChars)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return text.size() > kMaxChars ? shown + QStringLiteral("...") : shown;
}

QString TMediaProblemLog::Line(int32_t code, const std::function<QString()>& text) {
    if (IsMediaStatusCode(code)) {
        m_told = 0; // gone: the same problem coming back is news again
        return QString();
    }
    if (code == m_told)
        return QString();
    m_told = code;
    return QStringLiteral("MediaBridge: ErrCode = ") + QString::number(code) + QStringLiteral(", ErrStr = ") +
           MediaProblemLogText(text());
}
