// HttpPost against the local update service: the exact request bytes, replies of every kind, the
// header lines, the service's signature check, the failures that give no reply, and the log.
#include "UpdateServiceFixture.h"

#include "rules/UpdateCheck.h"
#include "support/TestSupport.h"
#include "utils/HttpPost.h"
#include "utils/Log.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

using namespace updatetest;

namespace {
// The checks build their addresses from this constant, while exactRequestBytes spells the path
// out, so a change to LatestVersionPath fails there.
const QString kPath = QString::fromLatin1(update::LatestVersionPath);

// The request's header lines in their order, without the request line.
QList<QByteArray> headerLines(const QByteArray& request) {
    // The first empty line ends the headers. A later one would belong to the body, so searching
    // from the front is what separates the two.
    const qsizetype end = request.indexOf("\r\n\r\n");
    QList<QByteArray> lines = request.left(end).split('\n');
    lines.removeFirst();
    // Splitting at LF leaves a CR on each line, which the trim takes off. It also takes the blank
    // after a header with no value, which is why such a header is compared as "X-B:" without a
    // trailing space.
    for (QByteArray& l : lines)
        l = l.trimmed();
    return lines;
}

QByteArray bodyOf(const QByteArray& request) {
    // The 4 skips the CR LF CR LF itself, so the body starts at its first byte and keeps its own
    // final line feed.
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

// A signed check's header lines for the time `delta` seconds from now, as the About window makes
// them.
QStringList signedLines(qint64 delta = 0, const QString& key = kApiKey) {
    // The shift is applied before signing, so with a delta of -400 the signature still matches the
    // time sent with it. A rejection then concerns the time's age and not the signature.
    const QString time =
        QString::number(update::SignatureTime(QDateTime::currentDateTime(), kTimeOffset) + delta);
    // The same text goes into the header and into the signature; formatting the time twice could
    // let the two differ.
    return update::HeaderLines(time, update::Signature(time, key));
}
} // namespace

// Each test starts a service of its own, points the installation settings at its origin and then
// calls HttpPost. Only the temporary folder and the certificates are shared between tests.
class TestHttpPost : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Filled once by initTestCase with files below m_dir, so they last as long as that folder
    // does.
    Certificates m_certs;

    QString recordDir() const { return m_dir.filePath("requests"); }

private slots:
    // Qt Test runs this once before the tests and runs none of them if a check here fails, so the
    // tests may take the certificates for granted.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(MakeCertificates(m_dir.filePath("certs"), &m_certs),
                 "openssl could not make the certificates");
    }
    // Runs before each data row as well as each plain test. Emptying the data folder here is what
    // lets tests compare LogTexts() with an exact list.
    void init() {
        QDir(m_dir.filePath("data")).removeRecursively();
        testsupport::UseDataFolder(m_dir.filePath("data"));
    }

    // Headers in the caller's order after the content type, the accepted encoding after them, the
    // body byte for byte; the service accepts the signature.
    void exactRequestBytes() {
        Service service(m_certs, {}, recordDir());
        QVERIFY(service.started());
        SetInstallation(Settings(m_certs, service.origin()));
        const QStringList lines = signedLines();
        const QString body = update::RequestBody(kPackage);
        // Starting at -1 shows that the 200 was put there by HttpPost and was not a value left
        // over.
        int code = -1;
        QString status;
        const QString result = HttpPost(service.origin() + kPath, body, lines, code, status);
        QCOMPARE(code, 200);
        QCOMPARE(status, QStringLiteral("OK"));
        QVERIFY(result.startsWith("{\"result_code\":\"200\""));
        // The service's output can arrive after its reply, so the verdict is waited for rather
        // than read once.
        QVERIFY2(service.waitFor("  accepted", 2000), qPrintable(service.output()));

        const QByteArray request = service.request(1);
        QVERIFY(request.startsWith("POST /api/external/v1/appversion/latest-version HTTP/1.1\r\n"));
        const QList<QByteArray> headers = headerLines(request);
        // Each caller's line becomes a header at its first "=": "Client-No=2" turns into
        // "Client-No: 2". The Base64 padding at the end of the signature holds another "=", which
        // stays in the value.
        QList<QByteArray> expected;
        for (const QString& l : lines)
            expected << l.section('=', 0, 0).toUtf8() + ": " + l.section('=', 1).toUtf8();
        expected << "Accept-Encoding: UTF-8";
        // The positions must rise strictly. Beginning at -1 lets a header at index 0 pass, while a
        // missing header gives -1, which is not greater than any earlier position, and fails.
        qsizetype last = -1;
        for (const QByteArray& e : expected) {
            const qsizetype at = headers.indexOf(e);
            QVERIFY2(at > last, e.constData());
            last = at;
        }
        // A search for one expected line would not notice a second Content-Type, so they are
        // counted: the caller's line must stand in place of the default and not beside it.
        QCOMPARE(std::count_if(headers.begin(), headers.end(),
                               [](const QByteArray& h) { return h.toLower().startsWith("content-type:"); }),
                 1);
        // The length counts UTF-8 bytes, not the characters of the QString.
        QVERIFY(headers.contains("Content-Length: " + QByteArray::number(body.toUtf8().size())));
        QCOMPARE(bodyOf(request), QByteArray("{\"packageName\": \"com.halvex.lumiroom.test\","
                                             "\"versionCode\" : 104000000}\n"));
    }

    // Status and reason phrase as they came, the body decoded and trimmed; no status is an error.
    void replies_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("answer"); // empty: none from a file
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("result");
        QTest::newRow("line breaks around JSON")
            << QStringList() << QByteArray("\r\n\n \t{\"a\":1}\n\t\r\n") << kPath << 200 << "OK"
            << "{\"a\":1}";
        // The length of 10 is given because the text ends in a NUL, which a C string would lose.
        // Trimming white space alone would leave \x01 and \x1f in place, so this row needs control
        // characters removed too.
        QTest::newRow("control characters at the ends")
            << QStringList() << QByteArray("\x01\x1f{\"a\":1}\x00", 10) << kPath << 200 << "OK"
            << "{\"a\":1}";
        // \xc3 announces a two-byte character, but \x28 is a plain "(". The broken byte becomes
        // U+FFFD and the bracket survives.
        QTest::newRow("invalid UTF-8") << QStringList() << QByteArray("{\"v\":\"\xc3\x28\"}") << kPath << 200
                                       << "OK" << QString("{\"v\":\"\uFFFD(\"}");
        // An error status still hands its body back to the caller; it does not throw.
        QTest::newRow("status 500") << QStringList{"--answer", "error500"} << QByteArray() << kPath << 500
                                    << "Internal Server Error"
                                    << "{\"result_code\":\"500\",\"message\":\"internal error\"}";
        QTest::newRow("status 404") << QStringList() << QByteArray() << "/no/such/path" << 404 << "Not Found"
                                    << "not found";
    }
    void replies() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, answer);
        QFETCH(QString, path);
        QFETCH(int, code);
        QFETCH(QString, status);
        QFETCH(QString, result);
        // The file is closed and flushed when f leaves this block, before the service that serves
        // it is started.
        if (!answer.isEmpty()) {
            QFile f(m_dir.filePath("answer"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(answer);
            options << "--answer-file" << f.fileName();
        }
        Service service(m_certs, options, recordDir());
        QVERIFY(service.started());
        SetInstallation(Settings(m_certs, service.origin()));
        int gotCode = -1;
        QString gotStatus;
        // The call fills gotCode and gotStatus while the comparison is evaluated, so both may be
        // checked only after it.
        QCOMPARE(HttpPost(service.origin() + path, update::RequestBody(kPackage), signedLines(), gotCode,
                          gotStatus),
                 result);
        QCOMPARE(gotCode, code);
        QCOMPARE(gotStatus, status);
    }

    // Name before the first "=", value all after it; lines without a name send nothing.
    void headerLineForms_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<QByteArray>>("sent");
        // Names are compared in lower case because HTTP header names do not depend on case.
        QTest::addColumn<QList<QByteArray>>("absent"); // names, lower case
        QTest::newRow("second = stays in the value")
            << QStringList{"Client-No=2", "X-Note=a=b"} << QList<QByteArray>{"Client-No: 2", "X-Note: a=b"}
            << QList<QByteArray>{};
        QTest::newRow("line without =") << QStringList{"NoEquals", "X-A=1"} << QList<QByteArray>{"X-A: 1"}
                                        << QList<QByteArray>{"noequals"};
        // The empty entry under absent catches a header line that begins with its colon, which is
        // what "=v" would turn into if it were sent. "X-B=" has a name and so goes out with an
        // empty value.
        QTest::newRow("empty name") << QStringList{"=v", "X-B="} << QList<QByteArray>{"X-B:"}
                                    << QList<QByteArray>{""};
        QTest::newRow("caller's content type")
            << QStringList{"Content-Type=text/plain"} << QList<QByteArray>{"Content-Type: text/plain"}
            << QList<QByteArray>{};
        // Shows what HttpPost adds by itself: a content type and the accepted encoding, but none
        // of the signed check's other headers.
        QTest::newRow("no lines") << QStringList()
                                  << QList<QByteArray>{"Content-Type: application/json",
                                                       "Accept-Encoding: UTF-8"}
                                  << QList<QByteArray>{"client-no", "signature", "signature-time", "accept"};
    }
    void headerLineForms() {
        QFETCH(QStringList, lines);
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QList<QByteArray>, absent);
        Service service(m_certs, {}, recordDir());
        QVERIFY(service.started());
        SetInstallation(Settings(m_certs, service.origin()));
        int code = 0;
        QString status;
        HttpPost(service.origin() + kPath, "{}", lines, code, status);
        QCOMPARE(code, 401); // unsigned
        // The request can be read back although it was answered with 401, so the header forms need
        // no valid signature.
        const QList<QByteArray> headers = headerLines(service.request(1));
        for (const QByteArray& s : sent)
            QVERIFY2(headers.contains(s), s.constData());
        for (const QByteArray& h : headers) {
            const QByteArray name = h.left(h.indexOf(':')).toLower();
            QVERIFY2(!absent.contains(name), h.constData());
        }
        QCOMPARE(std::count_if(headers.begin(), headers.end(),
                               [](const QByteArray& h) { return h.toLower().startsWith("content-type:"); }),
                 1);
    }

    // A line break in a header line would add a header of its own: refused before anything goes.
    void headerLineWithLineBreak() {
        Service service(m_certs, {}, recordDir());
        QVERIFY(service.started());
        SetInstallation(Settings(m_certs, service.origin()));
        int code = 0;
        QString status;
        QVERIFY_THROWS_EXCEPTION(ENetHTTPClientException, HttpPost(service.origin() + kPath, "{}",
                                                                   {"X-A=1\r\nX-Injected: 1"}, code, status));
        // Gives a request that had already left time to arrive; without the pause a count of 0
        // could just mean that it was read too early.
        QTest::qWait(200);
        QCOMPARE(service.requestCount(), 0);
    }

    // The service checks the five headers and the signature as the real one does.
    void serviceChecksSignature_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("package");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("verdict");
        // Signed once, while the table is built, and used by several rows. Its time therefore
        // grows older by however long the rows before it take.
        const QStringList good = signedLines();
        QStringList otherTime = good;
        // Index 2 is the Signature line in the order HeaderLines gives. Only that line is
        // replaced, so the time beside it is not the one that was signed.
        otherTime[2] = signedLines(-1)[2];
        QStringList clientThree = good;
        clientThree[0] = "Client-No=3";
        QStringList noSignature = good;
        noSignature.removeAt(2);
        QStringList wrongAccept = good;
        // Index 4 is the Accept line; the signature does not cover it, so this row can fail on
        // nothing but the header.
        wrongAccept[4] = "Accept=text/html";
        QTest::newRow("signed") << good << kPackage << 200 << "  accepted";
        QTest::newRow("stale") << signedLines(-400) << kPackage << 401 << "  rejected: stale Signature-Time";
        // A time 400 seconds ahead is turned down with the same verdict as one 400 seconds behind,
        // so the limit holds in both directions.
        QTest::newRow("ahead") << signedLines(400) << kPackage << 401 << "  rejected: stale Signature-Time";
        QTest::newRow("wrong key") << signedLines(0, "TESTKEY_abcdefghijklmnopqrstuvwxyz0124") << kPackage
                                   << 401 << "  rejected: wrong Signature";
        QTest::newRow("signature of another time")
            << otherTime << kPackage << 401 << "  rejected: wrong Signature";
        QTest::newRow("client 3") << clientThree << kPackage << 401 << "  rejected: Client-No is not 2";
        QTest::newRow("no signature") << noSignature << kPackage << 401 << "  rejected: no Signature";
        QTest::newRow("accept") << wrongAccept << kPackage << 401 << "  rejected: Accept";
        // The signature covers the time alone and not the body, so these headers are still good
        // and the package name decides.
        QTest::newRow("other package") << good << "com.other" << 401 << "  rejected: unknown packageName";
    }
    void serviceChecksSignature() {
        QFETCH(QStringList, lines);
        QFETCH(QString, package);
        QFETCH(int, code);
        QFETCH(QString, verdict);
        Service service(m_certs, {}, recordDir());
        QVERIFY(service.started());
        SetInstallation(Settings(m_certs, service.origin()));
        int gotCode = 0;
        QString status;
        HttpPost(service.origin() + kPath, update::RequestBody(package), lines, gotCode, status);
        QCOMPARE(gotCode, code);
        // The rejections all share the status 401; only the verdict in the service's output tells
        // which check made them.
        QVERIFY2(service.waitFor(verdict, 2000), qPrintable(service.output()));
    }

    // No reply: the client's error reaches the caller, code and status stay 0 and empty, and only
    // the request line is logged. The wait ends at the time-out.
    void failures_data() {
        QTest::addColumn<QString>("kind");
        // A part of the client's message in lower case, since the message is lowered before the
        // search.
        QTest::addColumn<QString>("error");
        QTest::newRow("connection refused") << "refused"
                                            << "connection refused";
        QTest::newRow("never answers") << "hang"
                                       << "no reply within 2 s";
        QTest::newRow("certificate for another host") << "other host"
                                                      << "host name did not match";
        QTest::newRow("authority not trusted") << "untrusted"
                                               << "ssl handshake failed";
        QTest::newRow("reply of 50 MB") << "large"
                                        << "larger than 65536 bytes";
        QTest::newRow("plain http") << "http"
                                    << "only https addresses are requested";
    }
    void failures() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QStringList options;
        if (kind == "hang")
            options << "--hang";
        // The answer is well-formed JSON padded with 50 blocks of 1 MiB, over 52 million bytes
        // against the limit of 65536, so its size is the only reason to refuse it.
        if (kind == "large") {
            QFile f(m_dir.filePath("large"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(1024 * 1024, ' ');
            f.write("{\"result_code\":\"200\",\"pad\":\"");
            for (int i = 0; i < 50; ++i)
                f.write(block);
            f.write("\"}");
            options << "--answer-file" << f.fileName();
        }
        // Stays null for "refused", where nothing may listen on the port. Code below may use it
        // only for the other kinds.
        std::unique_ptr<Service> service;
        QString origin;
        if (kind == "refused") {
            origin = QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort(m_certs, recordDir()));
        } else {
            service = std::make_unique<Service>(m_certs, options, recordDir(), kind == "other host");
            QVERIFY(service->started());
            origin = service->origin();
        }
        // Only the silent service is meant to run into the time-out; a loaded machine may take
        // longer than that to serve the others' answers.
        const int timeout = kind == "hang" ? 2 : 20;
        InstallSettings settings = Settings(m_certs, origin, timeout);
        // Without the extra file only the system's authorities are left, and they do not know the
        // one made for these tests.
        if (kind == "untrusted")
            settings.UpdateCaFile.clear();
        SetInstallation(settings);
        // The plain http address keeps the running service's host and port, so a request that did
        // go out would be counted there.
        const QString url = (kind == "http" ? QString(origin).replace("https:", "http:") : origin) + kPath;

        int code = 0;
        QString status;
        // Stays empty if nothing is thrown, and then the search for the error text fails. A call
        // that wrongly succeeds is caught that way.
        QString message;
        try {
            HttpPost(url, update::RequestBody(kPackage), signedLines(), code, status);
        } catch (const ENetHTTPClientException& e) {
            message = e.message();
        }
        // The silent service's "no reply within 2 s" says that the time-out ended the wait.
        QVERIFY2(message.toLower().contains(error), qPrintable(message));
        QCOMPARE(code, 0);
        QCOMPARE(status, QString());
        const QStringList log = testsupport::LogTexts();
        // One line means that no result line was written. The row for plain http logs its address
        // too, although nothing is sent.
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith("HttpPost: Url = " + url + ", Body = "));
        if (kind == "http")
            QCOMPARE(service->requestCount(), 0);
    }

    // An extra authority is trusted besides the system's, never in their place; a file that gives
    // none is logged, and the system's authorities are still trusted.
    void caFileAddsToSystemAuthorities_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("logged"); // after the path; empty: nothing logged
        QTest::newRow("test authority") << "ca"
                                        << "";
        QTest::newRow("mistyped path") << "missing"
                                       << " does not exist; the system's authorities alone are trusted";
        QTest::newRow("a folder") << "folder"
                                  << " is not a file; the system's authorities alone are trusted";
        QTest::newRow("no certificate in it")
            << "text"
            << " holds no PEM certificate; the system's authorities alone are trusted";
    }
    void caFileAddsToSystemAuthorities() {
        QFETCH(QString, kind);
        QFETCH(QString, logged);
        QString path = m_certs.ca;
        if (kind == "missing") {
            // The folder exists and only the file's ending is mistyped, so the path leads to
            // nothing.
            path = m_dir.filePath("certs/ca.pme");
        } else if (kind == "folder") {
            path = m_dir.filePath("certs");
        } else if (kind == "text") {
            path = m_dir.filePath("not-a-certificate.pem");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a certificate\n");
        }
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        QVERIFY2(!system.isEmpty(), "this machine has no system authorities to compare with");
        // Exactly one certificate is expected, so that first() below is the test authority itself.
        const QList<QSslCertificate> testCa = QSslCertificate::fromPath(m_certs.ca);
        QCOMPARE(testCa.size(), 1);

        const QList<QSslCertificate> trusted = TlsConfiguration(path).caCertificates();
        for (const QSslCertificate& c : system)
            QVERIFY2(trusted.contains(c), qPrintable(c.subjectDisplayName()));
        QCOMPARE(trusted.contains(testCa.first()), kind == "ca");
        const QString line = "HttpClient: UpdateCaFile " + path + logged;
        // Compares the whole log, so the row for the test authority also shows that a good file is
        // taken without a word.
        QCOMPARE(testsupport::LogTexts(), logged.isEmpty() ? QStringList() : QStringList{line});

        // The check itself: the service's certificate is trusted only through the test authority.
        Service service(m_certs, {}, recordDir());
        QVERIFY(service.started());
        InstallSettings settings = Settings(m_certs, service.origin(), 20);
        settings.UpdateCaFile = path;
        SetInstallation(settings);
        int code = 0;
        QString status;
        QString error;
        try {
            HttpPost(service.origin() + kPath, update::RequestBody(kPackage), signedLines(), code, status);
        } catch (const ENetHTTPClientException& e) {
            error = e.message();
        }
        QCOMPARE(code, kind == "ca" ? 200 : 0);
        QCOMPARE(error.isEmpty(), kind == "ca");
        // One line comes from the direct TlsConfiguration call above and one from the real
        // request. They are counted because HttpPost adds lines of its own to the log.
        if (!logged.isEmpty())
            QCOMPARE(testsupport::LogTexts().count(line), 2);
    }

    // The two lines of an exchange; the headers, the signature and its time stay out of the log.
    void logLines() {
        Service service(m_certs, {"--answer", "none"}, recordDir());
        QVERIFY(service.started());
        SetInstallation(Settings(m_certs, service.origin()));
        const QStringList lines = signedLines();
        const QString body = update::RequestBody(kPackage);
        int code = 0;
        QString status;
        const QString result = HttpPost(service.origin() + kPath, body, lines, code, status);
        // The body ends in a line feed, so the expected text is escaped as well; the log keeps
        // each exchange to two lines.
        QCOMPARE(testsupport::LogTexts(),
                 (QStringList{"HttpPost: Url = " + service.origin() + kPath + ", Body = " + LogEscaped(body),
                              "HttpPost: Result Code = 200, Status = OK, Result = " + LogEscaped(result)}));
        const QString log = testsupport::LogTexts().join('\n');
        // mid(1, 2) picks the Signature-Time and Signature lines, and the values after their first
        // "=" are looked for in the log.
        for (const QString& line : lines.mid(1, 2))
            QVERIFY(!log.contains(line.section('=', 1)));
        QVERIFY(!log.contains(kApiKey));
    }
};

// Runs the tests with a core application and no window system. The moc file has to be included
// below because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestHttpPost)
#include "tst_http_post.moc"
