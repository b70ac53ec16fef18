// zeq-update-service: the command line of the local update service.
#include "UpdateService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// The --help text, shown together with the option list that the parser builds. It is read as
// Latin-1, so characters outside that set would come out wrong. It repeats paths, header names and
// the settings location by hand, so a change to any of these has to be made here too.
const char kDescription[] =
    "A local stand-in for the update service of Lumiroom RQ Assist, for tests and for people.\n"
    "\n"
    "Listens with HTTPS on 127.0.0.1 only. It takes the update check\n"
    "  POST /api/external/v1/appversion/latest-version\n"
    "checks its headers Client-No (2), Signature-Time (the service's local time taken as UTC,\n"
    "minus the time offset, within --max-skew seconds), Signature (Base64 of the HMAC-SHA1 of the\n"
    "time keyed with the API key), Content-Type and Accept (application/json) and the body's\n"
    "packageName, answers 401 to a wrong or stale signature, and otherwise answers as --answer says.\n"
    "It serves the offered package at the link's path for HEAD and GET (any query is ignored).\n"
    "\n"
    "The API key, time offset and package identifier come from an installation settings file\n"
    "(--settings; by default the built application's ../Resources/installation.conf beside this\n"
    "program) and may be overridden one by one. Make a certificate with\n"
    "updateservice/make-test-certificate DIR and point the application's UpdateCaFile at DIR/ca.pem.\n"
    "\n"
    "Every request is printed: its request line, its header lines and its body (bytes that are not\n"
    "printable ASCII escaped), then what the service did with it.";

// The few keys of an installation settings file that sign a check.
void readSettings(const QString& path, ServiceOptions& options) {
    QFile file(path);
    // A file that can't be opened leaves the options untouched and says nothing. This lets the
    // program run without an installation when --api-key is given; otherwise main() stops at its
    // check for an empty key.
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return of a file with CRLF line ends. A byte order mark
        // is not white space, so it is removed separately; left in place it would become part of
        // the key and no comparison below would match.
        line = line.trimmed();
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without '=' gives -1 and one with nothing before it gives 0; both are skipped, as
        // are lines starting with '#'.
        if (line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Only the first '=' separates, so a value may contain more of them. "UpdateTimeOffset =
        // 60" has eq at 17, which gives the key "UpdateTimeOffset" and the value "60" after
        // trimming.
        const QString value = line.mid(eq + 1).trimmed();
        // Unknown keys are ignored, and when a key appears twice the later line wins.
        if (key == QLatin1String("UpdateApiKey"))
            options.apiKey = value;
        else if (key == QLatin1String("UpdateTimeOffset"))
            options.timeOffset = value.toLongLong();
        else if (key == QLatin1String("UpdatePackageName"))
            options.packageName = value;
    }
}

// The result is empty both for an empty file and for a failed open, so callers must look at *error
// to tell them apart. Success does not clear *error, so the string has to be empty before the
// call.
QByteArray readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    return file.readAll();
}

// A package that is the same on every run: bytes a test can compare.
QByteArray generatedPackage(qsizetype size) {
    // The bytes start out undefined, which is fine only because the loop below writes every one of
    // them.
    QByteArray bytes(size, Qt::Uninitialized);
    // The state of a 32-bit xorshift generator. It must start nonzero: zero would stay zero
    // through all three steps and fill the package with null bytes. Changing the seed or the
    // shifts changes the package that tests compare against.
    quint32 x = 0x2545F491;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xFF);
    }
    return bytes;
}

// Reports a start-up error and hands main() its exit status, as in `return fail(...)`. Messages go
// to standard error, so standard output keeps only what the service itself reports.
int fail(const QString& message) {
    std::fprintf(stderr, "zeq-update-service: %s\n", qPrintable(message));
    return 2;
}
} // namespace

// Gathers the options in three layers, with built-in defaults first, then the settings file, then
// the command line, and checks them before anything listens. Bad input found on the way returns
// through fail() with status 2. Once the service listens, the event loop does the rest.
int main(int argc, char** argv) {
    // The application object has to exist before parser.process(app) and before
    // applicationDirPath() is asked for the default settings path.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zeq-update-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    const QCommandLineOption port({"p", "port"}, "Port on 127.0.0.1 (0: any free port). Default 8443.",
                                  "port", "8443");
    const QCommandLineOption cert("cert", "Server certificate (PEM), with its chain.", "file");
    const QCommandLineOption key("key", "The certificate's private key (PEM, not encrypted).", "file");
    const QCommandLineOption settings("settings",
                                      "Installation settings file to take the API key, time offset and "
                                      "package identifier from.",
                                      "file");
    const QCommandLineOption apiKey("api-key", "The API key (overrides the settings file).", "key");
    const QCommandLineOption timeOffset(
        "time-offset", "The time offset in seconds (overrides the settings file).", "seconds");
    const QCommandLineOption package("package", "The package identifier (overrides the settings file).",
                                     "name");
    const QCommandLineOption maxSkew(
        "max-skew", "Seconds a signature time may differ from the service's. Default 300.", "seconds", "300");
    const QCommandLineOption answer(
        "answer",
        "The latest-version answer: new (a newer version; default), none (result_code "
        "other than 200), error500 (status 500), not-json (status 200, an HTML page), "
        "no-version-code (data without versionCode).",
        "kind", "new");
    const QCommandLineOption answerFile("answer-file", "Answer the check with these bytes, as they are.",
                                        "file");
    const QCommandLineOption answerStatus("answer-status", "Status of the --answer-file answer. Default 200.",
                                          "code", "200");
    const QCommandLineOption versionName("version-name", "Offered version name. Default 1.1.0.", "name",
                                         "1.1.0");
    const QCommandLineOption versionCode("version-code", "Offered version code. Default 101000000.", "code",
                                         "101000000");
    const QCommandLineOption link(
        "link",
        "Offered download link. Default /download/LumiroomRQAssist-<version name>.pkg. "
        "The package is served at its path.",
        "link");
    const QCommandLineOption packageFile("package-file",
                                         "Serve this file as the package (default: 2 MiB of fixed "
                                         "generated bytes).",
                                         "file");
    const QCommandLineOption noLength("no-length", "Send the download chunked, without Content-Length.");
    const QCommandLineOption slow("slow", "Pause this many milliseconds between parts of the download.", "ms",
                                  "0");
    const QCommandLineOption part("part", "Bytes per part of the download. Default 16384.", "bytes", "16384");
    const QCommandLineOption breakAt(
        "break-at", "Close the download's connection after this percentage of the body.", "percent");
    const QCommandLineOption pauseAt("pause-at",
                                     "Stop sending the download after this percentage of the body "
                                     "until a line arrives on standard input.",
                                     "percent");
    const QCommandLineOption downloadStatus("download-status",
                                            "Status of the download's answers. Default 200.", "code", "200");
    const QCommandLineOption extraBytes(
        "extra-bytes", "Send this many bytes after the package, beyond its announced length.", "bytes", "0");
    const QCommandLineOption redirectCheck(
        "redirect-check",
        "Answer the check with a redirect to this location; checks are also answered at any path "
        "ending with the check's own.",
        "location");
    const QCommandLineOption redirectDownload(
        "redirect-download", "Answer the package's HEAD and GET with a redirect to this location.",
        "location");
    const QCommandLineOption redirectStatus("redirect-status", "Status of the redirects. Default 302.",
                                            "code", "302");
    const QCommandLineOption hang("hang", "Accept connections and read requests, but never answer.");
    const QCommandLineOption record("record", "Write every request's bytes to DIR/request-<n>.bin.", "dir");
    // An option missing from this list is rejected as unknown by process(), even though its object
    // exists above, so a new option needs an entry here as well.
    parser.addOptions({port,          cert,        key,         settings,      apiKey,
                       timeOffset,    package,     maxSkew,     answer,        answerFile,
                       answerStatus,  versionName, versionCode, link,          packageFile,
                       noLength,      slow,        part,        breakAt,       downloadStatus,
                       hang,          record,      extraBytes,  redirectCheck, redirectDownload,
                       redirectStatus, pauseAt});
    // Ends the program itself for --help and for unknown options or missing values, so the code
    // below sees only a command line that parsed.
    parser.process(app);

    ServiceOptions options;
    options.port = quint16(parser.value(port).toUInt());
    const QString settingsPath =
        parser.isSet(settings)
            ? parser.value(settings)
            : QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/installation.conf");
    // The file must be read before the three overrides below; read later, it would replace what
    // the command line gave. With a key in both places, --api-key wins, while the offset and
    // package name still come from the file.
    readSettings(settingsPath, options);
    if (parser.isSet(apiKey))
        options.apiKey = parser.value(apiKey);
    if (parser.isSet(timeOffset))
        options.timeOffset = parser.value(timeOffset).toLongLong();
    if (parser.isSet(package))
        options.packageName = parser.value(package);
    // Tested only after both sources had their chance. The time offset and package name are not
    // required here and keep their defaults of 0 and empty.
    if (options.apiKey.isEmpty())
        return fail(QStringLiteral("no API key: give --settings or --api-key"));
    options.maxSkew = parser.value(maxSkew).toLongLong();

    const QStringList answers{"new", "none", "error500", "not-json", "no-version-code"};
    options.answer = parser.value(answer);
    // The kind travels on as plain text, so a misspelt one is caught here, before the service
    // starts. The check applies even when --answer-file is given.
    if (!answers.contains(options.answer))
        return fail(QStringLiteral("--answer takes one of ") + answers.join(QStringLiteral(", ")));
    QString error;
    if (parser.isSet(answerFile)) {
        options.answerBody = readFile(parser.value(answerFile), &error);
        // The error text decides, not the size of the body: an empty file is a valid answer. For
        // the same reason answerFromFile records the choice separately instead of being inferred
        // from answerBody.
        if (!error.isEmpty())
            return fail(error);
        options.answerFromFile = true;
    }
    options.answerStatus = parser.value(answerStatus).toInt();
    options.versionName = parser.value(versionName);
    options.versionCode = parser.value(versionCode);
    options.link = parser.value(link);
    if (parser.isSet(packageFile)) {
        options.package = readFile(parser.value(packageFile), &error);
        if (!error.isEmpty())
            return fail(error);
    } else {
        // 2 * 1024 * 1024 is 2097152 bytes, the size that the start-up line prints when no
        // --package-file is given.
        options.package = generatedPackage(2 * 1024 * 1024);
    }
    options.noLength = parser.isSet(noLength);
    options.slowMs = parser.value(slow).toInt();
    // Keeps a part at one byte or more, since parts of zero bytes would make no progress through
    // the package. Text that is not a number reads as 0 and so becomes 1.
    options.partBytes = qMax(1, parser.value(part).toInt());
    // -1 means the option is off, so a given value is held at 0 or above to stay distinct from it.
    // The upper limit is 99 because a break after 100 percent would leave the body complete: 150
    // becomes 99, and -5 becomes 0.
    options.breakAtPercent = parser.isSet(breakAt) ? qBound(0, parser.value(breakAt).toInt(), 99) : -1;
    // Unlike the break, a pause may come at 100 percent, after the whole body.
    options.pauseAtPercent = parser.isSet(pauseAt) ? qBound(0, parser.value(pauseAt).toInt(), 100) : -1;
    options.downloadStatus = parser.value(downloadStatus).toInt();
    options.extraBytes = qMax<qint64>(0, parser.value(extraBytes).toLongLong());
    options.redirectCheck = parser.value(redirectCheck);
    options.redirectDownload = parser.value(redirectDownload);
    options.redirectStatus = parser.value(redirectStatus).toInt();
    options.hang = parser.isSet(hang);
    options.recordDir = parser.value(record);

    if (!parser.isSet(cert) || !parser.isSet(key))
        return fail(
            QStringLiteral("--cert and --key are needed (updateservice/make-test-certificate makes them)"));
    // Reads every certificate in the file in its order. The server's own certificate has to come
    // first, followed by its issuers, because the list is used below as the chain to present.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(parser.value(cert), QSsl::Pem);
    if (chain.isEmpty())
        return fail(QStringLiteral("no certificate in ") + parser.value(cert));
    // `error` can be reused because each earlier failure has already returned, so it is still
    // empty here.
    const QByteArray keyBytes = readFile(parser.value(key), &error);
    if (!error.isEmpty())
        return fail(error);
    // QSslKey has to be told the algorithm and is null when the data does not fit it, so EC is
    // tried first and RSA second. No passphrase is passed, so an encrypted key ends in the error
    // below.
    QSslKey privateKey(keyBytes, QSsl::Ec, QSsl::Pem);
    if (privateKey.isNull())
        privateKey = QSslKey(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (privateKey.isNull())
        return fail(QStringLiteral("no EC or RSA private key in ") + parser.value(key));
    options.tls = QSslConfiguration::defaultConfiguration();
    options.tls.setLocalCertificateChain(chain);
    options.tls.setPrivateKey(privateKey);
    // Clients are not asked for a certificate of their own; they identify themselves through the
    // signed headers.
    options.tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    options.tls.setProtocol(QSsl::SecureProtocols);

    QTextStream out(stdout);
    // The service keeps a reference to `out`, so the stream must outlive it. Declaring the stream
    // first ensures that, as locals are destroyed in reverse order.
    UpdateService service(options, out);
    if (!service.Listen(&error))
        return fail(QStringLiteral("cannot listen: ") + error);
    // Printed only after Listen() has succeeded, with the port really in use. With --port 0 this
    // line is how a caller learns which port was picked.
    out << "listening https://127.0.0.1:" << service.Port() << '\n';
    out << "offering version " << options.versionName << ", link " << service.OfferedLink() << ", package "
        << options.package.size() << " bytes" << '\n';
    // Without the flush these lines could sit in the buffer while the event loop runs, and a test
    // waiting for them on a pipe would hang.
    out.flush();
    if (options.pauseAtPercent >= 0) {
        // Each line on standard input resumes the paused downloads; its end stops the watching.
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        // Standard input is watched only when a pause was asked for; otherwise it is left alone.
        // Passing &service as context drops the connection when the service is destroyed, so the
        // captured reference is not used after that.
        QObject::connect(input, &QSocketNotifier::activated, &service, [input, &service] {
            char buffer[256];
            // One read takes up to 256 bytes and may hold several lines, which still cause a
            // single Resume(). Bytes without a line end do nothing. At end of input the descriptor
            // stays readable, so the notifier must be disabled or it would fire without pause.
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                input->setEnabled(false);
            else if (std::memchr(buffer, '\n', size_t(n)))
                service.Resume();
        });
    }
    return app.exec();
}
