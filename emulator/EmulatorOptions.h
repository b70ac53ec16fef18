// The emulator's command line: global settings and one configuration per emulated room.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

inline const QString DefaultLoginReply = QStringLiteral("3399(LOGIN) SCREEN_MODE=0&DISPLAYING=HDMIIN1");

struct RoomConfig {
    QString bindAddress = QStringLiteral("127.0.0.1");
    QString locationHost; // empty: the bind address
    quint16 locationPort = 1900;
    QString resourceHost;        // empty: the bind address, unless resourceNoHost
    bool resourceNoHost = false; // RESOURCE names a port only: no control ports are bound
    quint16 resourcePort = 7000;
    QString alias; // empty: "Room <n>"
    QString mac;   // empty: 02:00:00:00:00:<n>
    int deviceType = 14;
    bool usb1Given = false;
    QString usb1; // unless given: a camera, microphone and speaker on the bind address
    QString usb2;
    QString usb3;
    QStringList extraHeaders;
    int announceIntervalMs = 3000;
    bool answerSearches = true;
    bool anyScope = false; // answer multicast searches from every sender, not only from the room's /24

    // The control protocol, on ports 7005 and 7000 of the RESOURCE host.
    QString pin;                                      // empty: no pin code asked; else the one accepted
    bool checkAnswer = true;                          // answer the pin-code check
    QString verifyAnswer = QStringLiteral("auto");    // auto (1 for the pin, else 0), none, or a value
    QString loginReply = DefaultLoginReply;           // the LOGIN reply; none: no reply
    bool keepAliveAnswer = true;                      // answer ZEQ_KEEPALIVE
    QString logoutStatus = QStringLiteral("SUCCESS"); // the LOGOUT answer's status; none: no answer
};

// Sets one control setting (pin, check-answer, verify-answer, login-reply, keepalive-answer,
// logout-status) from its option or command text; false with `error` when it is not understood.
bool SetControlSetting(RoomConfig& config, const QString& name, const QString& value, QString& error);

struct EmulatorOptions {
    QList<RoomConfig> rooms;
    bool quiet = false;
    bool help = false;
    QString error; // non-empty: the command line was not understood
};

EmulatorOptions ParseEmulatorOptions(const QStringList& arguments);
QString EmulatorHelpText();
