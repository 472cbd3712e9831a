// Starts the program with a configuration and a trace file of its own, and waits on both.
#include "RunningPanel.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    constexpr int pollMs = 50;
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return done();
        QTest::qWait(pollMs);
    }
    return true;
}

RunningPanel::RunningPanel(const QString& program)
    : m_programEnvironment(QProcessEnvironment::systemEnvironment()) {
    m_process.setProgram(program);
    // The program draws on the test's X server, with nothing between them.
    m_programEnvironment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // At 120 dots per inch a design unit is one pixel, so tests click and measure at the design's
    // positions. Qt's own scaling stays off here so that a logical pixel is a physical one too:
    // at a ratio of 1.25 the window is the same size, but its positions are rounded to whole
    // logical pixels. ProgramLayoutTest runs the program at other resolutions and ratios.
    m_programEnvironment.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("120"));
    m_programEnvironment.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
    m_programEnvironment.insert(QStringLiteral("ZENTAVO_SIM_CONFIG"),
                                m_scratch.filePath(QStringLiteral("device.conf")));
    m_programEnvironment.insert(QStringLiteral("ZENTAVO_TRACE"), tracePath());
}

RunningPanel::~RunningPanel() {
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString RunningPanel::tracePath() const {
    return m_scratch.filePath(QStringLiteral("trace"));
}

void RunningPanel::setWorkingDirectory(const QString& path) {
    m_process.setWorkingDirectory(path);
}

void RunningPanel::setChildSetup(const std::function<void()>& setup) {
    m_process.setChildProcessModifier(setup);
}

bool RunningPanel::start(const QString& configText) {
    QFile config(m_scratch.filePath(QStringLiteral("device.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(configText.toUtf8()) < 0)
        return false;
    config.close();
    m_process.setProcessEnvironment(m_programEnvironment);
    // Runs in the child between fork and exec: only async-signal-safe calls.
    m_process.setChildProcessModifier([ignored = m_ignoredSignals, fileSizeLimit = m_fileSizeLimit,
                                       standardError = m_standardError] {
        // exec() resets handled signals to their default action itself, but keeps ignored ones.
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            struct sigaction current = {};
            if (::sigaction(signalNumber, nullptr, &current) == 0 &&
                (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
                action.sa_handler = SIG_DFL;
                ::sigaction(signalNumber, &action, nullptr);
            }
        }
        action.sa_handler = SIG_IGN;
        for (int signalNumber : ignored)
            ::sigaction(signalNumber, &action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);

        rlimit limit = {};
        ::getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
        if (fileSizeLimit >= 0) {
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (standardError >= 0)
            ::dup2(standardError, STDERR_FILENO);
    });
    m_process.start();
    return m_process.waitForStarted(10000);
}

std::vector<TraceLine> RunningPanel::trace() const {
    QFile file(tracePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseTrace(file.readAll());
}

bool RunningPanel::waitForCalls(const QString& call, int count, int timeoutMs) const {
    return WaitFor([&] { return CountCalls(trace(), call) >= count; }, timeoutMs);
}

bool RunningPanel::waitForTicks(int ticks, std::size_t from, int timeoutMs) const {
    return WaitFor(
        [&] { return PollingTicks(trace(), from).size() >= static_cast<std::size_t>(ticks); },
        timeoutMs);
}

bool RunningPanel::sendSignal(int signalNumber) const {
    const qint64 pid = processId();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), signalNumber) == 0;
}

int RunningPanel::terminationSignal() const {
    // For a program that a signal ended, QProcess gives the signal as the exit code.
    return !isRunning() && exitStatus() == QProcess::CrashExit ? exitCode() : 0;
}

bool RunningPanel::waitForExit(int timeoutMs) {
    return WaitFor([&] { return !isRunning(); }, timeoutMs);
}

QString RunningPanel::standardError() {
    m_errorOutput += m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_errorOutput);
}

QString RunningPanel::summary() {
    QString state = QStringLiteral("running");
    if (!isRunning()) {
        state = exitStatus() == QProcess::CrashExit
                    ? QStringLiteral("crashed")
                    : QStringLiteral("ended with exit code %1").arg(exitCode());
    }
    return QStringLiteral("the program is %1; its standard error:\n%2").arg(state, standardError());
}
