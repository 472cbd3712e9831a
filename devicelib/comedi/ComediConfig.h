// The comedi card's settings, read from the key = value file /etc/zentavo/comedi.conf.
#pragma once

#include "common/KeyValueFile.h"
#include "contract/CardFacts.h"
#include "contract/ChannelPins.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::comedi {

// A pin or output with no channel reads NaN (or, for an output, writes nothing).
constexpr int noChannel = -1;

// The largest numbers the file accepts: comedi's own limits on a device's subdevices and a
// subdevice's channels, and for a port's first line as many lines as any digital subdevice has.
constexpr unsigned maxChannel = 65535;
constexpr unsigned maxSubdevice = 255;
constexpr unsigned maxFirstLine = 1023;

// How a reading of pin A against pin B is made.
enum class DifferentialPolicy {
    // The card's own differential reading where the subdevice offers one, else Subtract.
    Auto,
    // Always two ground-referenced readings, A minus B.
    Subtract,
    // The card's own differential reading where offered, else NaN.
    Nan,
};

// Eight digital lines: a subdevice and its first line, on the card's device or on another.
struct PortLines {
    // Empty: the card's own device.
    std::string device;
    int subdevice = 0;
    int firstLine = 0;

    bool operator==(const PortLines&) const = default;
};

// A port that is not configured is looked for on the card; `none` switches it off.
struct PortSetting {
    enum class Kind { Find, None, Lines } kind = Kind::Find;
    PortLines lines;

    bool operator==(const PortSetting&) const = default;
};

struct ComediConfig {
    // Empty: /dev/comedi<selector>.
    std::string device;
    // Empty: the first subdevice of that type.
    std::optional<int> analogInput;
    std::optional<int> analogOutput;
    // Channel of each input pin; A0..A11 are channels 0..11, B0..B11 channels 12..23.
    std::array<int, pinsPerBank> bankA{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::array<int, pinsPerBank> bankB{12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    // Channel of analog outputs 1 and 2.
    std::array<int, 2> outputs{0, 1};
    DifferentialPolicy differential = DifferentialPolicy::Auto;
    PortSetting p0;
    PortSetting p1;
    double vcc = nominalSupplyVolts;
    double vref = nominalReferenceVolts;
    // Time the input multiplexer gets to settle on a channel before it is converted.
    unsigned settlingUs = 0;
    // What was wrong with the file the settings came from, "FILE:LINE: reason" or "FILE:
    // reason", in order: a card whose configuration has a mistake is not opened, since a
    // switched-off output or a mistyped channel would otherwise drive the default wiring.
    std::vector<std::string> mistakes;

    bool operator==(const ComediConfig&) const = default;
};

// Where the configuration is read from: ZENTAVO_COMEDI_CONFIG, else this file.
constexpr const char* defaultConfigPath = "/etc/zentavo/comedi.conf";

// Applies one setting to config; empty when it was applied, else why not.
ConfigProblem ApplyComediSetting(std::string_view key, std::string_view value,
                                 ComediConfig& config);

// The settings of the file at path on top of the defaults; a missing default file is no
// fault (a card works without one), any other file that can't be read is reported, and so is
// a default file that is a link to nothing.
ComediConfig ReadComediConfig(const std::string& path, bool mustExist,
                              const ReportConfigMessage& report);

// The card's configuration from ZENTAVO_COMEDI_CONFIG's file, else from defaultConfigPath,
// with every message in mistakes.
ComediConfig LoadComediConfig();

} // namespace zentavo::comedi
