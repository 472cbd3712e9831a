// One client's conversation with the instrument: program messages in, reply lines out.
#pragma once

#include "instrument/ClientState.h"
#include "instrument/Instrument.h"

#include <string>
#include <string_view>
#include <vector>

class ScpiSession {
public:
    explicit ScpiSession(Instrument& instrument) : m_instrument(instrument) {}

    // Runs one program message, a line without its terminator, unit by unit. The replies of
    // its queries as one line, separated by ';' and ending in '\n' (IEEE 488.2); empty when
    // no query answered. A command error ends the message; later units are not run.
    std::string Execute(std::string_view message);

    // An error found before a message could be read (a line too long).
    void Report(ScpiError error);

    // The errors reported since the last call, for the server's log.
    std::vector<ScpiError> TakeNewErrors();

    const ClientState& State() const { return m_client; }

private:
    Instrument& m_instrument;
    ClientState m_client;
    // A header without a leading ':' continues from the previous one's last branch.
    std::vector<std::string> m_branch;
    std::vector<ScpiError> m_newErrors;
};
