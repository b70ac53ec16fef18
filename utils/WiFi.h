// Wi-Fi control through the system's network tool: finding the Wi-Fi and wired devices, power,
// the current network and joining one.
#pragma once

#include <QString>

extern QString WiFiDev; // the Wi-Fi device (such as en0), empty when there is none
extern QString LANDev;  // the wired device whose port description holds "LAN", or empty

QString GetWiFiInterface(QString& lanDev);
QString GetActiveWiFi(bool& hasWiFi, QString& activeLanDev);
bool WiFiPowerOn();
int CheckAvailableWiFiSSID(const QString& ssid);
bool WiFiConnectToSSID(const QString& ssid, const QString& key);

#include <functional>

// The Wi-Fi functions' one-second waits go through here; tests record them instead of sleeping.
// An empty function restores the real wait.
void SetWiFiWaitFunction(std::function<void(int ms)> wait);
