// A client's SCPI error queue: oldest first, bounded in entries and in each one's detail, its
// last entry -350 once it overflows.
#pragma once

#include "instrument/ScpiError.h"

#include <cstddef>
#include <deque>

class ErrorQueue {
public:
    // SCPI asks for room for at least two; instruments keep a few dozen.
    static constexpr std::size_t capacity = 32;

    void Push(ScpiError error);
    // The oldest entry, removed; 0,"No error" when empty.
    ScpiError Next();
    std::size_t Count() const { return m_errors.size(); }
    void Clear() { m_errors.clear(); }

private:
    std::deque<ScpiError> m_errors;
};
