// The SCPI error numbers the instrument reports, their standard texts and the status bits they set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// SCPI's error numbers (negative: defined by the standard); each one's text is its row in the
// table of ScpiError.cpp.
constexpr int noScpiError = 0;
constexpr int errorCommandError = -100;
constexpr int errorInvalidCharacter = -101;
constexpr int errorSyntaxError = -102;
constexpr int errorDataTypeError = -104;
constexpr int errorHeaderSeparator = -111;
constexpr int errorParameterNotAllowed = -108;
constexpr int errorMissingParameter = -109;
constexpr int errorUndefinedHeader = -113;
constexpr int errorHeaderSuffixOutOfRange = -114;
constexpr int errorInvalidSuffix = -131;
constexpr int errorExecutionError = -200;
constexpr int errorCommandProtected = -203;
constexpr int errorSettingsConflict = -221;
constexpr int errorDataOutOfRange = -222;
constexpr int errorTooMuchData = -223;
constexpr int errorIllegalParameterValue = -224;
constexpr int errorDataStale = -230;
constexpr int errorHardwareError = -240;
constexpr int errorHardwareMissing = -241;
constexpr int errorSelfTestFailed = -330;
constexpr int errorQueueOverflow = -350;

// One entry of an error queue: the number and an optional detail after the standard text.
struct ScpiError {
    int code = noScpiError;
    std::string detail;

    bool operator==(const ScpiError&) const = default;
};

// "No error", "Undefined header", ...
const char* ScpiErrorText(int code);

// SCPI's bound of an error's description: the standard text, ';' and the detail together.
constexpr std::size_t maxErrorDescription = 255;

// The error with its detail cut to fit that bound, ending in "..." where it was cut: a detail
// may quote what a client wrote (a header of 64 KiB), and a queue of such errors for each
// client would hold megabytes.
ScpiError WithBoundedDetail(ScpiError error);

// The entry as SYSTem:ERRor? answers it: -113,"Undefined header;FOO:BAR"; quotes in the
// detail are doubled, as a SCPI string needs.
std::string ScpiErrorReply(const ScpiError& error);

// The bit of the standard event status register an error sets: command errors CME,
// execution errors EXE, device errors DDE, query errors QYE; 0 for no error.
std::uint8_t EventStatusBitOf(int code);
