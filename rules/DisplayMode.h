// The room display's mode as the receiver reports it in its LOGIN and status-change replies, and
// the RTSP location of the display stream that follows from it.
#pragma once

#include <QString>

struct DisplayModeParts {
    bool found = false; // "SCREEN_MODE=" and, after it, "DISPLAYING=" were present
    QString mode;       // the first character after the first "SCREEN_MODE=" (may be empty)
    QString displaying; // after the first "DISPLAYING=" that follows it, up to the next "&"
    QString rest;       // from the tenth character after that "&" (a nine-character key skipped)
};

// Reads the three parts of a reply text. Without "SCREEN_MODE=" nothing is found; without a
// "DISPLAYING=" after it only the mode is read.
DisplayModeParts ReadDisplayMode(const QString& replyText);

// The display stream's location for a reply text, or an empty text when none of the rules covers
// the reported mode. `resource` and `location` are the connected receiver's RESOURCE and
// LOCATION ("host:port"); only their host parts are used.
QString DisplayLocation(const QString& replyText, const QString& resource, const QString& location);
