// The error queue: a full queue keeps its oldest errors and says that later ones were lost.
#include "instrument/ErrorQueue.h"

#include <utility>

void ErrorQueue::Push(ScpiError error) {
    if (m_errors.size() < capacity) {
        m_errors.push_back(WithBoundedDetail(std::move(error)));
        return;
    }
    m_errors.back() = {errorQueueOverflow, {}};
}

ScpiError ErrorQueue::Next() {
    if (m_errors.empty()) {
        return {};
    }
    ScpiError error = std::move(m_errors.front());
    m_errors.pop_front();
    return error;
}
