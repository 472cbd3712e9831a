// The simulated card's state and lock in a private folder of the user, shared between programs.
#include "devicelib/SharedSimCard.h"

#include "common/ConfigProblem.h"
#include "common/EscapedText.h"
#include "common/KeyValueFile.h"
#include "common/ShortestFloatNumber.h"
#include "common/ShortestNumber.h"
#include "common/WholeNumber.h"
#include "contract/CardFacts.h"
#include "devicelib/CardLock.h"
#include "devicelib/trace/QuietWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zentavo::sim {

namespace {

// A state is a few lines; anything larger is no state of ours.
constexpr std::size_t maxStateBytes = 4096;

std::string Reason(int error) {
    return std::strerror(error);
}

std::string BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

std::int64_t MonotonicNs(std::chrono::steady_clock::time_point moment) {
    // steady_clock is CLOCK_MONOTONIC on Linux: one clock for every process of the machine.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
}

// The folder, opened without following a link; made (0700) if it is missing. Refused when it
// is another user's or others may write into it: they could plant a state or hold the lock.
int OpenOwnFolder(const std::string& path, std::string& problem) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int folder = ::open(path.c_str(), flags);
    if (folder < 0 && errno == ENOENT) {
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = path + ": cannot make the simulated card's folder: " + Reason(errno);
            return -1;
        }
        folder = ::open(path.c_str(), flags);
    }
    if (folder < 0) {
        const int error = errno;
        struct stat link {};
        // O_DIRECTORY with O_NOFOLLOW says ENOTDIR of a link, as of a file.
        const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        problem = path + ": " +
                  (isLink ? "a symbolic link, not a folder of your own"
                          : "cannot open the simulated card's folder: " + Reason(error));
        return -1;
    }
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
        problem = path + ": " + Reason(errno);
    } else if (status.st_uid != ::geteuid()) {
        problem = path + ": belongs to uid " + std::to_string(status.st_uid) +
                  ", not to you: another user may have made it to hold or plant your card";
    } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        problem = path + ": others may write into it (mode " + mode +
                  "): they could plant your card's state; make it yours alone (chmod 700)";
    }
    if (!problem.empty()) {
        ::close(folder);
        return -1;
    }
    return folder;
}

// The state file's text, when it is a regular file of ours and small; empty if there is none.
std::optional<std::string> ReadStateFile(int folder, const std::string& name,
                                         std::string& problem) {
    const int file = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        if (errno != ENOENT) {
            problem = "cannot read: " + Reason(errno);
        }
        return std::nullopt;
    }
    struct stat status {};
    std::string text;
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > static_cast<off_t>(maxStateBytes)) {
        problem = "not a card's state file";
    } else {
        text.resize(maxStateBytes);
        const ssize_t got = ::read(file, text.data(), text.size());
        if (got < 0) {
            problem = "cannot read: " + Reason(errno);
        }
        text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    }
    ::close(file);
    if (!problem.empty()) {
        return std::nullopt;
    }
    return text;
}

std::string CardName(int number) {
    return "card" + std::to_string(number);
}

} // namespace

std::string SimCardStateText(const SimCardState& state, int card) {
    return "# The simulated card " + std::to_string(card) +
           " of this user, shared by every program that opens it; written whole by the\n"
           "# card library on each change. Remove this file to start the card afresh.\n"
           "boot = " +
           state.boot + "\nclock_ns = " + std::to_string(state.clockStartNs) +
           "\naout1 = " + ShortestFloatNumber(state.outputVolts[0]) +
           "\naout2 = " + ShortestFloatNumber(state.outputVolts[1]) +
           "\np0 = " + std::to_string(state.p0) + "\n";
}

std::optional<SimCardState> ParseSimCardState(std::string_view text, std::string& problem) {
    // Anything the card itself would never have written is damage: a value out of its range,
    // or a key twice (a later line would quietly win, and another key could be missing).
    SimCardState state;
    std::vector<std::string> seen;
    ParseKeyValueText(
        text, "",
        [&](std::string_view key, std::string_view value) -> ConfigProblem {
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
                return std::string(key) + " is given twice";
            }
            seen.emplace_back(key);
            if (key == "boot") {
                state.boot = std::string(value);
                return std::nullopt;
            }
            if (key == "clock_ns") {
                // A moment of CLOCK_MONOTONIC, which starts at 0.
                const auto ns = WholeNumber<std::int64_t>(value);
                if (!ns) {
                    return "clock_ns is no whole number";
                }
                if (*ns < 0) {
                    return std::string("clock_ns is below 0");
                }
                state.clockStartNs = *ns;
                return std::nullopt;
            }
            if (key == "aout1" || key == "aout2") {
                const auto volts = FiniteNumber(value);
                if (!volts) {
                    return std::string(key) + " is no number";
                }
                if (*volts < outputVoltsMin || *volts > outputVoltsMax) {
                    return std::string(key) + " is not " + ShortestNumber(outputVoltsMin) + " to " +
                           ShortestNumber(outputVoltsMax) + " V";
                }
                state.outputVolts[key == "aout1" ? 0 : 1] = static_cast<float>(*volts);
                return std::nullopt;
            }
            if (key == "p0") {
                const auto p0 = WholeNumber<unsigned>(value);
                if (!p0 || *p0 > 255) {
                    return std::string("p0 is not 0 to 255");
                }
                state.p0 = static_cast<std::uint8_t>(*p0);
                return std::nullopt;
            }
            return "unknown key " + Quoted(key);
        },
        [&](const std::string& message) {
            if (problem.empty()) {
                // ":LINE: reason", the file named by the caller.
                problem = "line " + message.substr(1);
            }
        });
    if (problem.empty() && seen.size() != 5) {
        problem = "not all of boot, clock_ns, aout1, aout2 and p0";
    }
    if (!problem.empty()) {
        return std::nullopt;
    }
    return state;
}

std::string SimCardFolder() {
    if (const char* chosen = ConfigPathFromEnvironment("ZENTAVO_SIM_DIR")) {
        return chosen;
    }
    if (const char* runtime = ConfigPathFromEnvironment("XDG_RUNTIME_DIR")) {
        return std::string(runtime) + "/zentavo-sim";
    }
    return "/tmp/zentavo-sim-" + std::to_string(::geteuid());
}

std::unique_ptr<SharedSimCard> SharedSimCard::Open(int number, std::string& problem,
                                                   int& holderProcess) {
    holderProcess = 0;
    const std::string path = SimCardFolder();
    const int folder = OpenOwnFolder(path, problem);
    if (folder < 0) {
        return nullptr;
    }
    const std::string name = CardName(number);
    const std::string lockName = name + ".lock";
    // A program the card's holder starts must not inherit the lock, nor keep it after it ends.
    const int lock = ::openat(folder, lockName.c_str(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (lock < 0) {
        problem = path + "/" + lockName + ": " + Reason(errno);
        ::close(folder);
        return nullptr;
    }
    if (const int error = TakeCardLock(lock); error == EWOULDBLOCK) {
        holderProcess = CardLockHolderProcess(lock);
        problem = CardInUseMessage("simulated card " + std::to_string(number) + " (" + path + ")",
                                   CardProcessName(holderProcess));
        ::close(lock);
        ::close(folder);
        return nullptr;
    } else if (error != 0) {
        problem = path + "/" + lockName + ": cannot lock: " + Reason(error);
        ::close(lock);
        ::close(folder);
        return nullptr;
    }
    std::unique_ptr<SharedSimCard> card(new SharedSimCard(folder, lock, number, path));
    std::error_code noFolder;
    card->m_lockPath = std::filesystem::absolute(path + "/" + lockName, noFolder).string();
    ::fstat(lock, &card->m_lockStatus);
    const std::string boot = BootId();
    const std::int64_t now = MonotonicNs(std::chrono::steady_clock::now());
    std::string stateProblem;
    const auto text = ReadStateFile(folder, name + ".state", stateProblem);
    std::optional<SimCardState> kept;
    if (text) {
        kept = ParseSimCardState(*text, stateProblem);
    }
    if (kept && kept->boot == boot && kept->clockStartNs <= now) {
        card->m_state = *kept;
    } else {
        card->m_state.boot = boot;
        card->m_state.clockStartNs = now;
        if (!stateProblem.empty()) {
            card->m_startNote = path + "/" + name + ".state: " + stateProblem +
                                "; simulated card " + std::to_string(number) + " starts afresh";
        }
        std::string saveProblem;
        card->Save(saveProblem);
        if (!saveProblem.empty()) {
            card->m_startNote += (card->m_startNote.empty() ? "" : "\n") + saveProblem;
        }
    }
    return card;
}

SharedSimCard::SharedSimCard(int folder, int lock, int number, std::string path)
    : m_folder(folder), m_lock(lock), m_number(number), m_path(std::move(path)) {}

SharedSimCard::~SharedSimCard() {
    ::close(m_lock);
    ::close(m_folder);
}

bool SharedSimCard::StillHeld(std::string& problem) const {
    struct stat now {};
    if (::lstat(m_lockPath.c_str(), &now) == 0 && now.st_dev == m_lockStatus.st_dev &&
        now.st_ino == m_lockStatus.st_ino) {
        return true;
    }
    problem = "simulated card " + std::to_string(m_number) + " (" + m_path + "): its lock " +
              m_lockPath +
              " was removed or replaced, so another program may hold the card now; this program "
              "lets go of it (open it again to go on)";
    return false;
}

double SharedSimCard::CardSeconds(std::chrono::steady_clock::time_point moment) const {
    return static_cast<double>(MonotonicNs(moment) - m_state.clockStartNs) * 1e-9;
}

// A value the card already has is not written again: the panel and the self-test write the
// same outputs over and over, and a write costs a file and a rename.
bool SharedSimCard::SetOutput(int output, float volts, std::string& problem) {
    float& kept = m_state.outputVolts[static_cast<std::size_t>(output - 1)];
    const float before = kept;
    if (kept == volts) {
        return true;
    }
    kept = volts;
    if (!Save(problem)) {
        kept = before;
        return false;
    }
    return true;
}

bool SharedSimCard::SetP0(std::uint8_t value, std::string& problem) {
    const std::uint8_t before = m_state.p0;
    if (before == value) {
        return true;
    }
    m_state.p0 = value;
    if (!Save(problem)) {
        m_state.p0 = before;
        return false;
    }
    return true;
}

// A new file renamed over the old one: a reader, or the next program after a crash or a kill,
// finds the old state or the new one, never a torn one. Not synced to the disk: the state only
// has to outlive programs, not the machine.
bool SharedSimCard::Save(std::string& problem) {
    const std::string name = CardName(m_number) + ".state";
    const std::string fresh = name + ".new";
    const std::string text = SimCardStateText(m_state, m_number);
    int error = 0;
    // Whatever is left under the new file's name (a FIFO would block the open until a reader
    // came, a link would lead elsewhere) goes first: only a file made here is written and
    // renamed. The lock keeps every other program of ours from saving meanwhile.
    ::unlinkat(m_folder, fresh.c_str(), 0);
    const int file =
        ::openat(m_folder, fresh.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (file < 0) {
        error = errno;
    } else {
        // A file-size limit gives EFBIG here, never a SIGXFSZ that would end the program. A
        // write cut short is tried on, so that the next one says why (a full disk, the limit).
        std::size_t done = 0;
        while (done < text.size() && error == 0) {
            const ssize_t written =
                WriteWithoutSignals(file, text.data() + done, text.size() - done);
            if (written > 0) {
                done += static_cast<std::size_t>(written);
            } else {
                error = written < 0 ? errno : ENOSPC;
            }
        }
        if (::close(file) != 0 && error == 0) {
            error = errno;
        }
        if (error == 0 && ::renameat(m_folder, fresh.c_str(), m_folder, name.c_str()) != 0) {
            error = errno;
        }
        // A full disk leaves the file made here empty or cut short: no state, and no use.
        if (error != 0) {
            ::unlinkat(m_folder, fresh.c_str(), 0);
        }
    }
    if (error == 0) {
        m_saveFailureTold = false;
        return true;
    }
    if (!m_saveFailureTold) {
        m_saveFailureTold = true;
        problem = m_path + "/" + name + ": cannot save the card's state: " + Reason(error) +
                  "; the card refuses each setting it cannot save (said once until a save "
                  "succeeds)";
    }
    return false;
}

} // namespace zentavo::sim
