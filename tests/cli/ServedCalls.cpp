// Matches the client's trace against the server's, allowing only the reads read-ahead dropped.
#include "ServedCalls.h"

#include <algorithm>
#include <array>

namespace {

// Filters both traces down to card calls, then walks the client's in order with an index into the
// server's that only moves forward. Server reads that ask something other than the client's next
// call are stepped over; the first client call without an equal ends the walk with a message.
std::string NameOf(const std::string& call) {
    return call.substr(0, call.find(' '));
}

// "getADV 1 0x00" of "getADV 1 0x00 = 0.5": what was asked, without what came back.
std::string Question(const std::string& call) {
    return call.substr(0, call.find(" = "));
}

bool IsRead(const std::string& call) {
    const std::string name = NameOf(call);
    return name == "getADV" || name == "GetDigitalPortP1";
}

} // namespace

std::vector<std::string> CardCalls(const std::vector<std::string>& calls) {
    static const std::array<std::string, 6> cardCalls = {
        "getADV", "GetDigitalPortP1", "GetUDC", "GetADRefVoltage", "putDAVolt", "SetDigitalPortP0"};
    std::vector<std::string> kept;
    for (const std::string& call : calls) {
        if (std::find(cardCalls.begin(), cardCalls.end(), NameOf(call)) != cardCalls.end())
            kept.push_back(call);
    }
    return kept;
}

std::string CallByCallDifference(const std::vector<std::string>& clientCalls,
                                 const std::vector<std::string>& serverCalls) {
    const std::vector<std::string> client = CardCalls(clientCalls);
    const std::vector<std::string> server = CardCalls(serverCalls);
    std::size_t next = 0;
    for (std::size_t i = 0; i < client.size(); ++i) {
        // Results are left out of this comparison, so a read with the same question but another
        // result is reported below, not skipped. When the client is at "getADV 1 0x01 = 0.2", a
        // server "getADV 1 0x00 = 0.5" is passed over, while a putDAVolt there stops the loop and
        // counts as a mismatch.
        while (next < server.size() && IsRead(server[next]) &&
               Question(server[next]) != Question(client[i]))
            ++next;
        if (next == server.size())
            return "client call " + std::to_string(i + 1) + " '" + client[i] +
                   "' never reached the server";
        // Both positions count from 1 within the filtered lists, not within the full traces.
        if (server[next] != client[i])
            return "client call " + std::to_string(i + 1) + " '" + client[i] + "' is '" +
                   server[next] + "' on the server (its card call " + std::to_string(next + 1) +
                   ")";
        ++next;
    }
    return {};
}
