// Counts each source's lines in its period and logs only the first few, so a client sending
// thousands of bad lines, or an address knocking thousands of times, costs the log a few lines.
#include "transports/LogRateLimit.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Sources at once, each a few dozen bytes: past it, clients from ever new addresses (an IPv6
// network holds more than anyone can list) share one count instead of growing the table.
constexpr std::size_t maxSources = 1024;
const std::string otherSources = "other sources";

} // namespace

LogRateLimit::LogRateLimit(EventLoop& loop, std::function<void(const std::string&)> log,
                           LogAllowance allowance)
    : m_loop(loop), m_log(std::move(log)), m_allowance(allowance) {}

LogRateLimit::~LogRateLimit() {
    if (m_timer) {
        m_loop.CancelTimer(*m_timer);
    }
    for (const auto& [source, state] : m_sources) {
        if (state.heldBack > 0) {
            m_log(HeldBack(source, state));
        }
    }
}

void LogRateLimit::Line(const std::string& source, const std::string& text) {
    const auto now = EventLoop::Clock::now();
    auto found = m_sources.find(source);
    if (found == m_sources.end() && m_sources.size() >= maxSources) {
        found = m_sources.find(otherSources);
    }
    if (found == m_sources.end()) {
        const std::string& key = m_sources.size() >= maxSources ? otherSources : source;
        found = m_sources.emplace(key, Source{.periodEnd = now + m_allowance.period}).first;
        if (!m_timer) {
            WakeAtFirstPeriodEnd();
        }
    } else if (found->second.periodEnd <= now) {
        // The timer has not run yet: the old period is said before the new one begins.
        const Source over =
            std::exchange(found->second, Source{.periodEnd = now + m_allowance.period});
        if (over.heldBack > 0) {
            m_log(HeldBack(source, over));
        }
    }
    Source& state = found->second;
    if (state.logged < m_allowance.lines) {
        ++state.logged;
        m_log(text);
    } else {
        ++state.heldBack;
    }
}

void LogRateLimit::PeriodsOver(EventLoop::Clock::time_point now) {
    std::vector<std::string> said;
    for (auto source = m_sources.begin(); source != m_sources.end();) {
        if (source->second.periodEnd <= now) {
            if (source->second.heldBack > 0) {
                said.push_back(HeldBack(source->first, source->second));
            }
            source = m_sources.erase(source);
        } else {
            ++source;
        }
    }
    // Logged once the table is done with: a log that comes back here finds it whole.
    for (const auto& line : said) {
        m_log(line);
    }
}

std::string LogRateLimit::HeldBack(const std::string& source, const Source& state) const {
    return source + " " + std::to_string(state.heldBack) +
           (state.heldBack == 1 ? " more line" : " more lines") + " not logged (more than " +
           std::to_string(m_allowance.lines) + " in " + std::to_string(m_allowance.period.count()) +
           " ms)";
}

void LogRateLimit::WakeAtFirstPeriodEnd() {
    if (m_sources.empty()) {
        return;
    }
    const auto first = std::min_element(m_sources.begin(), m_sources.end(),
                                        [](const auto& one, const auto& other) {
                                            return one.second.periodEnd < other.second.periodEnd;
                                        });
    m_timer = m_loop.StartTimer(first->second.periodEnd, [this] {
        m_timer.reset();
        PeriodsOver(EventLoop::Clock::now());
        WakeAtFirstPeriodEnd();
    });
}
