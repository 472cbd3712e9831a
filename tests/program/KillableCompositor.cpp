// Starts weston with its headless backend and kiosk shell, which starts no helper clients.
#include "KillableCompositor.h"

#include "RunningPanel.h"

#include <QFileInfo>
#include <QProcessEnvironment>

// Runs weston as a child process with a temporary runtime folder, where its socket appears under a
// fixed name. Start() must succeed before a client can connect using the folder and socket name.
// Kill() ends the process, and the destructor calls it too, which does nothing if weston has
// already gone.
KillableCompositor::~KillableCompositor() {
    Kill();
}

QString KillableCompositor::SocketName() const {
    return QStringLiteral("zentavo-test");
}

bool KillableCompositor::Start() {
    if (!m_runtime.isValid())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDirectory());
    // Both are removed so that weston doesn't inherit the displays of the session running the
    // tests.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_compositor.setProcessEnvironment(environment);
    m_compositor.setProcessChannelMode(QProcess::MergedChannels);
    // No configuration of the machine's or the user's; no idle timeout that would blank it.
    m_compositor.start(QStringLiteral(ZENTAVO_WESTON),
                       {QStringLiteral("--backend=headless-backend.so"),
                        QStringLiteral("--shell=kiosk-shell.so"), QStringLiteral("--no-config"),
                        QStringLiteral("--idle-time=0"),
                        QStringLiteral("--socket=") + SocketName()});
    if (!m_compositor.waitForStarted(10000))
        return false;
    const QString socket = RuntimeDirectory() + u'/' + SocketName();
    // The wait also ends when weston exits, so a failed start is noticed early; the state is then
    // checked again to tell the two outcomes apart.
    return WaitFor([&] {
               return m_compositor.state() == QProcess::NotRunning || QFileInfo(socket).exists();
           }) &&
           m_compositor.state() == QProcess::Running;
}

QString KillableCompositor::Output() {
    // readAll() hands over each byte once, so the text is gathered in m_output and a later call
    // still returns all of it.
    m_output += m_compositor.readAll();
    return QString::fromLocal8Bit(m_output);
}

bool KillableCompositor::Kill() {
    if (m_compositor.state() == QProcess::NotRunning)
        return false;
    m_compositor.kill();
    return m_compositor.waitForFinished(10000);
}
