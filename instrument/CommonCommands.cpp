// The common commands and the error queue's commands, over a client's status and the
// instrument's identity alone: no card is reachable from here.
#include "instrument/CommonCommands.h"

#include "instrument/Instrument.h"
#include "instrument/ParameterValues.h"
#include "instrument/StatusBits.h"

#include <string>

namespace {

ScpiError Identify(CommandCall& call) {
    call.reply = call.instrument.identity;
    return {};
}

ScpiError ClearStatus(CommandCall& call) {
    call.client.errors.Clear();
    call.client.eventStatus = 0;
    call.client.operation.event = 0;
    call.client.questionable.event = 0;
    return {};
}

ScpiError EventEnable(CommandCall& call) {
    return ByteOf(call.parameters[0], 0, call.client.eventEnable);
}

ScpiError EventEnableQuery(CommandCall& call) {
    call.reply = std::to_string(call.client.eventEnable);
    return {};
}

ScpiError EventStatusQuery(CommandCall& call) {
    call.reply = std::to_string(call.client.eventStatus);
    // Reading the register clears it.
    call.client.eventStatus = 0;
    return {};
}

ScpiError ServiceEnable(CommandCall& call) {
    return ByteOf(call.parameters[0], 0, call.client.serviceEnable);
}

ScpiError ServiceEnableQuery(CommandCall& call) {
    call.reply = std::to_string(call.client.serviceEnable);
    return {};
}

ScpiError StatusByteQuery(CommandCall& call) {
    call.reply = std::to_string(call.client.StatusByte());
    return {};
}

ScpiError OperationComplete(CommandCall& call) {
    // Every command has run whole before the next one is read.
    call.client.eventStatus |= statusOperationComplete;
    return {};
}

ScpiError OperationCompleteQuery(CommandCall& call) {
    call.reply = "1";
    return {};
}

ScpiError Wait(CommandCall& /*call*/) {
    return {};
}

ScpiError NextError(CommandCall& call) {
    call.reply = ScpiErrorReply(call.client.errors.Next());
    return {};
}

// Every entry, oldest first, separated by commas; the queue is emptied. An empty queue
// answers as SYSTem:ERRor? does.
ScpiError AllErrors(CommandCall& call) {
    do {
        call.reply += call.reply.empty() ? "" : ",";
        call.reply += ScpiErrorReply(call.client.errors.Next());
    } while (call.client.errors.Count() > 0);
    return {};
}

ScpiError NextErrorCode(CommandCall& call) {
    call.reply = std::to_string(call.client.errors.Next().code);
    return {};
}

ScpiError AllErrorCodes(CommandCall& call) {
    do {
        call.reply += call.reply.empty() ? "" : ",";
        call.reply += std::to_string(call.client.errors.Next().code);
    } while (call.client.errors.Count() > 0);
    return {};
}

ScpiError ErrorCount(CommandCall& call) {
    call.reply = std::to_string(call.client.errors.Count());
    return {};
}

// STATus:PRESet: no event of either register reaches the status byte any more; what
// happened stays to be read.
ScpiError StatusPreset(CommandCall& call) {
    call.client.operation.enable = 0;
    call.client.questionable.enable = 0;
    return {};
}

// The same four commands for each of the two registers.
template <StatusRegister ClientState::*Register> ScpiError RegisterEvent(CommandCall& call) {
    StatusRegister& status = call.client.*Register;
    call.reply = std::to_string(status.event);
    // Reading the events clears them.
    status.event = 0;
    return {};
}

template <StatusRegister ClientState::*Register> ScpiError RegisterCondition(CommandCall& call) {
    call.reply = std::to_string((call.client.*Register).condition);
    return {};
}

template <StatusRegister ClientState::*Register> ScpiError RegisterEnable(CommandCall& call) {
    int mask = 0;
    if (auto error = WholeNumberOf(call.parameters[0], StatusRegister::largestMask, 0, mask);
        error.code != 0) {
        return error;
    }
    (call.client.*Register).enable = static_cast<std::uint16_t>(mask);
    return {};
}

template <StatusRegister ClientState::*Register>
ScpiError RegisterEnableQuery(CommandCall& call) {
    call.reply = std::to_string((call.client.*Register).enable);
    return {};
}

ScpiError Version(CommandCall& call) {
    // The SCPI version the commands follow.
    call.reply = "1999.0";
    return {};
}

} // namespace

std::vector<ScpiCommand> CommonCommands() {
    // The header as a manual writes it, '?' ending a query; the least and the most parameters
    // it takes; its handler.
    return {
        {"*IDN?", {0, 0}, Identify},
        {"*CLS", {0, 0}, ClearStatus},
        {"*ESE", {1, 1}, EventEnable},
        {"*ESE?", {0, 0}, EventEnableQuery},
        {"*ESR?", {0, 0}, EventStatusQuery},
        {"*SRE", {1, 1}, ServiceEnable},
        {"*SRE?", {0, 0}, ServiceEnableQuery},
        {"*STB?", {0, 0}, StatusByteQuery},
        {"*OPC", {0, 0}, OperationComplete},
        {"*OPC?", {0, 0}, OperationCompleteQuery},
        {"*WAI", {0, 0}, Wait},
        {"SYSTem:ERRor[:NEXT]?", {0, 0}, NextError},
        {"SYSTem:ERRor:ALL?", {0, 0}, AllErrors},
        {"SYSTem:ERRor:CODE[:NEXT]?", {0, 0}, NextErrorCode},
        {"SYSTem:ERRor:CODE:ALL?", {0, 0}, AllErrorCodes},
        {"SYSTem:ERRor:COUNt?", {0, 0}, ErrorCount},
        {"SYSTem:VERSion?", {0, 0}, Version},
        // SCPI's status registers beside IEEE 488.2's, summed up in bits 7 and 3 of *STB?.
        {"STATus:PRESet", {0, 0}, StatusPreset},
        {"STATus:OPERation[:EVENt]?", {0, 0}, RegisterEvent<&ClientState::operation>},
        {"STATus:OPERation:CONDition?", {0, 0}, RegisterCondition<&ClientState::operation>},
        {"STATus:OPERation:ENABle", {1, 1}, RegisterEnable<&ClientState::operation>},
        {"STATus:OPERation:ENABle?", {0, 0}, RegisterEnableQuery<&ClientState::operation>},
        {"STATus:QUEStionable[:EVENt]?", {0, 0}, RegisterEvent<&ClientState::questionable>},
        {"STATus:QUEStionable:CONDition?", {0, 0}, RegisterCondition<&ClientState::questionable>},
        {"STATus:QUEStionable:ENABle", {1, 1}, RegisterEnable<&ClientState::questionable>},
        {"STATus:QUEStionable:ENABle?", {0, 0}, RegisterEnableQuery<&ClientState::questionable>},
    };
}
