// Fixtures of the room media's end-to-end tests: the reference library's journal of one run of
// the application (start-up to shut-down), the calls as it writes them, the tiles' looks, and the
// emulated room A whose control ports sit on another address than its announcements, so that the
// display locations derived from the RESOURCE and from the LOCATION host differ.
#pragma once

#include "ControlE2e.h"

#include <QDir>

namespace e2e {

// Room A: announced from 192.168.50.10 (LOCATION), controlled on 192.168.50.11 (RESOURCE).
inline QStringList MediaRooms() {
    return TwoRooms({"--resource", "192.168.50.11:7000"});
}

// Room A's streams as the tests announce them in its USB1 field.
inline const QString kCamera = QStringLiteral("rtsp://192.168.50.10:8554/cam");
inline const QString kMicrophone = QStringLiteral("rtsp://192.168.50.10:8554/mic");
// Room A's LOGIN answer showing HDMI input 1, and the display location derived from it (on the
// RESOURCE host).
inline const QString kHdmiReply = QStringLiteral("3399(LOGIN) SCREEN_MODE=0&DISPLAYING=HDMIIN1");
inline const QString kHdmiAt = QStringLiteral("rtsp://192.168.50.11:58554/stream");

// --- The journal's lines --------------------------------------------------------------------------

inline QString Quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
inline QString VCamOn(const QString& location, int w, int h, int f) {
    return QStringLiteral("gstzeq_vCamOn(%1, 0, %2, %3, %4, 1)").arg(Quoted(location)).arg(w).arg(h).arg(f);
}
inline QString MicOn(const QString& location) {
    return QStringLiteral("gstzeq_micOn(%1)").arg(Quoted(location));
}
inline QString SpeakerOn(const QString& host, int port) {
    return QStringLiteral("gstzeq_speakerOn(%1, %2)").arg(Quoted(host)).arg(port);
}
inline QString DisplayOn(const QString& location) {
    return QStringLiteral("gstzeq_displayOn(%1, 1, 1920, 1080, 30, 1)").arg(Quoted(location));
}
inline QString StartExt(int index, int w, int h) {
    return QStringLiteral("virtualcam_output_start_ext(%1, %2, %3)").arg(index).arg(w).arg(h);
}
inline const QString kTimestampRead = QStringLiteral("gstzeq_vcamtimestamp()");
// The output poll's read, and the read after each switch and each second that looks for a
// problem of the library to log.
inline const QString kStatusRead = QStringLiteral("gstzeq_errcode()");

// Below 14: every path off, camera first, as a logout or a close does it.
inline const QStringList kAllOff{"gstzeq_speakerOff()", "gstzeq_micOff()",
                                 "gstzeq_vCamOff()",    "virtualcam_output_stop(0)",
                                 "gstzeq_displayOff()", "virtualcam_output_stop(1)"};

// `lines` without those equal to `dropped`.
inline QStringList Without(const QStringList& lines, const QString& dropped) {
    QStringList kept;
    for (const QString& line : lines) {
        if (line != dropped)
            kept << line;
    }
    return kept;
}

// The reference library's journal of one run of the application. Once the run is over it is kept
// in the collection of the media tests' journals, named after the test, for the check that every
// entry point is reached.
class MediaJournal {
public:
    // From now on the library journals into a new file in `dir`.
    void begin(const QString& dir) {
        m_path = dir + QStringLiteral("/journal.txt");
        QFile::remove(m_path);
        qputenv("TARNIC_JOURNAL", QFile::encodeName(m_path));
    }
    QStringList lines() const { return testsupport::FileLines(m_path); }
    int size() const { return int(lines().size()); }
    QStringList since(int mark) const { return lines().mid(mark); }

    void keep() const {
        if (m_path.isEmpty() || !QFile::exists(m_path))
            return;
        QDir().mkpath(QStringLiteral(ZEQ_MEDIA_JOURNALS));
        QString name = QCoreApplication::applicationName() + QLatin1Char('.') +
                       QString::fromLatin1(QTest::currentTestFunction());
        if (const char* tag = QTest::currentDataTag())
            name += QLatin1Char('.') + QString::fromLatin1(tag);
        static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]+"));
        name.replace(unsafe, QStringLiteral("_"));
        const QString target = QStringLiteral(ZEQ_MEDIA_JOURNALS "/") + name + QStringLiteral(".journal");
        QFile::remove(target);
        QFile::copy(m_path, target);
    }

private:
    QString m_path;
};

// --- The main window ------------------------------------------------------------------------------

inline bool TileOn(const TRectangle* tile) {
    return tile->fill() == 0xFF272A43 && tile->opacity() == 1.0;
}
inline bool TileOff(const TRectangle* tile) {
    return tile->fill() == 0xFF000000 && qFuzzyCompare(tile->opacity(), 0.3);
}

// Logs in to a room that asks for no pin code; done when the main window shows its name, which
// the LOGIN reply's handling does after the camera and display switches.
inline bool ConnectTo(const QString& room, const QString& alias) {
    MainForm->Login(Find(room));
    return QTest::qWaitFor([&] { return MainForm->RoomEdit->text() == alias; }, 10000);
}

// The user's disconnect with the question answered Yes.
inline void Disconnect() {
    MainForm->DisconnectLabel->Tag = 1;
    MainForm->Disconnect();
    MainForm->DisconnectYesLabelClick();
}

} // namespace e2e
