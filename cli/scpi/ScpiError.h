// The SCPI error numbers the instrument reports, their standard texts and the status bits they set.
#pragma once

#include <cstdint>
#include <string>

namespace scpiError {
constexpr int noError = 0;
constexpr int commandError = -100;
constexpr int invalidCharacter = -101;
constexpr int syntaxError = -102;
constexpr int dataTypeError = -104;
constexpr int parameterNotAllowed = -108;
constexpr int missingParameter = -109;
constexpr int undefinedHeader = -113;
constexpr int headerSuffixOutOfRange = -114;
constexpr int invalidSuffix = -131;
constexpr int commandProtected = -203;
constexpr int dataOutOfRange = -222;
constexpr int tooMuchData = -223;
constexpr int illegalParameterValue = -224;
constexpr int hardwareError = -240;
constexpr int hardwareMissing = -241;
constexpr int queueOverflow = -350;
} // namespace scpiError

// One entry of an error queue: the number and an optional detail after the standard text.
struct ScpiError {
    int code = scpiError::noError;
    std::string detail;

    bool operator==(const ScpiError&) const = default;
};

// "No error", "Undefined header", ...
const char* ScpiErrorText(int code);

// The entry as SYSTem:ERRor? answers it: -113,"Undefined header;FOO:BAR"; quotes in the
// detail are doubled, as a SCPI string needs.
std::string ScpiErrorReply(const ScpiError& error);

// The bit of the standard event status register an error sets: command errors CME,
// execution errors EXE, device errors DDE, query errors QYE; 0 for no error.
std::uint8_t EventStatusBitOf(int code);
