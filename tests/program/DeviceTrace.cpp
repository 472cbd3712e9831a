// Parses the trace lines "MILLISECONDS NAME ARGS... [= RESULT]" and groups them into ticks.
#include "DeviceTrace.h"

#include "devicelib/trace/TraceLine.h"

#include <algorithm>

namespace {

// Converts between the library's trace types and the Qt ones the tests use, so that parsing and
// formatting stay with the library. File contents become lines through ParseTrace, and those lines
// are then counted, turned into text or grouped into polling ticks. A call without a result is an
// absent optional on the library's side and an empty string here, and both conversions keep to
// that.
zentavo::TraceCall ToTraceCall(const TraceLine& line) {
    zentavo::TraceCall call{line.call.toStdString(), {}, std::nullopt};
    for (const QString& argument : line.arguments)
        call.arguments.push_back(argument.toStdString());
    if (!line.result.isEmpty())
        call.result = line.result.toStdString();
    return call;
}

TraceLine FromTraceLine(const zentavo::TraceLine& line) {
    TraceLine converted;
    converted.milliseconds = line.milliseconds;
    converted.call = QString::fromStdString(line.call.name);
    for (const std::string& argument : line.call.arguments)
        converted.arguments << QString::fromStdString(argument);
    converted.result = QString::fromStdString(line.call.result.value_or(std::string()));
    return converted;
}

} // namespace

QString TraceLine::text() const {
    return QString::fromStdString(ToTraceCall(*this).Text());
}

std::vector<TraceLine> ParseTrace(const QByteArray& contents) {
    std::vector<TraceLine> trace;
    // Without a newline lastIndexOf gives -1, so nothing is kept. "5 a\n7 b" keeps its first 4
    // bytes. The split then leaves an empty last piece, which the loop skips.
    const qsizetype complete = contents.lastIndexOf('\n') + 1;
    const QList<QByteArray> lines = contents.left(complete).split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        if (const auto parsed = zentavo::ParseTraceLine(line.toStdString())) {
            trace.push_back(FromTraceLine(*parsed));
        } else {
            // Kept as a call no test expects, so that the comparison shows the line.
            TraceLine unreadable;
            unreadable.call = QStringLiteral("unreadable trace line: ") + QString::fromUtf8(line);
            trace.push_back(unreadable);
        }
    }
    return trace;
}

int CountCalls(const std::vector<TraceLine>& trace, const QString& call) {
    return static_cast<int>(std::count_if(
        trace.begin(), trace.end(), [&](const TraceLine& line) { return line.call == call; }));
}

std::vector<PollingTick> PollingTicks(const std::vector<TraceLine>& trace, std::size_t from) {
    std::vector<PollingTick> ticks;
    PollingTick tick;
    bool inTick = false;
    // Read from the start, so that `from` in the middle of a tick does not make a tick of its end.
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const TraceLine& line = trace[i];
        if (line.call == QLatin1String("getADV")) {
            if (!inTick) {
                tick = PollingTick{};
                tick.firstLine = i;
                inTick = true;
            }
            // The channel code is the second argument, "0x00" in "getADV 1 0x00"; value() gives an
            // empty string if it is absent.
            tick.channelCodes << line.arguments.value(1);
            tick.readings.push_back(line.result.toDouble());
        } else if (line.call == QLatin1String("GetDigitalPortP1") && inTick) {
            tick.port = line.result.toInt();
            if (tick.firstLine >= from)
                ticks.push_back(tick);
            // Reset even for a tick that was not kept, so that the next getADV starts a new one.
            inTick = false;
        }
    }
    return ticks;
}

QStringList TraceTexts(const std::vector<TraceLine>& trace) {
    QStringList texts;
    for (const TraceLine& line : trace)
        texts << line.text();
    return texts;
}
