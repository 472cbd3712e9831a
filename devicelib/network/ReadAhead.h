// Learns the cycle of reads a caller makes (the panel's twelve inputs and P1 per tick), so that
// one exchange with the server fetches a whole tick, and serves the rest of the tick from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zentavo::network {

// One read call: an input by its channel code, or port P1.
struct CardRead {
    enum class Kind { Input, PortP1 };
    Kind kind = Kind::Input;
    std::uint8_t code = 0;

    static CardRead Input(std::uint8_t channelCode) { return {Kind::Input, channelCode}; }
    static CardRead PortP1() { return {Kind::PortP1, 0}; }
    bool operator==(const CardRead&) const = default;
};

class ReadAhead {
public:
    using Clock = std::chrono::steady_clock;

    // A fetched value not taken within this time after the server answered is dropped. Far
    // below any caller's tick (the panel's is 333 ms), and far above the time the panel spends
    // between the reads of one tick (painting a row's gauges), so a value never serves a later
    // tick than the one it was fetched for.
    static constexpr std::chrono::milliseconds maxAge{50};
    // A cycle is at most this long: one exchange stays far inside the 240 readings a line may
    // take, and a caller that never repeats itself costs little memory.
    static constexpr std::size_t maxCycle = 64;

    // A value fetched for this read and not yet served, while fresh, and only in the order it
    // was fetched: a read out of that order drops the rest. Every read also teaches the cycle.
    std::optional<double> Take(CardRead read, Clock::time_point now);

    // What to fetch for a read that Take could not serve: the read itself first, then the rest
    // of the cycle after it.
    std::vector<CardRead> Plan(CardRead read) const;

    // The values of a Plan's exchange, in its order; the first is the caller's to serve at once,
    // the rest wait for their reads. Replaces whatever was fetched before.
    void Fetched(const std::vector<CardRead>& reads, const std::vector<double>& values,
                 Clock::time_point repliedAt);

    // After a write, an open or a close: what was fetched may no longer be what the card reads.
    // The cycle stays learnt.
    void Forget();

private:
    void Learn(CardRead read);

    struct Pending {
        CardRead read;
        double value = 0;
    };
    std::deque<Pending> m_fetched;
    Clock::time_point m_fetchedAt{};
    // The reads since the cycle last began again, and the last whole cycle.
    std::vector<CardRead> m_pass;
    std::vector<CardRead> m_cycle;
};

} // namespace zentavo::network
