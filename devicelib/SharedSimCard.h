// The simulated card N of the user: one card of the machine, shared by every program that opens it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace zentavo::sim {

// What the card keeps between programs, until the machine restarts.
struct SimCardState {
    // The boot the card was made in (the kernel's boot id): a state from an earlier boot, left
    // in a temporary folder that outlived the restart, is no card any more.
    std::string boot;
    // The card's clock began at this CLOCK_MONOTONIC time; its signals are functions of it.
    std::int64_t clockStartNs = 0;
    // As putDAVolt gives them: the card keeps single precision.
    std::array<float, 2> outputVolts{};
    std::uint8_t p0 = 0;

    bool operator==(const SimCardState&) const = default;
};

// The state as its file holds it: a few "key = value" lines a user may read.
std::string SimCardStateText(const SimCardState& state, int card);
// The state a file's text holds; empty, with why in problem, when it is not a whole state the
// card could have written (a key missing or twice, a value out of its range).
std::optional<SimCardState> ParseSimCardState(std::string_view text, std::string& problem);

// The folder of the user's simulated cards: ZENTAVO_SIM_DIR if set, else
// $XDG_RUNTIME_DIR/zentavo-sim, else /tmp/zentavo-sim-UID.
std::string SimCardFolder();

// Card `number`, held by this program from Open until it is destroyed (or the program dies:
// the lock is the kernel's).
class SharedSimCard {
public:
    // Opens the folder (made if missing, refused when it is a link, another user's, or others
    // may write into it), takes the card's lock and reads its state; a card without a state,
    // or with one from an earlier boot, starts afresh, its clock at now. Empty, with why in
    // problem, when the card can't be held: another program holds it (its process id then in
    // holderProcess, -1 when it can't be told; else that stays 0), or the folder is refused.
    static std::unique_ptr<SharedSimCard> Open(int number, std::string& problem,
                                               int& holderProcess);
    ~SharedSimCard();
    SharedSimCard(const SharedSimCard&) = delete;
    SharedSimCard& operator=(const SharedSimCard&) = delete;

    const SimCardState& State() const { return m_state; }
    // The folder as SimCardFolder named it, and the card's number in it.
    const std::string& Folder() const { return m_path; }
    int Number() const { return m_number; }
    // The card's clock at a moment of the steady clock, in seconds.
    double CardSeconds(std::chrono::steady_clock::time_point moment) const;

    // Change the state and write it whole, if it changed. A setting that can't be saved did not
    // stick: the state stays as it was and the result is false (a refused setting), the reason
    // in problem, said once until a save succeeds again (problem is empty otherwise).
    bool SetOutput(int output, float volts, std::string& problem);
    bool SetP0(std::uint8_t value, std::string& problem);

    // Said when a state file could not be read and the card started afresh; empty otherwise.
    const std::string& StartNote() const { return m_startNote; }

    // Whether the folder's lock file is still the one this card locked. Once it was removed or
    // replaced (by hand, or with its folder, as logind empties /run/user/UID at the user's last
    // logout) another program can take the card, so this one must no longer use it; why, in
    // problem, when not.
    bool StillHeld(std::string& problem) const;

private:
    SharedSimCard(int folder, int lock, int number, std::string path);
    bool Save(std::string& problem);

    int m_folder;
    int m_lock;
    int m_number;
    std::string m_path;
    // The lock file by a path that does not depend on the current folder, and what it was.
    std::string m_lockPath;
    struct stat m_lockStatus {};
    SimCardState m_state;
    std::string m_startNote;
    bool m_saveFailureTold = false;
};

} // namespace zentavo::sim
