// A few log lines per source and while, so one client can't fill the log with its repeats.
#pragma once

#include "transports/EventLoop.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

struct LogAllowance {
    // Lines of one source logged in each period; the rest are counted.
    int lines = 10;
    std::chrono::milliseconds period{5000};
};

class LogRateLimit {
public:
    LogRateLimit(EventLoop& loop, std::function<void(const std::string&)> log,
                 LogAllowance allowance = {});
    // Says what each source had held back; the loop must still be there.
    ~LogRateLimit();
    LogRateLimit(const LogRateLimit&) = delete;
    LogRateLimit& operator=(const LogRateLimit&) = delete;

    // Logs text if source has lines left in its period. Once the period is over, one line,
    // "SOURCE N more lines not logged (...)", says how many it held back.
    void Line(const std::string& source, const std::string& text);

private:
    struct Source {
        EventLoop::Clock::time_point periodEnd;
        int logged = 0;
        std::size_t heldBack = 0;
    };

    void PeriodsOver(EventLoop::Clock::time_point now);
    std::string HeldBack(const std::string& source, const Source& state) const;
    void WakeAtFirstPeriodEnd();

    EventLoop& m_loop;
    std::function<void(const std::string&)> m_log;
    LogAllowance m_allowance;
    // Only sources seen in their period; each is forgotten when it ends.
    std::unordered_map<std::string, Source> m_sources;
    std::optional<EventLoop::TimerId> m_timer;
};
