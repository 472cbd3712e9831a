// An X server of one test's own, to be killed under a running program as a broken X connection.
#pragma once

#include <QProcess>
#include <QString>

class KillableXServer {
public:
    KillableXServer() = default;
    // A server still running is killed: a failed test leaves nothing behind.
    ~KillableXServer();
    KillableXServer(const KillableXServer&) = delete;
    KillableXServer& operator=(const KillableXServer&) = delete;

    // Starts Xvfb on the first free display and waits until it takes connections.
    bool Start();
    // As DISPLAY wants it, ":N"; empty before Start().
    QString Display() const { return m_display; }
    // Whether a mapped window with exactly this title came within the time.
    bool WaitForWindowTitled(const QString& title, int timeoutMs = 10000) const;
    // Ends the server at once, as a crash or a dropped SSH forwarding does.
    bool Kill();

private:
    QProcess m_server;
    QString m_display;
};
