// Starts the program with a configuration and a trace file of its own, and waits on both.
#include "RunningPanel.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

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
    // positions; the program keeps Qt's device-pixel ratio at 1 there by itself.
    // ProgramLayoutTest runs the program at other resolutions and ratios.
    m_programEnvironment.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("120"));
    for (const char* scaling : {"QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR",
                                "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_SCREEN_SCALE_FACTORS"})
        m_programEnvironment.remove(QString::fromLatin1(scaling));
    m_programEnvironment.insert(QStringLiteral("ZENTAVO_SIM_CONFIG"),
                                m_scratch.filePath(QStringLiteral("device.conf")));
    m_programEnvironment.insert(QStringLiteral("ZENTAVO_TRACE"), tracePath());
    // A card of its own: tests that run at once never hold or change each other's card.
    m_programEnvironment.insert(QStringLiteral("ZENTAVO_SIM_DIR"), cardFolder());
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

QString RunningPanel::cardFolder() const {
    return m_scratch.filePath(QStringLiteral("card"));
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
    // The program inherits from this process, at exec(), which signals are ignored. A function
    // run in the child between fork and exec would be the place to set them, but Qt forks there
    // in a way the sanitizer build does not survive; so they are set here for the moment of the
    // start, and put back.
    std::vector<std::pair<int, struct sigaction>> saved;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        struct sigaction current = {};
        if (signalNumber == SIGKILL || signalNumber == SIGSTOP ||
            ::sigaction(signalNumber, nullptr, &current) != 0)
            continue;
        const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
        const bool ignore = std::find(m_ignoredSignals.begin(), m_ignoredSignals.end(),
                                      signalNumber) != m_ignoredSignals.end();
        if (ignored == ignore)
            continue;
        saved.emplace_back(signalNumber, current);
        struct sigaction wanted = {};
        sigemptyset(&wanted.sa_mask);
        wanted.sa_handler = ignore ? SIG_IGN : SIG_DFL;
        ::sigaction(signalNumber, &wanted, nullptr);
    }
    m_process.start();
    const bool started = m_process.waitForStarted(10000);
    for (const auto& [signalNumber, action] : saved)
        ::sigaction(signalNumber, &action, nullptr);
    if (!started)
        return false;

    // Set right after exec(): long before the program writes its trace or gets a signal. A
    // program that is already gone (a library missing) dumps no core either.
    const auto pid = static_cast<pid_t>(m_process.processId());
    rlimit limit = {};
    if (::prlimit(pid, RLIMIT_CORE, nullptr, &limit) == 0) {
        limit.rlim_cur = 0;
        ::prlimit(pid, RLIMIT_CORE, &limit, nullptr);
    }
    if (m_fileSizeLimit >= 0) {
        if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
            return false;
        limit.rlim_cur = static_cast<rlim_t>(m_fileSizeLimit);
        if (::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) != 0)
            return false;
    }
    return true;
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

bool RunningPanel::pause() const {
    if (!sendSignal(SIGSTOP))
        return false;
    // /proc/PID/stat: "PID (NAME) STATE ...", and the name may hold spaces and parentheses.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId()));
    return WaitFor([&] {
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = stat.readAll();
        stat.close();
        const qsizetype nameEnd = fields.lastIndexOf(") ");
        return nameEnd >= 0 && fields.mid(nameEnd + 2, 1) == "T";
    });
}

bool RunningPanel::resume() const {
    return sendSignal(SIGCONT);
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
