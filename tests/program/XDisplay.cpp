// Runs xdotool and import as child processes, each bounded in time.
#include "XDisplay.h"

#include "RunningPanel.h"

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int toolTimeoutMs = 10000;

struct ToolResult {
    bool ok = false;
    QByteArray output;
};

// A program that can't be started ends up in the same branch as one that takes too long:
// waitForFinished returns false and the result has ok false and no output.
ToolResult RunTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(toolTimeoutMs)) {
        tool.kill();
        // Waits again so that the killed child is gone before the QProcess is destroyed.
        tool.waitForFinished();
        return {};
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    const bool ok = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    const QByteArray errors = tool.readAllStandardError();
    // A tool that fails without a word isn't logged, which keeps repeated searches that find
    // nothing quiet.
    if (!ok && !errors.isEmpty()) {
        qWarning().noquote() << program << arguments.join(u' ') << "failed:" << errors;
    }
    return {ok, tool.readAllStandardOutput()};
}

ToolResult Xdotool(const QStringList& arguments) {
    return RunTool(QStringLiteral("xdotool"), arguments);
}

QString Number(WindowId window) {
    return QString::number(window);
}

// Window-relative positions, which xdotool takes from --window; "--" lets them be negative.
// Not --sync: it waits forever when the pointer is already there. The X server keeps the order
// of moves and clicks anyway.
QStringList MoveTo(WindowId window, QPoint point) {
    // Returns arguments rather than running them, so callers can chain further commands into the
    // same xdotool run.
    return {QStringLiteral("mousemove"), QStringLiteral("--window"), Number(window),
            QStringLiteral("--"),        QString::number(point.x()), QString::number(point.y())};
}

WindowId FindWindow(const QString& title) {
    const ToolResult found = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), u'^' + title + u'$'});
    if (!found.ok)
        return 0;
    // Trimmed first, or the newline at the end would count as a second id. One id is returned as a
    // number; two or more lines give 0, as no match does.
    const QList<QByteArray> ids = found.output.trimmed().split('\n');
    return ids.size() == 1 ? ids.front().toUInt() : 0;
}

} // namespace

WindowId WaitForWindow(const QString& title, int timeoutMs) {
    WindowId window = 0;
    // The condition stores what it found, so after a timeout window holds the 0 of the last
    // search.
    WaitFor([&] { return (window = FindWindow(title)) != 0; }, timeoutMs);
    return window;
}

bool WaitForNoWindow(const QString& title, int timeoutMs) {
    return WaitFor([&] { return FindWindow(title) == 0; }, timeoutMs);
}

QRect WindowGeometry(WindowId window) {
    // "X=228\nY=259\nWIDTH=824\nHEIGHT=505\n..."
    const ToolResult shell =
        Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), Number(window)});
    if (!shell.ok)
        return {};
    // moveLeft and moveTop keep the size, setWidth and setHeight keep the corner, so the order of
    // the lines doesn't matter. X=228 and WIDTH=824 give left 228 and right 1051. Other keys are
    // passed over.
    QRect geometry;
    const QRegularExpression pair(QStringLiteral("^(\\w+)=(-?\\d+)$"),
                                  QRegularExpression::MultilineOption);
    auto matches = pair.globalMatch(QString::fromLatin1(shell.output));
    while (matches.hasNext()) {
        const auto match = matches.next();
        const int value = match.captured(2).toInt();
        const QString key = match.captured(1);
        if (key == QLatin1String("X"))
            geometry.moveLeft(value);
        else if (key == QLatin1String("Y"))
            geometry.moveTop(value);
        else if (key == QLatin1String("WIDTH"))
            geometry.setWidth(value);
        else if (key == QLatin1String("HEIGHT"))
            geometry.setHeight(value);
    }
    return geometry;
}

bool ClickAt(WindowId window, QPoint point) {
    return Xdotool(MoveTo(window, point) << QStringLiteral("click") << QStringLiteral("1")).ok;
}

bool DragFromTo(WindowId window, QPoint from, QPoint to, int steps) {
    QStringList arguments = MoveTo(window, from);
    arguments << QStringLiteral("mousedown") << QStringLiteral("1");
    // A pause between moves, as a hand makes: Qt merges motion events that queue up.
    for (int step = 1; step <= steps; ++step) {
        arguments << QStringLiteral("sleep") << QStringLiteral("0.03");
        // Multiplied before dividing, so the last step lands exactly on `to`: from x 10 to 110 in
        // 4 steps goes through 35, 60, 85 and 110. The pauses count towards RunTool's time limit;
        // 100 steps already sleep for 3 seconds.
        arguments += MoveTo(window, from + (to - from) * step / steps);
    }
    arguments << QStringLiteral("mouseup") << QStringLiteral("1");
    return Xdotool(arguments).ok;
}

bool PressKeys(WindowId window, const QStringList& keys) {
    // The key command below names no window, so the keys go to whatever has the focus. --sync
    // holds this back until the focus has moved.
    if (!Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), Number(window)}).ok)
        return false;
    return Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + keys)
        .ok;
}

bool DestroyWindow(WindowId window) {
    return Xdotool({QStringLiteral("windowclose"), Number(window)}).ok;
}

QImage GrabWindow(WindowId window) {
    const ToolResult shot =
        RunTool(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"),
                                           Number(window), QStringLiteral("png:-")});
    if (!shot.ok)
        return {};
    // Data that isn't a PNG gives a null image, which stays null through the conversion. RGB32
    // drops the alpha, so pixels compare by colour alone.
    return QImage::fromData(shot.output, "PNG").convertToFormat(QImage::Format_RGB32);
}
