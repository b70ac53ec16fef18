// A helper process of a benchmark (the room emulator, a sound server, a yardstick), started
// outside Qt's event loop: a QProcess would add its notifiers to the very loop whose idle cost is
// measured, which the application's own loop does not have. It dies with the benchmark.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class BenchHelper {
public:
    BenchHelper() = default;
    BenchHelper(const BenchHelper&) = delete;
    BenchHelper& operator=(const BenchHelper&) = delete;
    ~BenchHelper() { stop(SIGKILL); }

    // Starts `program` (looked up in PATH) with its standard output into `outputFile` (none:
    // discarded) and its errors on ours.
    bool start(const QString& program, const QStringList& arguments, const QString& outputFile = QString(),
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        std::vector<QByteArray> words{program.toLocal8Bit()};
        for (const QString& a : arguments)
            words.push_back(a.toLocal8Bit());
        std::vector<QByteArray> settings;
        for (const QString& s : environment.toStringList())
            settings.push_back(s.toLocal8Bit());
        std::vector<char*> argv, envp;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        for (QByteArray& s : settings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        const QByteArray output = outputFile.isEmpty() ? QByteArray("/dev/null") : outputFile.toLocal8Bit();
        // vfork: the child borrows this process's memory until its exec. A fork would mark every
        // page of the benchmark copy-on-write, and the measured application would then pay a page
        // fault for each page it writes afterwards, inside the figures.
        m_pid = ::vfork();
        if (m_pid == 0) { // only calls that change no memory of ours, until the exec
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int fd = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
                ::dup2(fd, STDOUT_FILENO);
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return m_pid > 0;
    }

    // Waits until its output holds `text`; false when it ended or `timeoutMs` passed first.
    bool waitForOutput(const QString& outputFile, const QByteArray& text, int timeoutMs) {
        for (int waited = 0; waited < timeoutMs && running(); waited += 50) {
            QFile file(outputFile);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    pid_t pid() const { return m_pid; }
    // Reaps it once it has ended, so no later signal can reach another process under its number.
    bool running() {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) != 0)
            m_pid = 0;
        return m_pid > 0;
    }

    // Sends `signal` and waits for the end.
    void stop(int signal = SIGTERM) {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, signal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
};
