// The real program with its trace on a pipe whose reader stops or ends, or at a file size limit.
#include "RunningPanel.h"
#include "XDisplay.h"

#include "devicelib/trace/TraceLine.h"

#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString mainTitle = QStringLiteral("Zentavo Test");

// A pipe for the program's standard output, as in `ZENTAVO_TRACE=/dev/stdout ZentavoTest | less`;
// the test is its reader and reads only when it wants to.
class OutputPipe {
public:
    OutputPipe() {
        // Close-on-exec: the program must not hold a reading end of its own.
        if (pipe2(m_ends, O_CLOEXEC) == 0)
            fcntl(m_ends[0], F_SETFL, O_NONBLOCK);
    }
    ~OutputPipe() {
        CloseReader();
        close(m_ends[1]);
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    int WritingEnd() const { return m_ends[1]; }
    // One page: full after a few seconds of polling instead of a minute.
    bool MakeSmall() { return fcntl(m_ends[1], F_SETPIPE_SZ, 4096) == 4096; }
    // Once the program has started, the test holds only the reading end.
    void CloseWritingEnd() {
        close(m_ends[1]);
        m_ends[1] = -1;
    }
    void CloseReader() {
        if (m_ends[0] >= 0)
            close(m_ends[0]);
        m_ends[0] = -1;
    }
    int Unread() const {
        int count = 0;
        return ioctl(m_ends[0], FIONREAD, &count) == 0 ? count : -1;
    }
    QByteArray ReadAll() {
        QByteArray text;
        char buffer[4096];
        for (ssize_t count = 0; (count = read(m_ends[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, count);
        return text;
    }

private:
    int m_ends[2] = {-1, -1};
};

// The trace's lines in text, with "unreadable trace line" calls for any that is not whole.
QStringList UnreadableLines(const std::vector<TraceLine>& trace) {
    QStringList unreadable;
    for (const TraceLine& line : trace) {
        if (line.call.startsWith(QLatin1String("unreadable")))
            unreadable << line.call;
    }
    return unreadable;
}

// Where the first note of dropped lines is, or -1.
int FirstNote(const std::vector<TraceLine>& trace) {
    for (std::size_t i = 0; i < trace.size(); ++i) {
        zentavo::TraceCall call{trace[i].call.toStdString()};
        for (const QString& argument : trace[i].arguments)
            call.arguments.push_back(argument.toStdString());
        if (zentavo::DroppedLinesCount(call))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

class ProgramTraceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readerThatStops();
    void readerThatEndsWithErrorsOnTheSamePipe();
    void fileSizeLimit();
};

// `ZENTAVO_TRACE=/dev/stdout ZentavoTest | less`, left on its first page: the panel polls on,
// dropping the lines nobody reads, says so once there is room, and SIGTERM still ends it.
void ProgramTraceTest::readerThatStops() {
    OutputPipe output;
    QVERIFY(output.MakeSmall());
    RunningPanel panel;
    panel.environment().insert(QStringLiteral("ZENTAVO_TRACE"), QStringLiteral("/dev/stdout"));
    const int writingEnd = output.WritingEnd();
    panel.setChildSetup([writingEnd] { dup2(writingEnd, STDOUT_FILENO); });
    QVERIFY(panel.start(QString()));
    output.CloseWritingEnd();
    QVERIFY2(WaitForWindow(mainTitle) != 0, qPrintable(panel.summary()));

    const auto full = [&] { return output.Unread() > 4096 - 100; };
    QVERIFY2(WaitFor(full), qPrintable(panel.summary()));
    // Long enough for several ticks to find no room.
    QTest::qWait(1000);
    QByteArray text = output.ReadAll();

    // The ticks after the reader reads again, behind a note of the lines it missed.
    std::vector<TraceLine> trace;
    const bool resumed = WaitFor([&] {
        text += output.ReadAll();
        trace = ParseTrace(text);
        const int note = FirstNote(trace);
        return note >= 0 && PollingTicks(trace, static_cast<std::size_t>(note)).size() >= 2;
    });
    QVERIFY2(resumed, qPrintable(panel.summary()));
    QCOMPARE(UnreadableLines(trace), QStringList());
    const int note = FirstNote(trace);
    QVERIFY2(trace[static_cast<std::size_t>(note)].arguments.value(0).toInt() >= 13,
             "fewer lines dropped than a tick has");

    // Stopped again, SIGTERM must still end it, the card closed, and the end said on stderr.
    QVERIFY2(WaitFor(full), qPrintable(panel.summary()));
    QTest::qWait(500);
    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "SIGTERM did not end the program");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    // The pipe may still have had room for the last line, or for the note of those dropped at
    // the end; if not, standard error says so.
    text += output.ReadAll();
    const std::vector<TraceLine> ended = ParseTrace(text);
    QCOMPARE(UnreadableLines(ended), QStringList());
    QVERIFY(text.endsWith('\n'));
    const bool closedInTrace = ended.back().call == QLatin1String("DeInitZentavo");
    const bool droppedSaid = panel.standardError().contains(
        QRegularExpression(QStringLiteral("/dev/stdout: the trace's reader did not keep up: the "
                                          "last [0-9]+ lines? (was|were) dropped\n")));
    const bool endNoted = FirstNote({ended.back()}) == 0;
    QVERIFY2(int(closedInTrace) + int(endNoted) + int(droppedSaid) == 1,
             qPrintable(panel.summary()));
}

// `ZENTAVO_TRACE=/dev/stdout ZentavoTest 2>&1 | grep -m1 getADV`: the trace's message about the
// broken pipe goes to the same broken pipe, which must not end the program either.
void ProgramTraceTest::readerThatEndsWithErrorsOnTheSamePipe() {
    OutputPipe output;
    RunningPanel panel;
    panel.environment().insert(QStringLiteral("ZENTAVO_TRACE"), QStringLiteral("/dev/stdout"));
    const int writingEnd = output.WritingEnd();
    panel.setChildSetup([writingEnd] {
        dup2(writingEnd, STDOUT_FILENO);
        dup2(writingEnd, STDERR_FILENO);
    });
    QVERIFY(panel.start(QString()));
    output.CloseWritingEnd();
    QByteArray text;
    QVERIFY2(WaitFor([&] {
                 text += output.ReadAll();
                 return text.contains(" getADV ");
             }),
             qPrintable(panel.summary()));
    output.CloseReader();

    // SIGPIPE would end it at the next tick's first line.
    QVERIFY2(!WaitFor([&] { return !panel.isRunning(); }, 1000), qPrintable(panel.summary()));
    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "SIGTERM did not end the program");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
}

// `(ulimit -f 16; ZENTAVO_TRACE=f ZentavoTest)`: at the limit the trace ends, as on a full disk,
// with one message; SIGXFSZ must not end the program.
void ProgramTraceTest::fileSizeLimit() {
    constexpr rlim_t limit = 16 * 1024;
    RunningPanel panel;
    panel.setChildSetup([] {
        rlimit fileSize{};
        getrlimit(RLIMIT_FSIZE, &fileSize);
        fileSize.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &fileSize);
    });
    QVERIFY(panel.start(QString()));
    const QString message = panel.tracePath() + QStringLiteral(": ");
    WaitFor([&] { return panel.standardError().contains(message) || !panel.isRunning(); }, 60000);
    QVERIFY2(panel.standardError().contains(message), qPrintable(panel.summary()));

    QVERIFY2(!WaitFor([&] { return !panel.isRunning(); }, 1000), qPrintable(panel.summary()));
    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "SIGTERM did not end the program");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    const QString errors = panel.standardError();
    QCOMPARE(errors.count(message), 1);
    QVERIFY2(errors.contains(QRegularExpression(
                 QStringLiteral(": (cannot write trace file|trace file line cut short), the "
                                "trace ends here: File too large\n"))),
             qPrintable(errors));
    // Up to the limit, less the line it tore, which is cut off again: every line is whole.
    QFile trace(panel.tracePath());
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray text = trace.readAll();
    QVERIFY2(text.size() <= qsizetype(limit) && text.size() > qsizetype(limit) - 100,
             qPrintable(QString::number(text.size())));
    QVERIFY2(text.endsWith('\n'), text.right(80).constData());
}

QTEST_GUILESS_MAIN(ProgramTraceTest)
#include "ProgramTraceTest.moc"
