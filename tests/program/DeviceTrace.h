// The simulated device's call trace, read back as lines and as polling ticks.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct TraceLine {
    qint64 milliseconds = 0;
    QString call;
    QStringList arguments;
    // Empty for the calls whose result the program ignores.
    QString result;

    // The line without its time, as "getADV 1 0x00 = 0.25".
    QString text() const;
};

// Lines that are still being written (no newline yet) are left out.
std::vector<TraceLine> ParseTrace(const QByteArray& contents);

int CountCalls(const std::vector<TraceLine>& trace, const QString& call);

// Each line's text(), in order.
QStringList TraceTexts(const std::vector<TraceLine>& trace);

// One polling tick: the getADV calls and the GetDigitalPortP1 call that ends them.
struct PollingTick {
    std::size_t firstLine = 0;
    QStringList channelCodes;
    std::vector<double> readings;
    int port = 0;
};

// The complete ticks that begin at line `from` or later; a tick still running at the end is
// left out.
std::vector<PollingTick> PollingTicks(const std::vector<TraceLine>& trace, std::size_t from = 0);
