// Reads the comedi card's settings: device, subdevices, pin and output channels, ports.
#include "devicelib/comedi/ComediConfig.h"

#include "devicelib/config/ConfigValue.h"

#include <cerrno>
#include <sys/stat.h>

namespace zentavo::comedi {

namespace {

ConfigProblem ApplyChannel(std::string_view value, int& channel) {
    if (value == "none") {
        channel = noChannel;
        return std::nullopt;
    }
    const auto number = WholeNumber<unsigned>(value);
    if (!number || *number > 65535) {
        return "expected a channel number or 'none', not " + Quoted(value);
    }
    channel = static_cast<int>(*number);
    return std::nullopt;
}

ConfigProblem ApplySubdevice(std::string_view value, std::optional<int>& subdevice) {
    const auto number = WholeNumber<unsigned>(value);
    if (!number || *number > 255) {
        return "expected a subdevice number, not " + Quoted(value);
    }
    subdevice = static_cast<int>(*number);
    return std::nullopt;
}

// "[DEVICE] SUBDEVICE:FIRST_LINE" or "none".
ConfigProblem ApplyPort(std::string_view value, PortSetting& port) {
    if (value == "none") {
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
    if (!subdevice || !firstLine || *subdevice > 255 || *firstLine > 1023) {
        return malformed;
    }
    port.kind = PortSetting::Kind::Lines;
    port.lines = {words.size() == 2 ? std::string(words.front()) : std::string(),
                  static_cast<int>(*subdevice), static_cast<int>(*firstLine)};
    return std::nullopt;
}

ConfigProblem ApplyVolts(std::string_view value, double& volts) {
    const auto number = FiniteNumber(value);
    if (!number) {
        return "expected volts, not " + Quoted(value);
    }
    volts = *number;
    return std::nullopt;
}

// The pin number of "a7" or "b11", in that bank's array.
int* PinChannel(std::string_view key, ComediConfig& config) {
    if (key.size() < 2 || (key[0] != 'a' && key[0] != 'b')) {
        return nullptr;
    }
    const auto pin = WholeNumber<unsigned>(key.substr(1));
    if (!pin || *pin >= static_cast<unsigned>(pinsPerBank) || (key.size() > 2 && key[1] == '0')) {
        return nullptr;
    }
    auto& bank = key[0] == 'a' ? config.bankA : config.bankB;
    return &bank[*pin];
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
    if (int* channel = PinChannel(key, config)) {
        return ApplyChannel(value, *channel);
    }
    if (key == "differential") {
        if (value == "auto") {
            config.differential = DifferentialPolicy::Auto;
        } else if (value == "subtract") {
            config.differential = DifferentialPolicy::Subtract;
        } else if (value == "nan") {
            config.differential = DifferentialPolicy::Nan;
        } else {
            return "expected 'auto', 'subtract' or 'nan', not " + Quoted(value);
        }
        return std::nullopt;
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
        const auto number = WholeNumber<unsigned>(value);
        if (!number || *number > 1000000) {
            return "expected microseconds from 0 to 1000000, not " + Quoted(value);
        }
        config.settlingUs = *number;
        return std::nullopt;
    }
    return "unknown key " + Quoted(key);
}

ComediConfig ReadComediConfig(const std::string& path, bool mustExist,
                              const ReportConfigMessage& report) {
    ComediConfig config;
    struct stat status {};
    if (!mustExist && ::stat(path.c_str(), &status) != 0 && errno == ENOENT) {
        return config;
    }
    ReadKeyValueFile(
        path,
        [&](std::string_view key, std::string_view value) {
            return ApplyComediSetting(key, value, config);
        },
        report);
    return config;
}

} // namespace zentavo::comedi
