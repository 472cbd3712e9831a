// One client's conversation with the instrument: program messages in, reply lines out, and
// what a transport needs beside them: the status byte and a device clear.
#pragma once

#include "instrument/ClientState.h"
#include "instrument/Instrument.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A transport finds where each message ends (the raw socket at a '\n', VXI-11 at its END flag)
// and hands the whole message to Execute, without its terminator: WithoutTerminator
// (instrument/MessageTerminator.h) strips it alike for every transport. The session itself
// never looks for a terminator: a '\n' or '\r' inside a message is an invalid character.
class ScpiSession {
public:
    explicit ScpiSession(Instrument& instrument) : m_instrument(instrument) {}

    // Runs one whole program message, without its terminator, unit by unit. The replies of
    // its queries as one line, separated by ';' and ending in '\n' (IEEE 488.2's response
    // terminator, on every transport); empty when no query answered. A command error ends the
    // message; later units are not run.
    std::string Execute(std::string_view message);

    // An error found before a message could be read (a line too long).
    void Report(ScpiError error);

    // The errors reported since the last call, for the server's log.
    std::vector<ScpiError> TakeNewErrors();

    // The status byte as *STB? gives it, for a transport's own way to ask (VXI-11's
    // device_readstb). A transport holding unread replies adds statusMessageAvailable.
    std::uint8_t StatusByte() const;

    // IEEE 488.2's device clear: the next message is read afresh, from the root of the command
    // tree. The error queue, the status registers and their masks, the input settings and
    // the scan stay. The session keeps no message or reply between calls: a transport drops
    // the part of a message and the unread replies it holds itself.
    void DeviceClear();

    const ClientState& State() const { return m_client; }

private:
    Instrument& m_instrument;
    ClientState m_client;
    // A header without a leading ':' continues from the previous one's last branch.
    std::vector<std::string> m_branch;
    std::vector<ScpiError> m_newErrors;
};
