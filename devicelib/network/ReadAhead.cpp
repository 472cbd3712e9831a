// The cycle is what came between a read and its repeat; the fetched values are served once each.
#include "devicelib/network/ReadAhead.h"

#include <algorithm>

namespace zentavo::network {

// Predicts a caller's next reads from the ones it repeats. Take records each read, then serves it
// if it is next in the queue and fresh. On a miss, Plan says what to fetch and Fetched refills the
// queue with the reply.
void ReadAhead::Learn(CardRead read) {
    const auto repeat = std::find(m_pass.begin(), m_pass.end(), read);
    if (repeat != m_pass.end()) {
        // Reads X, A, B, A make the cycle A, B: the lead-in X is left out, and A starts the next
        // pass.
        m_cycle.assign(repeat, m_pass.end());
        m_pass.clear();
    } else if (m_pass.size() == maxCycle) {
        m_pass.erase(m_pass.begin());
    }
    m_pass.push_back(read);
}

std::optional<double> ReadAhead::Take(CardRead read, Clock::time_point now) {
    Learn(read);
    if (!m_fetched.empty() && now - m_fetchedAt > maxAge) {
        m_fetched.clear();
    }
    if (m_fetched.empty() || !(m_fetched.front().read == read)) {
        m_fetched.clear();
        return std::nullopt;
    }
    const double value = m_fetched.front().value;
    m_fetched.pop_front();
    return value;
}

std::vector<CardRead> ReadAhead::Plan(CardRead read) const {
    std::vector<CardRead> plan{read};
    const auto at = std::find(m_cycle.begin(), m_cycle.end(), read);
    if (at != m_cycle.end()) {
        // With the cycle A, B, C a miss on B plans B, C; a miss on C plans C alone, without
        // wrapping round to A.
        plan.insert(plan.end(), at + 1, m_cycle.end());
    }
    return plan;
}

void ReadAhead::Fetched(const std::vector<CardRead>& reads, const std::vector<double>& values,
                        Clock::time_point repliedAt) {
    m_fetched.clear();
    for (std::size_t i = 1; i < reads.size() && i < values.size(); ++i) {
        m_fetched.push_back({reads[i], values[i]});
    }
    m_fetchedAt = repliedAt;
}

void ReadAhead::Forget() {
    m_fetched.clear();
}

} // namespace zentavo::network
