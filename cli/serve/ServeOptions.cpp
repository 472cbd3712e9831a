// Parses serve's options: a value that can't be read is refused, never guessed.
#include "cli/serve/ServeOptions.h"

#include "cli/ArgumentReader.h"
#include "cli/UsageError.h"
#include "cli/serve/ServeSerial.h"
#include "common/EscapedText.h"
#include "common/WholeNumber.h"

using zentavo::Quoted;
using zentavo::WholeNumber;

namespace {

// Each client is a file descriptor; the usual limit of 1024 per process leaves room for these.
constexpr int maxClientsLimit = 256;
// A day: longer is the same as never for a bench, and 0 says never plainly.
constexpr int idleTimeoutLimit = 86400;

} // namespace

// Starts from the defaults in ServeOptions and overwrites only the fields whose option appears. A
// value is checked before it is stored and the first bad one throws, so the caller gets options
// that passed every check here or none at all. --listen and --allow append to their lists; the
// other options assign.
ServeOptions ParseServeOptions(const std::vector<std::string>& arguments) {
    ServeOptions options;
    ArgumentReader reader("serve", arguments);
    std::string name;
    while (reader.Next(name)) {
        if (name == "--card") {
            const std::string text = reader.Value(name);
            // The target type is the range check: 65536 does not fit std::uint16_t, so it comes
            // back empty just like "-1", "5V" or an empty text.
            const auto card = WholeNumber<std::uint16_t>(text);
            if (!card) {
                throw UsageError("--card must be a whole number from 0 to 65535, not " +
                                 Quoted(text));
            }
            options.card = *card;
        } else if (name == "--wiring") {
            options.wiringPath = reader.Value(name);
            // An empty path already means the simulated card's loopback box, so letting one
            // through would silently ignore the option.
            if (options.wiringPath.empty()) {
                throw UsageError("--wiring needs a file name");
            }
        } else if (name == "--listen") {
            const std::string text = reader.Value(name);
            const auto address = ParseSocketAddress(text, scpiPort);
            if (!address) {
                throw UsageError("--listen must be a numeric address with an optional port "
                                 "(0.0.0.0, 192.168.1.5:5025, [::]:5025), not " +
                                 Quoted(text));
            }
            options.listen.push_back(*address);
        } else if (name == "--allow") {
            const std::string text = reader.Value(name);
            const auto network = ParseAllowedNetwork(text);
            if (!network) {
                throw UsageError("--allow must be an address or a network (192.168.1.0/24, "
                                 "fd00::/8) without host bits, not " +
                                 Quoted(text));
            }
            // The first entry ends the meaning of the empty list, which admits every client.
            options.allow.push_back(*network);
        } else if (name == "--read-only") {
            reader.NoValue(name);
            options.readOnly = true;
        } else if (name == "--max-clients") {
            const std::string text = reader.Value(name);
            const auto count = WholeNumber<int>(text);
            // The empty result must be tested first, since the comparisons dereference it. An int
            // also parses "-1", so the lower bound has to be checked here: 0 and 257 are refused,
            // 1 and 256 pass.
            if (!count || *count < 1 || *count > maxClientsLimit) {
                throw UsageError("--max-clients must be a whole number from 1 to " +
                                 std::to_string(maxClientsLimit) + ", not " + Quoted(text));
            }
            options.maxClients = *count;
        } else if (name == "--idle-timeout") {
            const std::string text = reader.Value(name);
            const auto seconds = WholeNumber<int>(text);
            // Unlike the client count, 0 is valid here and is stored as "never"; 86400 is the last
            // value taken.
            if (!seconds || *seconds < 0 || *seconds > idleTimeoutLimit) {
                throw UsageError("--idle-timeout must be a whole number of seconds from 0 (never) "
                                 "to " +
                                 std::to_string(idleTimeoutLimit) + ", not " + Quoted(text));
            }
            options.idleTimeoutSeconds = *seconds;
        } else if (name == "--http-port") {
            const std::string text = reader.Value(name);
            const auto port = WholeNumber<std::uint16_t>(text);
            if (!port) {
                throw UsageError("--http-port must be a whole number from 0 to 65535, not " +
                                 Quoted(text));
            }
            // A port of 0 is stored as a value and so differs from no port, which means no page.
            // Code that asks whether the page is wanted must test the optional, not the number.
            options.httpPort = *port;
        } else if (name == "--no-announce") {
            reader.NoValue(name);
            options.announce = false;
        } else if (name == "--serial") {
            const std::string text = reader.Value(name);
            // ServeSerialNumber returns a chosen serial unchanged, so this check is what keeps a
            // comma from splitting *IDN?. It also refuses an empty text, which would otherwise
            // select the card's own serial.
            if (!IsServeSerialNumber(text)) {
                throw UsageError("--serial must be 1 to " + std::to_string(serialNumberLimit) +
                                 " letters, digits, '-', '_' or '.', not " + Quoted(text));
            }
            options.serial = text;
        } else if (name == "--vxi11-port") {
            const std::string text = reader.Value(name);
            const auto port = WholeNumber<std::uint16_t>(text);
            // The abort channel takes the port after it.
            if (!port || *port == 65535) {
                throw UsageError("--vxi11-port must be a whole number from 0 to 65534, not " +
                                 Quoted(text));
            }
            // 0 passes the check and keeps its meaning of any free port.
            options.vxi11Port = *port;
        } else if (name == "--no-vxi11") {
            reader.NoValue(name);
            // Leaves vxi11Port alone, so the order of this option and --vxi11-port does not
            // matter.
            options.vxi11 = false;
        } else {
            // The table lets no other option through.
            throw UsageError("unknown option " + Quoted(name));
        }
    }
    return options;
}
