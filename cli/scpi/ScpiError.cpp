// The standard texts of the SCPI error numbers, and which event status bit each one sets.
#include "cli/scpi/ScpiError.h"

#include "cli/scpi/StatusBits.h"

// Turns SCPI error numbers into what a client sees: a text, a full queue reply and an event status
// bit. ScpiErrorReply builds on ScpiErrorText, which returns a string literal for every code,
// "Error" for an unlisted one, so the reply needs no null check. EventStatusBitOf goes by the
// number's range instead of the list, so an unlisted code can still set a bit.
const char* ScpiErrorText(int code) {
    switch (code) {
    case scpiError::noError:
        return "No error";
    case scpiError::commandError:
        return "Command error";
    case scpiError::invalidCharacter:
        return "Invalid character";
    case scpiError::syntaxError:
        return "Syntax error";
    case scpiError::dataTypeError:
        return "Data type error";
    case scpiError::parameterNotAllowed:
        return "Parameter not allowed";
    case scpiError::missingParameter:
        return "Missing parameter";
    case scpiError::undefinedHeader:
        return "Undefined header";
    case scpiError::headerSuffixOutOfRange:
        return "Header suffix out of range";
    case scpiError::invalidSuffix:
        return "Invalid suffix";
    case scpiError::commandProtected:
        return "Command protected";
    case scpiError::dataOutOfRange:
        return "Data out of range";
    case scpiError::tooMuchData:
        return "Too much data";
    case scpiError::illegalParameterValue:
        return "Illegal parameter value";
    case scpiError::hardwareError:
        return "Hardware error";
    case scpiError::hardwareMissing:
        return "Hardware missing";
    case scpiError::queueOverflow:
        return "Queue overflow";
    default:
        return "Error";
    }
}

std::string ScpiErrorReply(const ScpiError& error) {
    std::string reply = std::to_string(error.code) + ",\"" + ScpiErrorText(error.code);
    if (!error.detail.empty()) {
        reply += ';';
        for (const char character : error.detail) {
            reply += character;
            // The quote itself is already added, so this adds its twin: a"b becomes a""b. A single
            // one would end the reply's string early.
            if (character == '"') {
                reply += '"';
            }
        }
    }
    reply += '"';
    return reply;
}

std::uint8_t EventStatusBitOf(int code) {
    // Each range takes its upper end and leaves its lower end to the next: -113 gives
    // statusBit::commandError (0x20), while -200 already belongs to the execution errors. The
    // scpiError constant of the same name is the code -100, not the bit.
    if (code <= -100 && code > -200) {
        return statusBit::commandError;
    }
    if (code <= -200 && code > -300) {
        return statusBit::executionError;
    }
    if (code <= -300 && code > -400) {
        return statusBit::deviceError;
    }
    if (code <= -400 && code > -500) {
        return statusBit::queryError;
    }
    // Also reached by positive codes, -1 to -99, and -500 and below.
    return 0;
}
