// A Wayland compositor of one test's own (weston, headless), to be killed under a running program.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class KillableCompositor {
public:
    KillableCompositor() = default;
    // A compositor still running is killed: a failed test leaves nothing behind.
    ~KillableCompositor();
    KillableCompositor(const KillableCompositor&) = delete;
    KillableCompositor& operator=(const KillableCompositor&) = delete;

    // Starts weston without a screen, in a runtime folder of its own, and waits until it takes
    // connections.
    bool Start();
    // As a client wants them: XDG_RUNTIME_DIR, and WAYLAND_DISPLAY within it.
    QString RuntimeDirectory() const { return m_runtime.path(); }
    QString SocketName() const;
    // Whatever weston said, for a failed check.
    QString Output();
    // Ends the compositor at once, as a crash of the desktop session does.
    bool Kill();

private:
    QTemporaryDir m_runtime;
    QProcess m_compositor;
    QByteArray m_output;
};
