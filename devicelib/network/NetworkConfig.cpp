// Reads the network card's settings from the environment's file, the user's or the machine's.
#include "devicelib/network/NetworkConfig.h"

#include "common/ApplyWord.h"
#include "common/EscapedText.h"
#include "common/WholeNumber.h"

#include <cstdlib>
#include <sys/stat.h>

namespace zentavo::network {

namespace {

// Builds a NetworkConfig from the defaults and the settings of one file. The environment decides
// the file, and each key and value read from it pass to ApplyNetworkSetting, which returns a text
// when it refuses a setting and nothing when it takes it. LoadNetworkConfig returns a config even
// when there were messages and puts them in its mistakes, so a caller must look there before using
// the addresses. ServerForCard then answers from the finished config.
ConfigProblem ApplyTimeout(std::string_view value, int& timeoutMs) {
    const auto number = WholeNumber<unsigned>(value);
    // Both limits are allowed: 10 and 60000 pass, 9 and 60001 do not. A refused value leaves
    // timeoutMs as it was.
    if (!number || *number < static_cast<unsigned>(minTimeoutMs) ||
        *number > static_cast<unsigned>(maxTimeoutMs)) {
        return "timeout_ms must be whole milliseconds from " + std::to_string(minTimeoutMs) +
               " to " + std::to_string(maxTimeoutMs) + ", not " + Quoted(value);
    }
    timeoutMs = static_cast<int>(*number);
    return std::nullopt;
}

// "card7" -> 7; nothing for any other key.
std::optional<int> CardKey(std::string_view key) {
    // Six characters hold "card" and two digits, so "card15" goes on and "card007" stops here.
    if (!key.starts_with("card") || key.size() > 6) {
        return std::nullopt;
    }
    const auto number = WholeNumber<unsigned>(key.substr(4));
    // "card07" is no key: one spelling per card, so two lines can't name one card unseen.
    if (!number || *number > maxCardKey || (key.size() == 6 && key[4] == '0')) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

bool Exists(const std::string& path) {
    struct stat status {};
    // lstat: a link to nothing is still the file the user meant; reading it says so.
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

// A card without an entry of its own, or a number outside 0 to 15, gets `address`, so the array is
// never indexed out of bounds. The reference points into this config and must not outlive it.
const ServerAddress& NetworkConfig::ServerForCard(int card) const {
    if (card >= 0 && card <= maxCardKey && cards[static_cast<std::size_t>(card)]) {
        return *cards[static_cast<std::size_t>(card)];
    }
    return address;
}

ConfigProblem ApplyNetworkSetting(std::string_view key, std::string_view value,
                                  NetworkConfig& config) {
    if (key == "address") {
        return ParseServerAddress(value, config.address);
    }
    if (const auto card = CardKey(key)) {
        ServerAddress address;
        // Parsed into a local first, so a refused value leaves the card's entry as it was.
        if (auto problem = ParseServerAddress(value, address)) {
            return problem;
        }
        config.cards[static_cast<std::size_t>(*card)] = std::move(address);
        return std::nullopt;
    }
    if (key == "timeout_ms") {
        return ApplyTimeout(value, config.timeoutMs);
    }
    if (key == "read_only") {
        return ApplyWord(key, value, {{"no", false}, {"yes", true}}, config.readOnly);
    }
    if (key == "read_ahead") {
        return ApplyWord(key, value, {{"yes", true}, {"no", false}}, config.readAhead);
    }
    // Near misses such as "card07" and "card16" end here too, since CardKey gives nothing for
    // them.
    return "unknown key " + Quoted(key);
}

NetworkConfig ReadNetworkConfig(const std::string& path, bool mustExist,
                                const ReportConfigMessage& report) {
    NetworkConfig config;
    ReadSettingsFile(
        path, mustExist,
        [&](std::string_view key, std::string_view value) {
            return ApplyNetworkSetting(key, value, config);
        },
        report);
    return config;
}

NetworkConfigFile ChooseNetworkConfigFile(const char* named, const char* xdgConfigHome,
                                          const char* home) {
    if (named != nullptr && *named != '\0') {
        // Not tested with Exists: a wrong name has to be reported, not passed over for another
        // file.
        return {named, true};
    }
    std::string userFolder;
    // With XDG_CONFIG_HOME "conf" and HOME "/home/u" the folder is "/home/u/.config". An absolute
    // XDG_CONFIG_HOME whose file is absent leads to the system file; HOME is not tried then.
    if (xdgConfigHome != nullptr && *xdgConfigHome == '/') {
        userFolder = xdgConfigHome;
    } else if (home != nullptr && *home == '/') {
        userFolder = std::string(home) + "/.config";
    }
    if (!userFolder.empty()) {
        std::string userFile = userFolder + "/zentavo/network.conf";
        if (Exists(userFile)) {
            return {std::move(userFile), true};
        }
    }
    return {systemConfigPath, false};
}

NetworkConfig LoadNetworkConfig() {
    const auto file = ChooseNetworkConfigFile(ConfigPathFromEnvironment("ZENTAVO_NETWORK_CONFIG"),
                                              std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    std::vector<std::string> mistakes;
    // The messages go to a local list because the config they belong to does not exist until this
    // call returns.
    auto config = ReadNetworkConfig(file.path, file.mustExist, [&](const std::string& message) {
        mistakes.push_back(message);
    });
    config.mistakes = std::move(mistakes);
    return config;
}

} // namespace zentavo::network
