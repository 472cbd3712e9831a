// Parses the trace lines "MILLISECONDS NAME ARGS... [= RESULT]" and groups them into ticks.
#include "DeviceTrace.h"

#include <algorithm>

QString TraceLine::text() const {
    QStringList words{call};
    words += arguments;
    if (!result.isEmpty())
        words << QStringLiteral("=") << result;
    return words.join(u' ');
}

std::vector<TraceLine> ParseTrace(const QByteArray& contents) {
    std::vector<TraceLine> trace;
    const qsizetype complete = contents.lastIndexOf('\n') + 1;
    const QStringList lines =
        QString::fromUtf8(contents.left(complete)).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        TraceLine parsed;
        if (!words.isEmpty())
            parsed.milliseconds = words.takeFirst().toLongLong();
        if (!words.isEmpty())
            parsed.call = words.takeFirst();
        const qsizetype equals = words.indexOf(QStringLiteral("="));
        if (equals >= 0) {
            parsed.result = words.mid(equals + 1).join(u' ');
            words = words.mid(0, equals);
        }
        parsed.arguments = words;
        trace.push_back(parsed);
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
            tick.channelCodes << line.arguments.value(1);
            tick.readings.push_back(line.result.toDouble());
        } else if (line.call == QLatin1String("GetDigitalPortP1") && inTick) {
            tick.port = line.result.toInt();
            if (tick.firstLine >= from)
                ticks.push_back(tick);
            inTick = false;
        }
    }
    return ticks;
}
