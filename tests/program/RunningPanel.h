// The real ZentavoTest, started on the simulated device, with its call trace at hand.
#pragma once

#include "DeviceTrace.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <vector>

// Polls every 50 ms until done() holds or timeoutMs have passed; says whether it held.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000);

class RunningPanel {
public:
    // The program the build made, unless a test runs a copy of it.
    explicit RunningPanel(const QString& program = QStringLiteral(ZENTAVO_PROGRAM));
    // A program still running is killed: a failed test leaves nothing behind.
    ~RunningPanel();
    RunningPanel(const RunningPanel&) = delete;
    RunningPanel& operator=(const RunningPanel&) = delete;

    QString tracePath() const;
    // The folder of the program's own simulated card (ZENTAVO_SIM_DIR).
    QString cardFolder() const;
    void setWorkingDirectory(const QString& path);
    // Runs in the program's process just before the program does, as a shell's redirections and
    // `ulimit` would: only async-signal-safe calls (dup2, setrlimit).
    void setChildSetup(const std::function<void()>& setup);
    // The environment the program gets; a test may change it before start().
    QProcessEnvironment& environment() { return m_programEnvironment; }

    // Signals the program starts with ignored, as nohup or a script's background job leaves
    // them. Any other signal starts at its default action, whatever the test itself was given.
    void setIgnoredSignals(const std::vector<int>& signalNumbers) {
        m_ignoredSignals = signalNumbers;
    }
    // Sends the program's standard error there instead of to the test.
    void setStandardErrorFile(const QString& path) { m_process.setStandardErrorFile(path); }
    // The most the program may write into one file (RLIMIT_FSIZE); unlimited unless set.
    void setFileSizeLimit(qint64 bytes) { m_fileSizeLimit = bytes; }

    // Writes configText as the device's configuration file and starts the program; false when
    // it could not be started at all. It writes no core dump.
    bool start(const QString& configText);
    qint64 processId() const { return m_process.processId(); }

    std::vector<TraceLine> trace() const;
    // Until the trace holds `count` calls of `call`.
    bool waitForCalls(const QString& call, int count = 1, int timeoutMs = 10000) const;
    // Until `ticks` complete polling ticks have come after trace line `from`.
    bool waitForTicks(int ticks, std::size_t from = 0, int timeoutMs = 10000) const;

    bool sendSignal(int signalNumber) const;
    // Stops the program (SIGSTOP) and waits until it has stopped: it calls the card no more and
    // what it has drawn stays on the screen, however long a look at it takes. resume() lets it
    // go on (SIGCONT).
    bool pause() const;
    bool resume() const;
    bool waitForExit(int timeoutMs = 10000);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    // The signal that ended the program, or 0 while it runs or when it exited by itself.
    int terminationSignal() const;
    // Everything the program wrote to standard error so far.
    QString standardError();
    // Whether it runs or how it ended, and its standard error: what a failed check should say.
    QString summary();

private:
    QTemporaryDir m_scratch;
    QProcess m_process;
    QProcessEnvironment m_programEnvironment;
    QByteArray m_errorOutput;
    std::vector<int> m_ignoredSignals;
    qint64 m_fileSizeLimit = -1;
};
