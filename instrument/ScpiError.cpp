// The standard texts of the SCPI error numbers, and which event status bit each one sets.
#include "instrument/ScpiError.h"

#include "instrument/StatusBits.h"

const char* ScpiErrorText(int code) {
    switch (code) {
    case noScpiError:
        return "No error";
    case errorCommandError:
        return "Command error";
    case errorInvalidCharacter:
        return "Invalid character";
    case errorSyntaxError:
        return "Syntax error";
    case errorDataTypeError:
        return "Data type error";
    case errorParameterNotAllowed:
        return "Parameter not allowed";
    case errorMissingParameter:
        return "Missing parameter";
    case errorUndefinedHeader:
        return "Undefined header";
    case errorHeaderSuffixOutOfRange:
        return "Header suffix out of range";
    case errorInvalidSuffix:
        return "Invalid suffix";
    case errorCommandProtected:
        return "Command protected";
    case errorDataOutOfRange:
        return "Data out of range";
    case errorTooMuchData:
        return "Too much data";
    case errorIllegalParameterValue:
        return "Illegal parameter value";
    case errorHardwareError:
        return "Hardware error";
    case errorHardwareMissing:
        return "Hardware missing";
    case errorQueueOverflow:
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
            if (character == '"') {
                reply += '"';
            }
        }
    }
    reply += '"';
    return reply;
}

std::uint8_t EventStatusBitOf(int code) {
    if (code <= -100 && code > -200) {
        return statusCommandError;
    }
    if (code <= -200 && code > -300) {
        return statusExecutionError;
    }
    if (code <= -300 && code > -400) {
        return statusDeviceError;
    }
    if (code <= -400 && code > -500) {
        return statusQueryError;
    }
    return 0;
}
