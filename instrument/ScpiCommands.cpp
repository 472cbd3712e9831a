// The instrument's commands: each checks all its parameters before it touches the card, so a
// refused command changes nothing.
#include "instrument/ScpiCommands.h"

#include "instrument/ScpiNumber.h"
#include "instrument/StatusBits.h"
#include "contract/CardFacts.h"

#include <cmath>

namespace {

// Channel numbers start at 1 and both bounds are inclusive, so the last input's number equals the
// count of inputs.
constexpr int firstInput = 1;
constexpr int lastInput = zentavo::analogInputCount;

ScpiError Error(int code, std::string detail = {}) {
    return {code, std::move(detail)};
}

// Each handler calls this first, directly or through a helper such as SetMask or Choice, because
// the later code indexes call.parameters without a check. Equal bounds ask for an exact count:
// with 2 and 2, one parameter is missing and three are too many.
ScpiError Parameters(const CommandCall& call, std::size_t least, std::size_t most) {
    if (call.parameters.size() > most) {
        return Error(errorParameterNotAllowed,
                     most == 0 ? "no parameters here"
                               : "at most " + std::to_string(most) + " parameters here");
    }
    if (call.parameters.size() < least) {
        return Error(errorMissingParameter);
    }
    return {};
}

// The channels of a list in the order written, a range running either way; every one within
// low to high before any is given out, so (@1:4000000000) is refused, not counted out.
ScpiError Channels(const ScpiParameter& parameter, int low, int high, std::vector<int>& channels) {
    if (parameter.kind != ParameterKind::ChannelList) {
        return Error(errorDataTypeError, "a channel list, (@1) or (@1:12), expected");
    }
    if (parameter.channelRanges.empty()) {
        return Error(errorMissingParameter, "the channel list is empty");
    }
    // All ranges are checked before the second loop pushes anything, so (@1,99) leaves channels as
    // it was instead of holding a 1. The check also comes before the casts to int, which therefore
    // keep the value.
    for (const auto& [first, last] : parameter.channelRanges) {
        for (const auto channel : {first, last}) {
            if (channel < low || channel > high) {
                return Error(errorDataOutOfRange, "channel " + std::to_string(channel) +
                                                      " is not one of " + std::to_string(low) +
                                                      " to " + std::to_string(high));
            }
        }
    }
    for (const auto& [first, last] : parameter.channelRanges) {
        const int step = first <= last ? 1 : -1;
        // The loop leaves from its middle, after the push, so that both ends are included
        // whichever way it runs: 3:1 gives 3, 2, 1, and 4:4 gives 4 once.
        for (auto channel = static_cast<int>(first);; channel += step) {
            channels.push_back(channel);
            if (channel == static_cast<int>(last)) {
                break;
            }
        }
    }
    return {};
}

// A number given as a number, or one of the words MINimum, MAXimum, DEFault.
ScpiError Number(const ScpiParameter& parameter, double minimum, double maximum,
                 double defaultValue, double& value) {
    switch (parameter.kind) {
    case ParameterKind::Decimal:
    case ParameterKind::NonDecimal:
        // A written number is handed on without a range check, and its suffix is not looked at;
        // Byte and SourceVoltage do both for themselves. On an error value keeps what the caller
        // put there.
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
            return Error(errorDataOutOfRange, parameter.text + " is not a number");
        }
        return {};
    default:
        return Error(errorDataTypeError, "a number expected");
    }
}

// Writes byte only on success, which lets SetMask pass a live register: a refused value leaves the
// register as it was.
ScpiError Byte(const ScpiParameter& parameter, std::uint8_t defaultValue, std::uint8_t& byte) {
    if (parameter.kind == ParameterKind::Decimal && !parameter.suffix.empty()) {
        return Error(errorInvalidSuffix, "a byte has no unit");
    }
    double value = 0;
    if (const auto error = Number(parameter, 0, 255, defaultValue, value); error.code != 0) {
        return error;
    }
    // The negated form refuses NaN as well, since NaN fails both comparisons. 12.5 passes the
    // range but differs from its floor, 12, and is refused. Converting a double outside the byte's
    // range would be undefined, so this must stay ahead of the cast.
    if (!(value >= 0 && value <= 255) || value != std::floor(value)) {
        return Error(errorDataOutOfRange, parameter.text + " is not a whole number from 0 to 255");
    }
    byte = static_cast<std::uint8_t>(value);
    return {};
}

// A refused call: the card still there refused it (-240), or the card is gone (-241).
ScpiError Refused(Instrument& instrument, const std::string& what) {
    // Presence is asked after the failed call, so the error tells the state the card is in now.
    // The text in what completes the sentence "the card refused ...", as in "P0 = 240".
    if (!instrument.card.IsPresent()) {
        return Error(errorHardwareMissing, "the card is not initialised");
    }
    return Error(errorHardwareError, "the card refused " + what);
}

// Appends to the reply without clearing it and puts commas only between values: three values give
// two commas, and an empty list adds nothing.
void AppendList(std::string& reply, const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            reply += ',';
        }
        reply += ScpiNumber(values[i]);
    }
}

ScpiError Identify(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    call.reply = call.instrument.identity;
    return {};
}

ScpiError Reset(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    // The client's input choices return to differential and BNC before the card is touched, so
    // they stay reset even when the card refuses an output. The error queue, the event register
    // and the enable masks are left alone; *CLS clears the first two.
    call.client.singleEnded = false;
    call.client.otherBox = false;
    return ResetOutputs(call.instrument);
}

ScpiError ClearStatus(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    // Only what has been recorded is cleared. The masks eventEnable and serviceEnable are settings
    // and keep their values.
    call.client.errors.Clear();
    call.client.eventStatus = 0;
    return {};
}

// Serves *ESE and *SRE: mask refers to the client's own register, which Byte overwrites once the
// value has passed. DEF gives 0, a mask that enables nothing.
ScpiError SetMask(CommandCall& call, std::uint8_t& mask) {
    if (auto error = Parameters(call, 1, 1); error.code != 0) {
        return error;
    }
    return Byte(call.parameters[0], 0, mask);
}

// Takes the byte by value and answers in decimal, whatever form it was set in: a mask set as #HF0
// reads back as 240. SOURce:DIGital:DATA? uses it for P0 too.
ScpiError QueryMask(CommandCall& call, std::uint8_t mask) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    call.reply = std::to_string(mask);
    return {};
}

ScpiError EventEnable(CommandCall& call) {
    return SetMask(call, call.client.eventEnable);
}

ScpiError EventEnableQuery(CommandCall& call) {
    return QueryMask(call, call.client.eventEnable);
}

ScpiError ServiceEnable(CommandCall& call) {
    return SetMask(call, call.client.serviceEnable);
}

ScpiError ServiceEnableQuery(CommandCall& call) {
    return QueryMask(call, call.client.serviceEnable);
}

ScpiError EventStatusQuery(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    // The reply must be built before the register is cleared, or it would read 0 each time.
    call.reply = std::to_string(call.client.eventStatus);
    // Reading the register clears it.
    call.client.eventStatus = 0;
    return {};
}

ScpiError StatusByteQuery(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    // The byte is worked out afresh from the error queue and the event register, and reading it
    // clears neither. A second *STB? with nothing in between gives the same answer.
    std::uint8_t status = 0;
    if (call.client.errors.Count() > 0) {
        status |= statusErrorAvailable;
    }
    // An event counts only if its bit is enabled in *ESE. With eventStatus 32 and eventEnable 16
    // the AND is 0, so the summary bit stays off.
    if ((call.client.eventStatus & call.client.eventEnable) != 0) {
        status |= statusEventSummary;
    }
    // This comes last because it sums up the bits set above, filtered by the *SRE mask. The
    // request bit is not yet in status, so it can't bring itself about.
    if ((status & call.client.serviceEnable) != 0) {
        status |= statusRequestSummary;
    }
    call.reply = std::to_string(status);
    return {};
}

ScpiError OperationComplete(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    // Every command has run whole before the next one is read.
    call.client.eventStatus |= statusOperationComplete;
    return {};
}

ScpiError OperationCompleteQuery(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    call.reply = "1";
    return {};
}

ScpiError Wait(CommandCall& call) {
    // As commands run one after another to their end, there is nothing to wait for; only the
    // parameter count is judged.
    return Parameters(call, 0, 0);
}

ScpiError SelfTest(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    const auto failed = call.instrument.card.RunSelfTest();
    // The remembered outputs are set before the result is looked at, so after a stopped test too
    // the SOURce queries answer 0 V and 255, the same values *RST records.
    call.instrument.outputVolts = {0, 0};
    call.instrument.portP0 = 255;
    // An empty result means the test did not finish; a finished one gives a number, which is the
    // reply even when it reports failures. The dereference below depends on this check.
    if (!failed) {
        return Error(errorHardwareError, "the self-test was stopped");
    }
    call.reply = std::to_string(*failed);
    return {};
}

ScpiError NextError(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    call.reply = ScpiErrorReply(call.client.errors.Next());
    return {};
}

ScpiError ErrorCount(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    call.reply = std::to_string(call.client.errors.Count());
    return {};
}

ScpiError Version(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    call.reply = "1999.0";
    return {};
}

ScpiError Supply(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    call.reply = ScpiNumber(call.instrument.card.SupplyVolts());
    return {};
}

ScpiError Reference(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    call.reply = ScpiNumber(call.instrument.card.ReferenceVolts());
    return {};
}

ScpiError MeasureVoltage(CommandCall& call) {
    if (auto error = Parameters(call, 0, 1); error.code != 0) {
        return error;
    }
    std::vector<int> channels;
    // No list means all inputs in ascending order. With a list the readings follow its order, and
    // a channel named twice is read twice: (@3,1,3) gives three values.
    if (call.parameters.empty()) {
        for (int channel = firstInput; channel <= lastInput; ++channel) {
            channels.push_back(channel);
        }
    } else if (auto error = Channels(call.parameters[0], firstInput, lastInput, channels);
               error.code != 0) {
        return error;
    }
    // The mode is taken once before the loop, so all readings of one reply are made in the same
    // mode. It comes from this client's settings, and each channel code combines it with the
    // channel number.
    const InputMode mode = call.client.Mode();
    std::vector<double> readings;
    for (const int channel : channels) {
        readings.push_back(call.instrument.card.ReadInput(
            InputChannelCode(static_cast<std::uint8_t>(channel), mode)));
    }
    AppendList(call.reply, readings);
    return {};
}

// One word of two, as INPut:MODE and INPut:BOX take them.
ScpiError Choice(CommandCall& call, const char* first, const char* second, bool& isSecond) {
    if (auto error = Parameters(call, 1, 1); error.code != 0) {
        return error;
    }
    const ScpiParameter& parameter = call.parameters[0];
    if (parameter.kind != ParameterKind::Character) {
        return Error(errorDataTypeError, std::string(first) + " or " + second + " expected");
    }
    if (MatchesMnemonic(parameter.text, first)) {
        isSecond = false;
    } else if (MatchesMnemonic(parameter.text, second)) {
        isSecond = true;
    } else {
        return Error(errorIllegalParameterValue,
                     std::string(first) + " or " + second + ", not " + parameter.text);
    }
    return {};
}

ScpiError ChoiceQuery(CommandCall& call, const char* first, const char* second, bool isSecond) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    // A query answers with the short form, as instruments do.
    const std::string_view word = isSecond ? second : first;
    // The capitals of the pattern are its short form, so keeping just those turns "DIFFerential"
    // into DIFF and "OTHer" into OTH. A pattern passed here must therefore write its short form in
    // capitals.
    for (const char character : word) {
        if (character >= 'A' && character <= 'Z') {
            call.reply += character;
        }
    }
    return {};
}

ScpiError SetInputMode(CommandCall& call) {
    return Choice(call, "DIFFerential", "SINGle", call.client.singleEnded);
}

ScpiError InputModeQuery(CommandCall& call) {
    return ChoiceQuery(call, "DIFFerential", "SINGle", call.client.singleEnded);
}

ScpiError SetInputBox(CommandCall& call) {
    return Choice(call, "BNC", "OTHer", call.client.otherBox);
}

ScpiError InputBoxQuery(CommandCall& call) {
    return ChoiceQuery(call, "BNC", "OTHer", call.client.otherBox);
}

// Takes the level first, then the channel list. Level, unit, range and list are all judged before
// the first SetOutput, so a bad list can't leave one output already changed.
ScpiError SourceVoltage(CommandCall& call) {
    if (auto error = Parameters(call, 2, 2); error.code != 0) {
        return error;
    }
    const ScpiParameter& level = call.parameters[0];
    double volts = 0;
    if (auto error = Number(level, zentavo::outputVoltsMin, zentavo::outputVoltsMax, 0, volts);
        error.code != 0) {
        return error;
    }
    // The unit is applied before the range check: 5000 MV becomes 5 and passes, while 5000 without
    // a unit is refused. The limits are in volts, so checking first would refuse valid millivolt
    // values.
    if (level.suffix == "MV") {
        volts /= 1000;
    } else if (!level.suffix.empty() && level.suffix != "V") {
        return Error(errorInvalidSuffix, "volts are V or MV, not " + level.suffix);
    }
    // Negated so that NaN is refused along with values beyond the limits, before anything reaches
    // the card.
    if (!(volts >= zentavo::outputVoltsMin && volts <= zentavo::outputVoltsMax)) {
        return Error(errorDataOutOfRange,
                     level.text + level.suffix + " is not a voltage from -10 to 10 V");
    }
    std::vector<int> outputs;
    if (auto error = Channels(call.parameters[1], 1, zentavo::analogOutputCount, outputs);
        error.code != 0) {
        return error;
    }
    // Each output is recorded right after the card accepts it. If output 2 is refused after output
    // 1 was set, the record holds the new voltage for 1 and the former one for 2.
    for (const int output : outputs) {
        if (!call.instrument.card.SetOutput(output, volts)) {
            return Refused(call.instrument,
                           "output " + std::to_string(output) + " = " + ScpiNumber(volts) + " V");
        }
        call.instrument.outputVolts[static_cast<std::size_t>(output - 1)] = volts;
    }
    return {};
}

ScpiError SourceVoltageQuery(CommandCall& call) {
    if (auto error = Parameters(call, 0, 1); error.code != 0) {
        return error;
    }
    std::vector<int> outputs = {1, 2};
    if (!call.parameters.empty()) {
        // Channels appends, so the default pair has to go first; otherwise (@2) would answer for
        // 1, 2 and 2.
        outputs.clear();
        if (auto error = Channels(call.parameters[0], 1, zentavo::analogOutputCount, outputs);
            error.code != 0) {
            return error;
        }
    }
    std::vector<double> volts;
    for (const int output : outputs) {
        // The answer is the voltage last recorded for the output, not a reading from the card.
        // Output numbers start at 1 and the array at 0, hence the subtraction; Channels has
        // already held the number to the outputs there are.
        volts.push_back(call.instrument.outputVolts[static_cast<std::size_t>(output - 1)]);
    }
    AppendList(call.reply, volts);
    return {};
}

ScpiError SourcePort(CommandCall& call) {
    if (auto error = Parameters(call, 1, 1); error.code != 0) {
        return error;
    }
    std::uint8_t byte = 0;
    // DEF stands for 255 here, the value *RST gives P0, whereas for the masks it stands for 0.
    if (auto error = Byte(call.parameters[0], 255, byte); error.code != 0) {
        return error;
    }
    if (!call.instrument.card.SetPortP0(byte)) {
        return Refused(call.instrument, "P0 = " + std::to_string(byte));
    }
    // Recorded only after the card took the byte, so a refused write leaves the query answering
    // with the former value.
    call.instrument.portP0 = byte;
    return {};
}

ScpiError SourcePortQuery(CommandCall& call) {
    // P0 is answered from the record kept by SourcePort, ResetOutputs and SelfTest, without asking
    // the card. SENSe:DIGital:DATA? differs: it reads P1 from the card at each query.
    return QueryMask(call, call.instrument.portP0);
}

ScpiError SensePortQuery(CommandCall& call) {
    if (auto error = Parameters(call, 0, 0); error.code != 0) {
        return error;
    }
    call.reply = std::to_string(call.instrument.card.ReadPortP1());
    return {};
}

} // namespace

const std::vector<ScpiCommand>& ScpiCommandTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A header such as *ESE has two rows, told apart by the flag that marks the query.
    static const std::vector<ScpiCommand> table = {
        {HeaderPattern("*IDN"), true, false, Identify},
        {HeaderPattern("*RST"), false, true, Reset},
        {HeaderPattern("*CLS"), false, false, ClearStatus},
        {HeaderPattern("*ESE"), false, false, EventEnable},
        {HeaderPattern("*ESE"), true, false, EventEnableQuery},
        {HeaderPattern("*ESR"), true, false, EventStatusQuery},
        {HeaderPattern("*STB"), true, false, StatusByteQuery},
        {HeaderPattern("*SRE"), false, false, ServiceEnable},
        {HeaderPattern("*SRE"), true, false, ServiceEnableQuery},
        {HeaderPattern("*OPC"), false, false, OperationComplete},
        {HeaderPattern("*OPC"), true, false, OperationCompleteQuery},
        {HeaderPattern("*WAI"), false, false, Wait},
        // The self-test drives both outputs and P0.
        {HeaderPattern("*TST"), true, true, SelfTest},
        {HeaderPattern("SYSTem:ERRor[:NEXT]"), true, false, NextError},
        {HeaderPattern("SYSTem:ERRor:COUNt"), true, false, ErrorCount},
        {HeaderPattern("SYSTem:VERSion"), true, false, Version},
        {HeaderPattern("SYSTem:CARD:SUPPly"), true, false, Supply},
        {HeaderPattern("SYSTem:CARD:REFerence"), true, false, Reference},
        {HeaderPattern("MEASure:VOLTage[:DC]"), true, false, MeasureVoltage},
        {HeaderPattern("INPut:MODE"), false, false, SetInputMode},
        {HeaderPattern("INPut:MODE"), true, false, InputModeQuery},
        {HeaderPattern("INPut:BOX"), false, false, SetInputBox},
        {HeaderPattern("INPut:BOX"), true, false, InputBoxQuery},
        {HeaderPattern("SOURce:VOLTage[:LEVel][:IMMediate][:AMPLitude]"), false, true,
         SourceVoltage},
        {HeaderPattern("SOURce:VOLTage[:LEVel][:IMMediate][:AMPLitude]"), true, false,
         SourceVoltageQuery},
        {HeaderPattern("SOURce:DIGital:DATA[:BYTE]"), false, true, SourcePort},
        {HeaderPattern("SOURce:DIGital:DATA[:BYTE]"), true, false, SourcePortQuery},
        {HeaderPattern("SENSe:DIGital:DATA[:BYTE]"), true, false, SensePortQuery},
    };
    return table;
}

// Sets output 1, output 2 and then P0, and stops at the first refusal. Steps already done stay
// done and recorded, and later ones are not tried: if output 2 is refused, output 1 is at 0 V and
// P0 keeps its byte. Besides *RST, code outside this file can call it, as it stands outside the
// unnamed namespace.
ScpiError ResetOutputs(Instrument& instrument) {
    for (const int output : {1, 2}) {
        if (!instrument.card.SetOutput(output, 0)) {
            return Refused(instrument, "output " + std::to_string(output) + " = 0 V");
        }
        instrument.outputVolts[static_cast<std::size_t>(output - 1)] = 0;
    }
    if (!instrument.card.SetPortP0(255)) {
        return Refused(instrument, "P0 = 255");
    }
    instrument.portP0 = 255;
    return {};
}
