#include "rules/LanguageDefaults.h"

QString EnglishDefaultText(int32_t id) {
    // The same wording as the English language file.
    switch (id) {
    case 4:
        return QStringLiteral("Cancel");
    case 1031:
        return QStringLiteral("New Version: ");
    case 1042:
        return QStringLiteral("Checking for a new version...");
    case 1057:
        return QStringLiteral("Yes");
    case 1058:
        return QStringLiteral("No");
    case 4001:
        return QStringLiteral("Do you really want to disconnect from \\\"%s\\\"?");
    case 4003:
        return QStringLiteral("You are connected to \\\"%s\\\". Do you want to switch to \\\"%s\\\"?");
    case 4004:
        return QStringLiteral("New version %s is available.");
    case 4005:
        return QStringLiteral("No New Version Found");
    case 4007:
        return QStringLiteral("Wi-Fi is not connected. Would you like to turn on Wi-Fi to join the room?");
    case 4008:
        return QStringLiteral("The room \\\"%s\\\" was not found.");
    case 4009:
        return QStringLiteral("The connection to \\\"%s\\\" was lost.");
    case 4010:
        return QStringLiteral("Could not join the Wi-Fi network \\\"%s\\\".");
    case 4011:
        return QStringLiteral("Wi-Fi could not be turned on, or the Wi-Fi network was not found.");
    case 4012:
        return QStringLiteral("Do you want to quit Lumiroom RQ Assist?");
    case 5011:
        return QStringLiteral("Not connected");
    case 5014:
        return QStringLiteral("Confirm");
    default:
        return QString();
    }
}
