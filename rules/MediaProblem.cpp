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
    // The library tells a lost sound until it is back, ahead of what it causes; the end of it is
    // worth a line of its own, since nothing else would tell that the meeting hears again.
    constexpr int32_t kSoundLost = 3503;
    if (m_told == kSoundLost && code != kSoundLost && code != 3501 && code != 3502) {
        m_told = 0; // whatever stands now is told at the next look
        return QStringLiteral("MediaBridge: sound back");
    }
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
