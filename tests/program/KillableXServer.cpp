// Starts Xvfb with -displayfd, which names the display once the server is ready.
#include "KillableXServer.h"

#include "RunningPanel.h"

#include <QProcessEnvironment>

// Runs Xvfb as a child process, learns its display number from its standard output, and keeps it
// for clients and for the window search. Start() has to succeed before the search is of use.
// Kill() returns false if no server is running, so the destructor may call it at any time.
KillableXServer::~KillableXServer() {
    Kill();
}

bool KillableXServer::Start() {
    m_server.start(QStringLiteral(ZENTAVO_XVFB),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000))
        return false;
    QByteArray number;
    const bool named = WaitFor([&] {
        // The number can arrive in pieces: "1" and then "2\n" is display 12, so only the newline
        // shows that it is complete.
        number += m_server.readAllStandardOutput();
        return number.endsWith('\n') || m_server.state() == QProcess::NotRunning;
    });
    if (!named || !number.endsWith('\n'))
        return false;
    m_display = u':' + QString::fromLatin1(number.trimmed());
    return true;
}

bool KillableXServer::WaitForWindowTitled(const QString& title, int timeoutMs) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    return WaitFor(
        [&] {
            // Each try runs a new xdotool, whose exit code is 0 only when it found a window.
            QProcess search;
            search.setProcessEnvironment(environment);
            // The name is a regular expression; ^ and $ keep it from matching a longer title.
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), u'^' + title + u'$'});
            return search.waitForFinished(5000) && search.exitStatus() == QProcess::NormalExit &&
                   search.exitCode() == 0;
        },
        timeoutMs);
}

bool KillableXServer::Kill() {
    if (m_server.state() == QProcess::NotRunning)
        return false;
    m_server.kill();
    return m_server.waitForFinished(10000);
}
