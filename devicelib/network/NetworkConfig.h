// The network card's settings: which server serves each card, how long to wait, what to allow.
#pragma once

#include "common/KeyValueFile.h"
#include "devicelib/network/ServerAddress.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::network {

// card0 to card15 name a server of their own; any other card is `address`'s.
constexpr int maxCardKey = 15;
constexpr int minTimeoutMs = 10;
constexpr int maxTimeoutMs = 60000;

struct NetworkConfig {
    ServerAddress address;
    std::array<std::optional<ServerAddress>, maxCardKey + 1> cards{};
    // No call waits longer for the server.
    int timeoutMs = 1000;
    // Writes are refused here, without asking the server.
    bool readOnly = false;
    bool readAhead = true;
    // "FILE:LINE: reason" or "FILE: reason", in order: a card whose configuration has a mistake
    // stays closed, since a mistyped address would otherwise reach some other machine's card.
    std::vector<std::string> mistakes;

    // The server of the machine whose card number `card` is meant.
    const ServerAddress& ServerForCard(int card) const;

    bool operator==(const NetworkConfig&) const = default;
};

constexpr const char* systemConfigPath = "/etc/zentavo/network.conf";

// Applies one setting to config; empty when it was applied, else why not.
ConfigProblem ApplyNetworkSetting(std::string_view key, std::string_view value,
                                  NetworkConfig& config);

// The settings of the file at path on top of the defaults; a missing file that need not exist
// is no fault (the defaults reach the machine's own server).
NetworkConfig ReadNetworkConfig(const std::string& path, bool mustExist,
                                const ReportConfigMessage& report);

// The one file the settings come from, and whether it must be there.
struct NetworkConfigFile {
    std::string path;
    bool mustExist = false;

    bool operator==(const NetworkConfigFile&) const = default;
};

// The file ZENTAVO_NETWORK_CONFIG names (named), else the user's own
// ${XDG_CONFIG_HOME:-$HOME/.config}/zentavo/network.conf when it is there, else
// systemConfigPath. Null or empty variables count as not set; a relative XDG_CONFIG_HOME is
// ignored, as the XDG rules say.
NetworkConfigFile ChooseNetworkConfigFile(const char* named, const char* xdgConfigHome,
                                          const char* home);

// The card's configuration from the file the environment chooses, with every message in
// mistakes.
NetworkConfig LoadNetworkConfig();

} // namespace zentavo::network
