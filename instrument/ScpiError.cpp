// The standard texts of the SCPI error numbers in one table, and which event status bit each sets.
#include "instrument/ScpiError.h"

#include "instrument/StatusBits.h"

#include <string_view>

namespace {

// Turns an error number into its text, its reply form and its status bit. A ScpiError carries just
// the number and a detail, and the standard text is looked up when it is needed. WithBoundedDetail
// and ScpiErrorReply both take it from ScpiErrorText, so the length being bounded counts the same
// text that the reply shows.
struct ErrorText {
    int code;
    const char* text;
};

// Every number of ScpiError.h with its standard text; a number missing here reads "Error".
constexpr ErrorText errorTexts[] = {
    {noScpiError, "No error"},
    {errorCommandError, "Command error"},
    {errorInvalidCharacter, "Invalid character"},
    {errorSyntaxError, "Syntax error"},
    {errorDataTypeError, "Data type error"},
    {errorHeaderSeparator, "Header separator error"},
    {errorParameterNotAllowed, "Parameter not allowed"},
    {errorMissingParameter, "Missing parameter"},
    {errorUndefinedHeader, "Undefined header"},
    {errorHeaderSuffixOutOfRange, "Header suffix out of range"},
    {errorInvalidSuffix, "Invalid suffix"},
    {errorExecutionError, "Execution error"},
    {errorCommandProtected, "Command protected"},
    {errorSettingsConflict, "Settings conflict"},
    {errorDataOutOfRange, "Data out of range"},
    {errorTooMuchData, "Too much data"},
    {errorIllegalParameterValue, "Illegal parameter value"},
    {errorDataStale, "Data corrupt or stale"},
    {errorHardwareError, "Hardware error"},
    {errorHardwareMissing, "Hardware missing"},
    {errorSelfTestFailed, "Self-test failed"},
    {errorQueueOverflow, "Queue overflow"},
};

} // namespace

const char* ScpiErrorText(int code) {
    for (const auto& [number, text] : errorTexts) {
        if (number == code) {
            return text;
        }
    }
    return "Error";
}

ScpiError WithBoundedDetail(ScpiError error) {
    const std::string_view text = ScpiErrorText(error.code);
    if (text.size() + 1 + error.detail.size() > maxErrorDescription) {
        constexpr std::string_view cut = "...";
        // "Undefined header" has 16 characters, so a detail longer than 238 is cut to 255 - 16 - 1
        // - 3 = 235, and the dots bring the description to exactly 255.
        error.detail.resize(maxErrorDescription - text.size() - 1 - cut.size());
        error.detail += cut;
        // resize keeps the old capacity, so this asks for the memory of the long detail back
        // before the error is queued.
        error.detail.shrink_to_fit();
    }
    return error;
}

std::string ScpiErrorReply(const ScpiError& error) {
    std::string reply = std::to_string(error.code) + ",\"" + ScpiErrorText(error.code);
    // Without a detail there is no ';' either: code 0 reads 0,"No error".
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

// The hundreds decide: -113 is a command error, -222 an execution error. Positive numbers and
// those from -500 down set no bit. ScpiSession::Execute also uses the result to decide whether a
// message goes on.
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
