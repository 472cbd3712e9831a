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

ScpiError ErrorCount(CommandCall& call) {
    call.reply = std::to_string(call.client.errors.Count());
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
        {"SYSTem:ERRor:COUNt?", {0, 0}, ErrorCount},
        {"SYSTem:VERSion?", {0, 0}, Version},
    };
}
