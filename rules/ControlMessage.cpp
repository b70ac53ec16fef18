/*
 * Composes the control requests, turns reply datagrams into text, sorts them by marker and decides
 * which senders and which socket pair count. A reply goes through DecodeControlReply first, since
 * ClassifyControlReply and ControlReplyValue work on its text. The functions keep no state between
 * calls beyond the constant marker list.
 */
#include "rules/ControlMessage.h"

#include "utils/Address.h"
#include "utils/Config.h"

#include <array>
#include <utility>

QByteArray BuildPCodeCheck() {
    return QByteArrayLiteral("ZEQ_CMD=PCODE_CHECK");
}

QByteArray BuildPCodeVerify(const QByteArray& pcode) {
    return QByteArrayLiteral("ZEQ_CMD=PCODE_VERIFY&PCODE=") + pcode;
}

QByteArray BuildLoginRequest() {
    QByteArray request = QByteArrayLiteral("ZEQ_CMD=LOGIN");
    // "ZEQ_CMD=LOGIN" is 13 bytes, so 243 NULs are added to reach 256.
    request.append(LoginRequestSize - request.size(), '\0');
    return request;
}

QByteArray BuildKeepAlive() {
    return QByteArrayLiteral("ZEQ_CMD=ZEQ_KEEPALIVE");
}

QByteArray BuildKeepAliveAnswer() {
    return QByteArrayLiteral("ZEQ_CMD=KEEPALIVE");
}

QByteArray BuildLogout() {
    return QByteArrayLiteral("ZEQ_CMD=LOGOUT");
}

QString DecodeControlReply(const QByteArray& datagram) {
    QString text(datagram.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : datagram) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = QChar(b < 0x80 ? char16_t(b) : u'?');
    }
    return config::TrimControl(text);
}

ControlReplyKind ClassifyControlReply(const QString& msg) {
    // The order decides between markers, so one added here that contains an earlier one would
    // never be reported.
    static const std::array<std::pair<QString, ControlReplyKind>, 7> markers{{
        {LoginMarker, ControlReplyKind::Login},
        {QStringLiteral("3399(status_change)"), ControlReplyKind::StatusChange},
        {QStringLiteral("3399(KEEPALIVE)"), ControlReplyKind::KeepAlive},
        {QStringLiteral("3399(PCODE) Ans PCODE_CHECK="), ControlReplyKind::PCodeCheck},
        {QStringLiteral("3399(PCODE) Ans PCODE_VERIFY="), ControlReplyKind::PCodeVerify},
        {QStringLiteral("3399(LOGOUT) Ans STATUS="), ControlReplyKind::Logout},
        {QStringLiteral("3399 Ans what r u talking"), ControlReplyKind::WhatRUTalking},
    }};
    for (const auto& [marker, kind] : markers) {
        if (msg.contains(marker))
            return kind;
    }
    return ControlReplyKind::Unknown;
}

// Only the first "=" splits: "A=b=c" gives "b=c".
QString ControlReplyValue(const QString& msg) {
    const qsizetype eq = msg.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : config::TrimControl(msg.mid(eq + 1));
}

QString ControlHostOf(const QString& hostAndPort) {
    return hostAndPort.section(QLatin1Char(':'), 0, 0);
}

bool IsControlAddress(const QString& host) {
    const QStringList octets = host.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    for (const QString& octet : octets) {
        // "0" passes while "00" and "01" do not. The limit of three characters also keeps toInt()
        // below well within range.
        if (octet.isEmpty() || octet.size() > 3 || (octet.size() > 1 && octet.front() == QLatin1Char('0')))
            return false;
        // toInt() alone would let a sign such as "+1" through.
        for (const QChar c : octet) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (octet.toInt() > 255)
            return false;
    }
    return true;
}

bool IsAcceptedSender(const QString& sender, const QString& resource, const QString& location) {
    // An empty RESOURCE or LOCATION has an empty host, which an empty sender would otherwise
    // equal.
    if (sender.isEmpty())
        return false;
    return sender == ControlHostOf(resource) || sender == ControlHostOf(location);
}

int ChooseLoginPair(const QStringList& pairAddresses, const QString& bindingIP, const QString& controlHost) {
    int best = -1;
    int bestIdx = -1;
    for (int j = 1; j < pairAddresses.size(); ++j) {
        const int s = IPSimilarity(pairAddresses[j], controlHost);
        if (s > best) {
            best = s;
            bestIdx = j;
        }
        // Returns at once, even if an earlier pair scored higher; until then best serves as the
        // fallback.
        if (pairAddresses[j] == bindingIP)
            return j;
    }
    // Also covers a list with no pair beyond 0, where bestIdx is still -1 and must not be used as
    // an index.
    if (best <= 0)
        return -1;
    if (pairAddresses[bestIdx].contains(QLatin1String("192.168.")))
        return best > 2 ? bestIdx : -1;
    return bestIdx;
}
