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

namespace {
// The virtual sound devices: no sound server (3501), refused (3502), carrying no sound (3503).
constexpr int32_t kSoundLost = 3503;

bool IsSoundLoss(int32_t code) {
    return code == 3501 || code == 3502 || code == 3503;
}
} // namespace

QString TMediaProblemLog::Line(int32_t code, const std::function<QString()>& text) {
    // The library tells a lost sound until it is back, ahead of what it causes; the end of any
    // loss told (the server gone and back, devices refused, no sound through them) is worth a line
    // of its own, since nothing else would tell that the meeting hears again. The library tells
    // its newest problem, and only the sound carrying nothing (3503) outranks what the microphone
    // and speaker meet: a server away or refusing is over for certain only once no problem stands.
    const bool back = m_soundLost == kSoundLost ? !IsSoundLoss(code) : IsMediaStatusCode(code);
    if (m_soundLost && back) {
        m_soundLost = 0;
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
    if (IsSoundLoss(code))
        m_soundLost = code;
    return QStringLiteral("MediaBridge: ErrCode = ") + QString::number(code) + QStringLiteral(", ErrStr = ") +
           MediaProblemLogText(text());
}
