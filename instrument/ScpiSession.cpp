// Runs program messages against the command table, keeping IEEE 488.2's error and status rules.
#include "instrument/ScpiSession.h"

#include "instrument/ScpiCommandTable.h"
#include "instrument/StatusBits.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace {

// Takes one message from text to reply, unit by unit. Execute checks the bytes, splits the
// message, finds a command for each header and runs it, joining the answers of the queries. The
// units of a message are linked by m_branch, the header path a following unit may continue from.
// Errors go through Report, which sets the client's status bit, queues the error for the client
// and keeps a copy until TakeNewErrors fetches it.
std::string HeaderAsWritten(const ProgramUnit& unit) {
    std::string header;
    for (const auto& node : unit.nodes) {
        header += header.empty() ? "" : ":";
        header += node;
    }
    return (unit.rooted ? ":" : "") + header + (unit.query ? "?" : "");
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

void ScpiSession::Report(ScpiError error) {
    // Bounded for the log as the queue bounds it.
    error = WithBoundedDetail(std::move(error));
    m_client.eventStatus |= EventStatusBitOf(error.code);
    // Copied here first, because the push into the client's queue moves the error away.
    m_newErrors.push_back(error);
    m_client.errors.Push(std::move(error));
}

std::vector<ScpiError> ScpiSession::TakeNewErrors() {
    // Leaves the list empty, so each error is handed out once; the client's own queue is not
    // touched.
    return std::exchange(m_newErrors, {});
}

std::uint8_t ScpiSession::StatusByte() const {
    return m_client.StatusByte();
}

void ScpiSession::DeviceClear() {
    // Forgets the header path alone. Queued errors and status bits stay.
    m_branch.clear();
}

std::string ScpiSession::Execute(std::string_view message) {
    if (const auto invalid = FindInvalidByte(message); invalid != std::string_view::npos) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "byte 0x%02X at column %zu, line ignored",
                      static_cast<unsigned>(static_cast<unsigned char>(message[invalid])),
                      invalid + 1);
        Report({errorInvalidCharacter, detail});
        return {};
    }
    if (IsBlank(message)) {
        return {};
    }
    // Each message starts at the root of the command tree.
    m_branch.clear();
    m_client.messageReadings = 0;
    const auto units = SplitProgramMessage(message);
    std::string replies;
    bool answered = false;
    // A stop ends the message where it is; the server is about to close the card.
    for (std::size_t i = 0; i < units.size() && !m_instrument.Stopping(); ++i) {
        // "*RST;" ends with an empty unit: nothing to run.
        if (i + 1 == units.size() && i > 0 && IsBlank(units[i])) {
            break;
        }
        ParsedUnit parsed = ParseProgramUnit(units[i]);
        if (parsed.error.code != 0) {
            Report(std::move(parsed.error));
            break;
        }
        const ProgramUnit& unit = parsed.unit;
        // A header without ':' first continues from the previous one's branch; where it
        // names nothing there, it is read from the root, as most instruments forgive
        // "MEAS:VOLT?;SYST:ERR?".
        std::vector<std::vector<std::string>> tries;
        // After "MEAS:VOLT?" the branch is MEAS, so a following "CURR?" is tried as MEAS:CURR and
        // then as CURR.
        if (!unit.common && !unit.rooted && i > 0 && !m_branch.empty()) {
            tries.push_back(m_branch);
            tries.back().insert(tries.back().end(), unit.nodes.begin(), unit.nodes.end());
        }
        tries.push_back(unit.nodes);

        const ScpiCommand* command = nullptr;
        std::vector<std::string> nodes;
        std::optional<int> headerSuffix;
        bool suffixOutOfRange = false;
        for (const auto& tried : tries) {
            const WrittenHeader written = ReadWrittenHeader(tried);
            for (const auto& candidate : ScpiCommandTable()) {
                // A command and its query are separate rows, so a header that exists only in the
                // other form ends as an undefined header.
                if (candidate.query != unit.query) {
                    continue;
                }
                const HeaderMatch match = candidate.header.Match(written);
                if (match == HeaderMatch::Yes) {
                    command = &candidate;
                    nodes = tried;
                    headerSuffix = candidate.header.ListedSuffix(written);
                    break;
                }
                // Remembered over all the tries but used only if none matches, so that the client
                // learns the header exists and just its number is wrong.
                suffixOutOfRange = suffixOutOfRange || match == HeaderMatch::SuffixOutOfRange;
            }
            if (command != nullptr) {
                break;
            }
        }
        if (command == nullptr) {
            Report({suffixOutOfRange ? errorHeaderSuffixOutOfRange : errorUndefinedHeader,
                    HeaderAsWritten(unit)});
            break;
        }
        if (!unit.common) {
            // Taken from the nodes that matched, including a branch put in front. Common commands
            // leave it alone, so "*OPC?" between two units does not break the path. It is set
            // before the command runs, so a refused or failed one still counts for the next unit.
            m_branch.assign(nodes.begin(), nodes.end() - 1);
        }
        if (command->outputs == Outputs::Changed && m_instrument.readOnly) {
            Report({errorCommandProtected, "the server is read-only"});
            continue;
        }
        std::string reply;
        CommandCall call{m_instrument, m_client, unit.parameters, reply, headerSuffix};
        ScpiError error = command->Run(call);
        if (error.code != 0) {
            // Worked out before the error is moved away. A command error such as -109 ends the
            // message, while others, such as -222, skip just this unit.
            const bool commandError = EventStatusBitOf(error.code) == statusCommandError;
            Report(std::move(error));
            if (commandError) {
                break;
            }
            continue;
        }
        if (unit.query) {
            // Goes by answered and not by replies being empty, so that an empty first reply still
            // gets its separator.
            replies += answered ? ";" : "";
            replies += reply;
            answered = true;
        }
    }
    if (answered) {
        replies += '\n';
    }
    return replies;
}
