// The card's commands: each checks all its parameters before it touches the card, so a refused
// command changes nothing.
#include "instrument/CardCommands.h"

#include "common/ShortestFloatNumber.h"
#include "contract/CardFacts.h"
#include "instrument/Instrument.h"
#include "instrument/InstrumentCard.h"
#include "instrument/MessageLimits.h"
#include "instrument/ParameterValues.h"
#include "instrument/ScpiNumber.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

// A refused call: the card still there refused it (-240), or the card is gone (-241).
ScpiError Refused(Instrument& instrument, const std::string& what) {
    if (!instrument.card.IsPresent()) {
        return {errorHardwareMissing, "the card is not initialised"};
    }
    return {errorHardwareError, "the card refused " + what};
}

// Only a server that set nothing on a card that can't read its outputs back lacks them: a
// guess would tell a monitoring station a state the bench may not be in.
ScpiError NotKnown(const std::string& what) {
    return {errorDataStale, "what " + what +
                                " holds is not known: the card can't tell, and "
                                "this read-only server set nothing"};
}

ScpiError Reset(CommandCall& call) {
    call.client.singleEnded = false;
    call.client.otherBox = false;
    call.client.scan = {};
    return ResetOutputs(call.instrument);
}

// A failed self-test says why in the asking client's queue, as instruments do: -330 with how
// many lines failed, then one -330 for each failed line in the report's words, as far as the
// queue has room (it keeps the oldest). Each sets the device error bit of *ESR?. The reply still
// counts them, so these go into the queue here rather than as the command's error; the server's
// log has the whole report already.
void QueueSelfTestFailures(ClientState& client, const SelfTestFindings& findings) {
    const auto queue = [&client](std::string detail) {
        client.errors.Push({errorSelfTestFailed, std::move(detail)});
        client.eventStatus |= EventStatusBitOf(errorSelfTestFailed);
    };
    queue(std::to_string(findings.failures.size()) + " of " + std::to_string(findings.lines) +
          " lines failed");
    for (const auto& failure : findings.failures) {
        queue(failure);
    }
}

ScpiError SelfTest(CommandCall& call) {
    auto findings = call.instrument.card.RunSelfTest();
    call.instrument.outputVolts = {0, 0};
    call.instrument.portP0 = 255;
    if (!findings) {
        call.instrument.selfTestReport.clear();
        return {errorHardwareError, "the self-test was stopped"};
    }
    call.instrument.selfTestReport = std::move(findings->report);
    if (!findings->failures.empty()) {
        QueueSelfTestFailures(call.client, *findings);
    }
    call.reply = std::to_string(findings->failures.size());
    return {};
}

// IEEE 488.2's definite length block: #, the number of digits of the length, the length, the
// bytes. A report holds line ends, so a client reads it by its length, not to a line end.
ScpiError SelfTestReportQuery(CommandCall& call) {
    const std::string& report = call.instrument.selfTestReport;
    const std::string length = std::to_string(report.size());
    call.reply = "#" + std::to_string(length.size()) + length + report;
    return {};
}

ScpiError Supply(CommandCall& call) {
    call.reply = ScpiNumber(call.instrument.card.SupplyVolts());
    return {};
}

ScpiError Reference(CommandCall& call) {
    call.reply = ScpiNumber(call.instrument.card.ReferenceVolts());
    return {};
}

// A channel code as the card library takes it: a whole number 0 to 255, decimal or #H.., no
// word and no unit, so that a client's mistake never reads some other pins.
ScpiError ChannelCodeOf(const ScpiParameter& parameter, std::uint8_t& code) {
    const bool number =
        parameter.kind == ParameterKind::Decimal || parameter.kind == ParameterKind::NonDecimal;
    if (!number || !parameter.suffix.empty() || !(parameter.number >= 0) ||
        parameter.number > 255 || parameter.number != std::floor(parameter.number)) {
        return {errorDataOutOfRange,
                parameter.text + parameter.suffix + " is not a channel code from 0 to 255"};
    }
    code = static_cast<std::uint8_t>(parameter.number);
    return {};
}

// The card's own readings by channel code, for the network card library: each code as the
// caller of getADV gave it, never re-derived from an input mode, so the remote card reads the
// very pins the local one would.
ScpiError CardInputs(CommandCall& call) {
    std::vector<std::uint8_t> codes;
    codes.reserve(call.parameters.size());
    for (const ScpiParameter& parameter : call.parameters) {
        std::uint8_t code = 0;
        if (auto error = ChannelCodeOf(parameter, code); error.code != 0) {
            return error;
        }
        codes.push_back(code);
    }
    if (call.client.messageReadings + codes.size() > maxReadingsPerMessage) {
        return {errorTooMuchData, "a line reads at most " + std::to_string(maxReadingsPerMessage) +
                                      " inputs; this would be " +
                                      std::to_string(call.client.messageReadings + codes.size())};
    }
    std::vector<double> readings;
    readings.reserve(codes.size());
    for (const std::uint8_t code : codes) {
        if (call.instrument.Stopping()) {
            return {errorExecutionError, "the server is stopping"};
        }
        readings.push_back(call.instrument.card.ReadInput(code));
        ++call.client.messageReadings;
    }
    call.client.NoteReadings(readings);
    call.reply = ScpiNumbers(readings);
    return {};
}

ScpiError CardNumber(CommandCall& call) {
    call.reply = std::to_string(call.instrument.cardNumber);
    return {};
}

ScpiError CardPresent(CommandCall& call) {
    call.reply = call.instrument.card.IsPresent() ? "1" : "0";
    return {};
}

ScpiError CardProtected(CommandCall& call) {
    call.reply = call.instrument.readOnly ? "1" : "0";
    return {};
}

// One word of two, as INPut:MODE and INPut:BOX take them.
ScpiError Choice(CommandCall& call, const char* first, const char* second, bool& isSecond) {
    const ScpiParameter& parameter = call.parameters[0];
    if (parameter.kind != ParameterKind::Character) {
        return {errorDataTypeError, std::string(first) + " or " + second + " expected"};
    }
    if (MatchesMnemonic(parameter.text, first)) {
        isSecond = false;
    } else if (MatchesMnemonic(parameter.text, second)) {
        isSecond = true;
    } else {
        return {errorIllegalParameterValue,
                std::string(first) + " or " + second + ", not " + parameter.text};
    }
    return {};
}

ScpiError ChoiceQuery(CommandCall& call, const char* first, const char* second, bool isSecond) {
    // A query answers with the short form, as instruments do.
    const std::string_view word = isSecond ? second : first;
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

// The outputs a SOURce command names: its header's suffix (SOUR2), its channel list, or both
// where they agree. Neither: both outputs for a query, an error for a setting.
ScpiError OutputsOf(const CommandCall& call, const ScpiParameter* list, std::vector<int>& outputs) {
    if (list != nullptr) {
        if (auto error = ChannelsOf(*list, 1, zentavo::analogOutputCount, outputs);
            error.code != 0) {
            return error;
        }
    }
    if (const auto suffix = call.headerSuffix) {
        for (const int output : outputs) {
            if (output != *suffix) {
                return {errorSettingsConflict, "SOURce" + std::to_string(*suffix) + " is output " +
                                                   std::to_string(*suffix) +
                                                   ", the list names output " +
                                                   std::to_string(output)};
            }
        }
        outputs = {*suffix};
    } else if (list == nullptr) {
        outputs = {1, 2};
    }
    return {};
}

ScpiError SourceVoltage(CommandCall& call) {
    const ScpiParameter& level = call.parameters[0];
    double volts = 0;
    if (auto error = NumberOf(level, zentavo::outputVoltsMin, zentavo::outputVoltsMax, 0, volts);
        error.code != 0) {
        return error;
    }
    if (level.suffix == "MV") {
        volts /= 1000;
    } else if (!level.suffix.empty() && level.suffix != "V") {
        return {errorInvalidSuffix, "volts are V or MV, not " + level.suffix};
    }
    if (!(volts >= zentavo::outputVoltsMin && volts <= zentavo::outputVoltsMax)) {
        return {errorDataOutOfRange,
                level.text + level.suffix + " is not a voltage from -10 to 10 V"};
    }
    const bool listed = call.parameters.size() > 1;
    if (!listed && !call.headerSuffix) {
        return {errorMissingParameter, "which output: (@1), (@2), (@1,2), or SOURce2:VOLTage"};
    }
    std::vector<int> outputs;
    if (auto error = OutputsOf(call, listed ? &call.parameters[1] : nullptr, outputs);
        error.code != 0) {
        return error;
    }
    for (const int output : outputs) {
        if (!call.instrument.card.SetOutput(output, volts)) {
            return Refused(call.instrument, "output " + std::to_string(output) + " = " +
                                                zentavo::ShortestFloatNumber(volts) + " V");
        }
        call.instrument.outputVolts[static_cast<std::size_t>(output - 1)] = volts;
    }
    return {};
}

ScpiError SourceVoltageQuery(CommandCall& call) {
    std::vector<int> outputs;
    if (auto error =
            OutputsOf(call, call.parameters.empty() ? nullptr : &call.parameters[0], outputs);
        error.code != 0) {
        return error;
    }
    // As the card keeps it, single precision: 0.1 reads back 0.1, as the card's state and a
    // reading of a loopback wire say it.
    std::string reply;
    for (const int output : outputs) {
        const auto volts = call.instrument.outputVolts[static_cast<std::size_t>(output - 1)];
        if (!volts) {
            return NotKnown("output " + std::to_string(output));
        }
        reply += reply.empty() ? "" : ",";
        reply += zentavo::ShortestFloatNumber(*volts);
    }
    call.reply = std::move(reply);
    return {};
}

ScpiError SourcePort(CommandCall& call) {
    std::uint8_t byte = 0;
    if (auto error = ByteOf(call.parameters[0], 255, byte); error.code != 0) {
        return error;
    }
    if (!call.instrument.card.SetPortP0(byte)) {
        return Refused(call.instrument, "P0 = " + std::to_string(byte));
    }
    call.instrument.portP0 = byte;
    return {};
}

ScpiError SourcePortQuery(CommandCall& call) {
    if (!call.instrument.portP0) {
        return NotKnown("P0");
    }
    call.reply = std::to_string(*call.instrument.portP0);
    return {};
}

ScpiError SensePortQuery(CommandCall& call) {
    call.reply = std::to_string(call.instrument.card.ReadPortP1());
    return {};
}

} // namespace

std::vector<ScpiCommand> CardCommands() {
    // As CommonCommands(); the rows that change an output, refused by a read-only server, end
    // in `changed`.
    const auto changed = Outputs::Changed;
    return {
        {"*RST", {0, 0}, Reset, changed},
        // The self-test drives both outputs and P0.
        {"*TST?", {0, 0}, SelfTest, changed},
        {"SYSTem:SELFtest:REPort?", {0, 0}, SelfTestReportQuery},
        {"SYSTem:CARD:SUPPly?", {0, 0}, Supply},
        {"SYSTem:CARD:REFerence?", {0, 0}, Reference},
        // Every code is counted against the readings a line may take, so the row itself sets
        // no bound that would answer a long list with another error than the other readings'.
        {"SYSTem:CARD:INPut?", {1, std::numeric_limits<std::size_t>::max()}, CardInputs},
        {"SYSTem:CARD:NUMBer?", {0, 0}, CardNumber},
        {"SYSTem:CARD:PRESent?", {0, 0}, CardPresent},
        {"SYSTem:CARD:PROTected?", {0, 0}, CardProtected},
        {"INPut:MODE", {1, 1}, SetInputMode},
        {"INPut:MODE?", {0, 0}, InputModeQuery},
        {"INPut:BOX", {1, 1}, SetInputBox},
        {"INPut:BOX?", {0, 0}, InputBoxQuery},
        // SOURce and SENSe are default nodes, as in every SCPI instrument: VOLT 1,(@1) is
        // SOUR:VOLT 1,(@1). SOURce's suffix names the output. DIG:DATA? reads the input
        // port, so the query of what was written to P0 keeps its SOURce.
        {"[SOURce[1|2]:]VOLTage[:LEVel][:IMMediate][:AMPLitude]", {1, 2}, SourceVoltage, changed},
        {"[SOURce[1|2]:]VOLTage[:LEVel][:IMMediate][:AMPLitude]?", {0, 1}, SourceVoltageQuery},
        {"[SOURce:]DIGital:DATA[:BYTE]", {1, 1}, SourcePort, changed},
        {"SOURce:DIGital:DATA[:BYTE]?", {0, 0}, SourcePortQuery},
        {"[SENSe:]DIGital:DATA[:BYTE]?", {0, 0}, SensePortQuery},
    };
}

void TakeHeldOutputs(Instrument& instrument) {
    const auto held = instrument.card.ReadHeldOutputs();
    for (std::size_t i = 0; i < instrument.outputVolts.size(); ++i) {
        instrument.outputVolts[i].reset();
        if (held) {
            instrument.outputVolts[i] = held->volts[i];
        }
    }
    instrument.portP0.reset();
    if (held) {
        instrument.portP0 = held->portP0;
    }
}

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
