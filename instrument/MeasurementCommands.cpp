// The measurement commands of DMMs and DAQ units over the card's twelve inputs, so that scripts
// written for those instruments run here: the range and resolution they name are checked
// against the card's one range, and the channels are read in the order of their list.
#include "instrument/MeasurementCommands.h"

#include "contract/CardFacts.h"
#include "instrument/InputReadings.h"
#include "instrument/ParameterValues.h"
#include "instrument/ScpiNumber.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace {

// The panel's inputs read -10 to +10 V through a 12-bit converter: one range, one step.
constexpr double rangeVolts = 10;
constexpr double resolutionVolts = 2 * rangeVolts / 4096;

// A voltage in V or mV, or MINimum, MAXimum, DEFault; NumberOf's errors, and -131 for another
// unit.
ScpiError VoltsOf(const ScpiParameter& parameter, double minimum, double maximum,
                  double defaultValue, double& volts) {
    if (auto error = NumberOf(parameter, minimum, maximum, defaultValue, volts); error.code != 0) {
        return error;
    }
    if (parameter.suffix == "MV") {
        volts /= 1000;
    } else if (!parameter.suffix.empty() && parameter.suffix != "V") {
        return {errorInvalidSuffix, "volts are V or MV, not " + parameter.suffix};
    }
    return {};
}

// The largest reading expected, either sign, or AUTO: the card meets every range up to its
// own. MIN, MAX and DEF are its one range.
ScpiError CheckRange(const ScpiParameter& parameter) {
    if (parameter.kind == ParameterKind::Character && MatchesMnemonic(parameter.text, "AUTO")) {
        return {};
    }
    double volts = 0;
    if (auto error = VoltsOf(parameter, rangeVolts, rangeVolts, rangeVolts, volts);
        error.code != 0) {
        return error;
    }
    if (!(std::fabs(volts) <= rangeVolts)) {
        return {errorDataOutOfRange,
                "the inputs read -10 to 10 V, not a range of " + parameter.text + parameter.suffix};
    }
    return {};
}

// The smallest step wanted between readings: the card meets its converter's step and every
// coarser one.
ScpiError CheckResolution(const ScpiParameter& parameter) {
    double volts = 0;
    if (auto error = VoltsOf(parameter, resolutionVolts, resolutionVolts, resolutionVolts, volts);
        error.code != 0) {
        return error;
    }
    if (!(volts >= resolutionVolts && std::isfinite(volts))) {
        return {errorDataOutOfRange, "the inputs resolve " + ScpiNumber(resolutionVolts) +
                                         " V at best, not " + parameter.text + parameter.suffix};
    }
    return {};
}

// [range[,resolution]][,(@LIST)], as MEASure? and CONFigure take them: each checked, and the
// list's channels, none when no list was given.
ScpiError ReadSettings(const std::vector<ScpiParameter>& parameters,
                       std::optional<std::vector<int>>& channels) {
    std::size_t settings = parameters.size();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].kind != ParameterKind::ChannelList) {
            continue;
        }
        if (i + 1 < parameters.size()) {
            return {errorParameterNotAllowed, "nothing after the channel list"};
        }
        settings = i;
    }
    if (settings > 2) {
        return {errorParameterNotAllowed, "a range and a resolution at most, then the list"};
    }
    if (settings > 0) {
        if (auto error = CheckRange(parameters[0]); error.code != 0) {
            return error;
        }
    }
    if (settings > 1) {
        if (auto error = CheckResolution(parameters[1]); error.code != 0) {
            return error;
        }
    }
    if (settings < parameters.size()) {
        channels.emplace();
        return ChannelsOf(parameters.back(), 1, zentavo::analogInputCount, *channels);
    }
    return {};
}

std::vector<int> EveryInput() {
    std::vector<int> channels;
    for (int channel = 1; channel <= zentavo::analogInputCount; ++channel) {
        channels.push_back(channel);
    }
    return channels;
}

ScpiError Measure(CommandCall& call) {
    std::optional<std::vector<int>> channels;
    if (auto error = ReadSettings(call.parameters, channels); error.code != 0) {
        return error;
    }
    std::vector<double> readings;
    if (auto error =
            ReadInputs(call.instrument, call.client, channels ? *channels : EveryInput(), readings);
        error.code != 0) {
        return error;
    }
    call.reply = ScpiNumbers(readings);
    return {};
}

ScpiError Configure(CommandCall& call) {
    std::optional<std::vector<int>> channels;
    if (auto error = ReadSettings(call.parameters, channels); error.code != 0) {
        return error;
    }
    // The readings of the last scan belong to the configuration they were taken with.
    call.client.scan.readings.reset();
    if (channels) {
        call.client.scan.channels = *channels;
    }
    return {};
}

ScpiError ConfigurationQuery(CommandCall& call) {
    // One function and one range: every channel is configured alike, as a DMM writes it.
    const std::string configuration =
        "\"VOLT " + ScpiNumber(rangeVolts) + "," + ScpiNumber(resolutionVolts) + "\"";
    std::vector<int> channels = {1};
    if (!call.parameters.empty()) {
        channels.clear();
        if (auto error = ChannelsOf(call.parameters[0], 1, zentavo::analogInputCount, channels);
            error.code != 0) {
            return error;
        }
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        call.reply += (i > 0 ? "," : "") + configuration;
    }
    return {};
}

ScpiError SetScanList(CommandCall& call) {
    const ScpiParameter& list = call.parameters[0];
    std::vector<int> channels;
    // (@) empties the scan list, as on DAQ units.
    if (list.kind != ParameterKind::ChannelList || !list.channelRanges.empty()) {
        if (auto error = ChannelsOf(list, 1, zentavo::analogInputCount, channels);
            error.code != 0) {
            return error;
        }
    }
    call.client.scan.channels = channels;
    call.client.scan.readings.reset();
    return {};
}

ScpiError ScanListQuery(CommandCall& call) {
    call.reply = "(@";
    for (std::size_t i = 0; i < call.client.scan.channels.size(); ++i) {
        call.reply += (i > 0 ? "," : "") + std::to_string(call.client.scan.channels[i]);
    }
    call.reply += ')';
    return {};
}

ScpiError Initiate(CommandCall& call) {
    if (call.client.scan.channels.empty()) {
        return {errorSettingsConflict,
                "the scan list is empty: ROUTe:SCAN (@LIST), or CONFigure with a list"};
    }
    std::vector<double> readings;
    if (auto error = ReadInputs(call.instrument, call.client, call.client.scan.channels, readings);
        error.code != 0) {
        return error;
    }
    call.client.scan.readings = std::move(readings);
    return {};
}

ScpiError Fetch(CommandCall& call) {
    if (!call.client.scan.readings) {
        return {errorDataStale, "no readings since the scan was set: INITiate first"};
    }
    call.reply = ScpiNumbers(*call.client.scan.readings);
    return {};
}

ScpiError Read(CommandCall& call) {
    if (auto error = Initiate(call); error.code != 0) {
        return error;
    }
    return Fetch(call);
}

} // namespace

std::vector<ScpiCommand> MeasurementCommands() {
    // As CommonCommands(); none of them changes an output.
    return {
        {"MEASure:VOLTage[:DC]?", {0, 3}, Measure}, {"CONFigure:VOLTage[:DC]", {0, 3}, Configure},
        {"CONFigure?", {0, 1}, ConfigurationQuery}, {"ROUTe:SCAN", {1, 1}, SetScanList},
        {"ROUTe:SCAN?", {0, 0}, ScanListQuery},     {"INITiate[:IMMediate]", {0, 0}, Initiate},
        {"FETCh[:VOLTage][:DC]?", {0, 0}, Fetch},   {"READ[:VOLTage][:DC]?", {0, 0}, Read},
    };
}
