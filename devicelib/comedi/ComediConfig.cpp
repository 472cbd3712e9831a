// Reads the comedi card's settings: device, subdevices, pin and output channels, ports.
#include "devicelib/comedi/ComediConfig.h"

#include "common/ApplyWord.h"
#include "common/ConfigProblem.h"
#include "common/EscapedText.h"
#include "common/PinKey.h"
#include "common/WholeNumber.h"
#include "common/Words.h"
#include "devicelib/config/VoltsAndMicroseconds.h"


namespace zentavo::comedi {

namespace {

// Turns key and value pairs into a ComediConfig. LoadComediConfig picks the path and gathers the
// messages; ReadComediConfig starts from the defaults and has ReadSettingsFile pass pairs to
// ApplyComediSetting, which chooses the field by key and the helper by the kind of value. An empty
// ConfigProblem means the setting was applied, otherwise it holds the reason. The channel,
// subdevice, port and volts helpers write their field only after accepting the value, so a refused
// one leaves the earlier setting in place.
ConfigProblem ApplyChannel(std::string_view value, int& channel) {
    if (value == "none") {
        channel = noChannel;
        return std::nullopt;
    }
    const auto number = WholeNumber<unsigned>(value);
    // The limit also keeps the cast to int below in range: 65535 is taken, 65536 refused.
    if (!number || *number > maxChannel) {
        return "expected a channel number or 'none', not " + Quoted(value);
    }
    channel = static_cast<int>(*number);
    return std::nullopt;
}

// There is no word for "none" here: leaving the key out keeps the optional empty, which means the
// first subdevice of that type.
ConfigProblem ApplySubdevice(std::string_view value, std::optional<int>& subdevice) {
    const auto number = WholeNumber<unsigned>(value);
    if (!number || *number > maxSubdevice) {
        return "expected a subdevice number, not " + Quoted(value);
    }
    subdevice = static_cast<int>(*number);
    return std::nullopt;
}

// "[DEVICE] SUBDEVICE:FIRST_LINE" or "none".
ConfigProblem ApplyPort(std::string_view value, PortSetting& port) {
    if (value == "none") {
        // Replacing the whole setting also drops the device and lines an earlier value may have
        // stored.
        port = {PortSetting::Kind::None, {}};
        return std::nullopt;
    }
    const auto words = SplitWords(value);
    const auto malformed =
        "expected '[DEVICE] SUBDEVICE:FIRST_LINE' or 'none', not " + Quoted(value);
    if (words.size() > 2) {
        return malformed;
    }
    const std::string_view lines = words.back();
    const auto colon = lines.find(':');
    if (colon == std::string_view::npos) {
        return malformed;
    }
    const auto subdevice = WholeNumber<unsigned>(lines.substr(0, colon));
    const auto firstLine = WholeNumber<unsigned>(lines.substr(colon + 1));
    if (!subdevice || !firstLine) {
        return malformed;
    }
    // Well formed but out of range, such as "0:1024", so the message names the limits instead of
    // the syntax.
    if (*subdevice > maxSubdevice || *firstLine > maxFirstLine) {
        return "SUBDEVICE must be 0 to " + std::to_string(maxSubdevice) + " and FIRST_LINE 0 to " +
               std::to_string(maxFirstLine) + ", not " + Quoted(value);
    }
    port.kind = PortSetting::Kind::Lines;
    port.lines = {words.size() == 2 ? std::string(words.front()) : std::string(),
                  static_cast<int>(*subdevice), static_cast<int>(*firstLine)};
    return std::nullopt;
}

ConfigProblem ApplyVolts(std::string_view value, double& volts) {
    ConfigProblem problem;
    const auto number = SettingVolts(value, problem);
    if (number) {
        volts = *number;
    }
    return problem;
}

} // namespace

ConfigProblem ApplyComediSetting(std::string_view key, std::string_view value,
                                 ComediConfig& config) {
    if (key == "device") {
        config.device = std::string(value);
        return std::nullopt;
    }
    if (key == "analog_input") {
        return ApplySubdevice(value, config.analogInput);
    }
    if (key == "analog_output") {
        return ApplySubdevice(value, config.analogOutput);
    }
    if (key == "output1" || key == "output2") {
        return ApplyChannel(value, config.outputs[key == "output1" ? 0 : 1]);
    }
    if (key == "differential") {
        return ApplyWord(key, value,
                         {{"auto", DifferentialPolicy::Auto},
                          {"subtract", DifferentialPolicy::Subtract},
                          {"nan", DifferentialPolicy::Nan}},
                         config.differential);
    }
    if (key == "p0" || key == "p1") {
        return ApplyPort(value, key == "p0" ? config.p0 : config.p1);
    }
    if (key == "vcc") {
        return ApplyVolts(value, config.vcc);
    }
    if (key == "vref") {
        return ApplyVolts(value, config.vref);
    }
    if (key == "settling_us") {
        return ApplyMicroseconds(key, value, config.settlingUs);
    }
    ConfigProblem problem;
    // Pin keys are tried after the fixed names. A problem set by ParsePinKey is passed on; with
    // neither a pin nor a problem the key is unknown.
    if (const auto pin = ParsePinKey(key, problem)) {
        auto& bank = pin->bank == Bank::A ? config.bankA : config.bankB;
        // The pin indexes the bank unchecked, so ParsePinKey must give 0 to pinsPerBank - 1.
        return ApplyChannel(value, bank[static_cast<std::size_t>(pin->pin)]);
    }
    return problem ? problem : "unknown key " + Quoted(key);
}

ComediConfig ReadComediConfig(const std::string& path, bool mustExist,
                              const ReportConfigMessage& report) {
    ComediConfig config;
    ReadSettingsFile(
        path, mustExist,
        [&](std::string_view key, std::string_view value) {
            return ApplyComediSetting(key, value, config);
        },
        report);
    return config;
}

ComediConfig LoadComediConfig() {
    const char* configured = ConfigPathFromEnvironment("ZENTAVO_COMEDI_CONFIG");
    std::vector<std::string> mistakes;
    // A path from the environment must exist, while the default file may be missing.
    auto config = ReadComediConfig(
        configured != nullptr ? configured : defaultConfigPath, configured != nullptr,
        [&](const std::string& message) { mistakes.push_back(message); });
    // The messages are gathered in a local vector because config does not exist until the reading
    // returns.
    config.mistakes = std::move(mistakes);
    return config;
}

} // namespace zentavo::comedi
