// Scans the card on a fixed schedule and writes each scan as one whole row.
#include "cli/LogCommand.h"

#include "cli/Complain.h"
#include "cli/EndingSignalsWaits.h"
#include "cli/ExitStatus.h"
#include "cli/JsonText.h"
#include "cli/OpenCard.h"
#include "cli/OutputFile.h"
#include "cli/Scan.h"
#include "cli/SignalName.h"
#include "device/Zentavo.h"
#include "support/EndingSignals.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t UnixMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string JsonlHeader(const LogOptions& options, const std::string& started) {
    return "{\"card\":" + std::to_string(options.card) +
           ",\"mode\":" + JsonString(InputModeName(options.mode)) +
           ",\"interval_ms\":" + std::to_string(options.intervalMs) +
           ",\"started\":" + JsonString(started) + "}\n";
}

// "1 whole row was", "3 whole rows were".
std::string RowCount(std::int64_t rows) {
    return std::to_string(rows) + (rows == 1 ? " whole row was" : " whole rows were");
}

} // namespace

int RunLog(const LogOptions& options) {
    OutputFile output = options.outputPath.empty() ? OutputFile() : OutputFile(options.outputPath);
    if (!output.Problem().empty() || EndingSignal() != 0) {
        return EndAfterOutputFailure(output, "log");
    }
    if (!OpenCard(options.card)) {
        return exitCardNotOpened;
    }

    const Clock::time_point start = Clock::now();
    const std::int64_t startUnixMs = UnixMilliseconds();
    const auto interval = std::chrono::milliseconds(options.intervalMs);
    const bool csv = options.format == OutputFormat::Csv;
    std::int64_t rows = 0;
    bool written = output.Write(csv ? CsvHeader() : JsonlHeader(options, IsoTimeUtc(startUnixMs)));
    std::string row;
    Clock::time_point firstScan = start;
    // Scan k is due at start + k * interval: a slow scan never shifts the ones after it.
    std::int64_t slot = 0;
    while (written && EndingSignal() == 0 && (!options.count || rows < *options.count)) {
        const Clock::time_point due = start + slot * interval;
        if (options.durationSeconds &&
            std::chrono::duration<double>(due - start).count() >= *options.durationSeconds) {
            break;
        }
        if (due > Clock::now() && !SleepUntil(due)) {
            break;
        }
        const Clock::time_point scanned = Clock::now();
        if (options.durationSeconds && options.intervalMs == 0 &&
            std::chrono::duration<double>(scanned - start).count() >= *options.durationSeconds) {
            break;
        }
        const std::int64_t unixMs = UnixMilliseconds();
        const Scan scan = ReadScan(options.mode, ScanStop::AfterScan);
        // Seconds since the first scan began, so the first row says 0, in microseconds: at
        // --interval 0 a scan takes a few of them.
        if (rows == 0) {
            firstScan = scanned;
        }
        const auto sinceFirst =
            std::chrono::duration_cast<std::chrono::microseconds>(scanned - firstScan).count();
        row.clear();
        const std::string time = IsoTimeUtc(unixMs);
        const double seconds = static_cast<double>(sinceFirst) / 1e6;
        if (csv) {
            AppendCsvRow(row, time, seconds, scan);
        } else {
            AppendJsonlRow(row, time, seconds, scan);
        }
        written = output.Write(row);
        rows += written ? 1 : 0;
        // The next scan is the first one due after this one began: a scan that started late
        // (the program was stopped, the machine busy) is followed by the schedule again, not by
        // the missed scans. Only an overrun, a scan still running when the next was due, makes
        // the next start at once, in the slot where it now is; the slots missed stay empty, so
        // the gap shows in the times.
        ++slot;
        if (interval.count() > 0) {
            slot = std::max(slot, (scanned - start) / interval + 1);
            const std::int64_t now = (Clock::now() - start) / interval;
            if (now >= slot) {
                slot = now;
            }
        }
    }
    CloseDevice();
    if (!written && !output.Problem().empty()) {
        return EndAfterOutputFailure(output, "log", "; " + RowCount(rows) + " written");
    }
    if (EndingSignal() != 0) {
        Complain(std::string("log: stopped by ") + SignalName(EndingSignal()) + "; " +
                 RowCount(rows) + " written");
        DieBySignal(EndingSignal());
    }
    return exitSuccess;
}
