// Reads values out of parameters, refusing each form a command can't take with the SCPI error
// that names why.
#include "instrument/ParameterValues.h"

#include "instrument/HeaderPattern.h"
#include "instrument/MessageLimits.h"

#include <cmath>
#include <string>

// The ranges are checked, then counted, then expanded, so channels is untouched on every error.
// The numbers are appended to what the vector already holds, so a caller that wants the list alone
// hands over an empty one.
ScpiError ChannelsOf(const ScpiParameter& parameter, int low, int high,
                     std::vector<int>& channels) {
    if (parameter.kind != ParameterKind::ChannelList) {
        return {errorDataTypeError, "a channel list, (@1) or (@1:12), expected"};
    }
    if (parameter.channelRanges.empty()) {
        return {errorMissingParameter, "the channel list is empty"};
    }
    // With both ends inside low to high, everything between them is too, and the casts to int
    // further down keep their values.
    for (const auto& [first, last] : parameter.channelRanges) {
        for (const auto channel : {first, last}) {
            if (channel < low || channel > high) {
                return {errorDataOutOfRange, "channel " + std::to_string(channel) +
                                                 " is not one of " + std::to_string(low) + " to " +
                                                 std::to_string(high)};
            }
        }
    }
    // (@1:12,12:1) counts 12 + 12 = 24: the larger end less the smaller, plus one because both
    // ends belong to the range. A repeated channel counts each time.
    std::size_t count = 0;
    for (const auto& [first, last] : parameter.channelRanges) {
        count += static_cast<std::size_t>(first <= last ? last - first : first - last) + 1;
    }
    if (count > maxChannelsPerList) {
        return {errorTooMuchData, "a channel list names at most " +
                                      std::to_string(maxChannelsPerList) + " channels, not " +
                                      std::to_string(count)};
    }
    for (const auto& [first, last] : parameter.channelRanges) {
        const int step = first <= last ? 1 : -1;
        // The end is tested after the push, so last is included, (@3) gives one channel, and the
        // same loop serves 12:1 counting down.
        for (auto channel = static_cast<int>(first);; channel += step) {
            channels.push_back(channel);
            if (channel == static_cast<int>(last)) {
                break;
            }
        }
    }
    return {};
}

ScpiError NumberOf(const ScpiParameter& parameter, double minimum, double maximum,
                   double defaultValue, double& value) {
    switch (parameter.kind) {
    case ParameterKind::Decimal:
    case ParameterKind::NonDecimal:
        // The number passes as written, without a check against minimum and maximum; those only
        // stand in for the words MIN and MAX. Callers check the range themselves.
        value = parameter.number;
        return {};
    case ParameterKind::Character:
        if (MatchesMnemonic(parameter.text, "MINimum")) {
            value = minimum;
        } else if (MatchesMnemonic(parameter.text, "MAXimum")) {
            value = maximum;
        } else if (MatchesMnemonic(parameter.text, "DEFault")) {
            value = defaultValue;
        } else {
            // NAN, INFinity and every other word: not a value in range.
            return {errorDataOutOfRange, parameter.text + " is not a number"};
        }
        return {};
    default:
        return {errorDataTypeError, "a number expected"};
    }
}

ScpiError WholeNumberOf(const ScpiParameter& parameter, int maximum, int defaultValue,
                        int& value) {
    if (parameter.kind == ParameterKind::Decimal && !parameter.suffix.empty()) {
        return {errorInvalidSuffix, "a whole number has no unit"};
    }
    double number = 0;
    if (auto error = NumberOf(parameter, 0, maximum, defaultValue, number); error.code != 0) {
        return error;
    }
    // Written as a negated test so that NaN, which fails every comparison, is refused too. 2.5 is
    // refused because its floor is 2. Only then does the cast to int below lose nothing.
    if (!(number >= 0 && number <= maximum) || number != std::floor(number)) {
        return {errorDataOutOfRange, parameter.text + " is not a whole number from 0 to " +
                                         std::to_string(maximum)};
    }
    value = static_cast<int>(number);
    return {};
}

ScpiError ByteOf(const ScpiParameter& parameter, std::uint8_t defaultValue, std::uint8_t& byte) {
    // Tested here before WholeNumberOf makes the same test, so that the error speaks of a byte.
    if (parameter.kind == ParameterKind::Decimal && !parameter.suffix.empty()) {
        return {errorInvalidSuffix, "a byte has no unit"};
    }
    int value = 0;
    if (auto error = WholeNumberOf(parameter, 255, defaultValue, value); error.code != 0) {
        return error;
    }
    // WholeNumberOf has held value to 0 to 255, so the narrowing keeps it.
    byte = static_cast<std::uint8_t>(value);
    return {};
}
