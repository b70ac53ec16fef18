// The emulator's command line: global settings and one configuration per emulated room.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct RoomConfig {
    QString bindAddress = QStringLiteral("127.0.0.1");
    QString locationHost; // empty: the bind address
    quint16 locationPort = 1900;
    QString resourceHost; // empty: the bind address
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
};

struct EmulatorOptions {
    QList<RoomConfig> rooms;
    bool quiet = false;
    bool help = false;
    QString error; // non-empty: the command line was not understood
};

EmulatorOptions ParseEmulatorOptions(const QStringList& arguments);
QString EmulatorHelpText();
