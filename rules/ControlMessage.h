// The room control protocol on the wire: the requests the application sends, how a reply datagram
// becomes text, which reply it is and the value it carries, the senders a reply is accepted from,
// the socket pair a login goes through, and the display mode a login reply reports. No sockets,
// locks or windows: the main window feeds these and acts on their answers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The receiver takes LOGIN and keep-alive traffic on the port of the application's control sockets,
// and the pin-code requests and LOGOUT on a port of their own.
constexpr quint16 LoginPort = 7000;
constexpr quint16 CommandPort = 7005;

// --- Requests: plain ASCII, one per datagram, no terminator ---------------------------------------

QByteArray BuildPCodeCheck();                         // "ZEQ_CMD=PCODE_CHECK", 19 bytes
QByteArray BuildPCodeVerify(const QByteArray& pcode); // "ZEQ_CMD=PCODE_VERIFY&PCODE=" + the digits
QByteArray BuildLoginRequest();                       // "ZEQ_CMD=LOGIN" and NULs up to 256 bytes
QByteArray BuildKeepAlive();                          // "ZEQ_CMD=ZEQ_KEEPALIVE", 21 bytes
QByteArray BuildKeepAliveAnswer();                    // "ZEQ_CMD=KEEPALIVE", 17 bytes
QByteArray BuildLogout();                             // "ZEQ_CMD=LOGOUT", 14 bytes

// The LOGIN request is the only one of fixed size; receivers read it into a 256-byte buffer.
constexpr int LoginRequestSize = 256;

// --- Replies ----------------------------------------------------------------------------------------

// The datagram's bytes as ASCII (a byte above 127 becomes "?"), every character at or below the
// space, NUL included, removed at both ends.
QString DecodeControlReply(const QByteArray& datagram);

// Which reply a text is. The markers are sought anywhere in the text in this order, and the first
// one found decides, so a text holding two markers is what the earlier one says.
enum class ControlReplyKind {
    Login,         // "3399(LOGIN)"
    StatusChange,  // "3399(status_change)"
    KeepAlive,     // "3399(KEEPALIVE)", the receiver's own keep-alive
    PCodeCheck,    // "3399(PCODE) Ans PCODE_CHECK="
    PCodeVerify,   // "3399(PCODE) Ans PCODE_VERIFY="
    Logout,        // "3399(LOGOUT) Ans STATUS="
    WhatRUTalking, // "3399 Ans what r u talking", the answer to our keep-alive
    Unknown,
};
ControlReplyKind ClassifyControlReply(const QString& msg);

inline const QString LoginMarker = QStringLiteral("3399(LOGIN)");

// The text after the first "=" of a reply, trimmed as DecodeControlReply trims; empty without "=".
QString ControlReplyValue(const QString& msg);

// The host part of a "host:port" text: before the first ":", all of it without one.
QString ControlHostOf(const QString& hostAndPort);

// Whether a control host is an IPv4 address in dotted form ("a.b.c.d", each 0 to 255 without
// leading zeros), the form receivers announce. Anything else would have to be looked up by name.
bool IsControlAddress(const QString& host);

// Replies count only from the receiver being contacted: the host of its RESOURCE (where the
// requests go) or of its LOCATION (its announced address). Empty hosts accept nothing.
bool IsAcceptedSender(const QString& sender, const QString& resource, const QString& location);

// --- The socket pair of a login ---------------------------------------------------------------------

// pairAddresses[j] is the local address of pair j; pair 0, the wildcard listener, is never chosen.
// The pair on which the receiver's announcement arrived (bindingIP) wins; else the pair sharing the
// most leading octets with the control host (the lower index on a tie), at least one, and at least
// three when that pair's own address holds "192.168." anywhere: in a 192.168.x.y network two equal
// octets say nothing about being on the same network. -1 when no pair qualifies.
int ChooseLoginPair(const QStringList& pairAddresses, const QString& bindingIP, const QString& controlHost);
