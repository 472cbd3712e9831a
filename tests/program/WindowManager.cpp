// Starting openbox, with xprop, and asking it about the windows it frames.
#include "WindowManager.h"

#include "WindowProperties.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

namespace {

QString RootProperty(const QString& name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), name});
    xprop.waitForFinished(5000);
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

} // namespace

WindowManager::~WindowManager() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool WindowManager::Start() {
    // An earlier window manager's announcement stays on the root window after it ended.
    QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"),
                                                QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_process.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (RootProperty(QStringLiteral("_NET_SUPPORTING_WM_CHECK"))
                .contains(QStringLiteral("window id")))
            return true;
        QTest::qWait(50);
    }
    return false;
}

bool WindowManager::Framed(WindowId window) {
    // left, right, top, bottom; a frame with a title bar has a top.
    const QList<quint32> extents = WindowProperty32(window, "_NET_FRAME_EXTENTS");
    m_extents.clear();
    for (const quint32 extent : extents)
        m_extents += QString::number(extent) + u' ';
    return extents.size() == 4 && extents[2] > 0;
}

QString WindowManager::Output() {
    return QStringLiteral("openbox: ") + QString::fromLocal8Bit(m_process.readAll()) +
           QStringLiteral(" frame: ") + m_extents;
}
