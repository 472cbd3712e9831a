// Reads the keys that name input pins.
#include "common/PinKey.h"

#include "common/EscapedText.h"
#include "common/WholeNumber.h"

#include <string>

namespace zentavo {

// Splits a key into bank letter and number, setting problem only when the number is well written
// but out of range.
std::optional<PinKey> ParsePinKey(std::string_view key, ConfigProblem& problem) {
    if (key.size() < 2 || (key[0] != 'a' && key[0] != 'b')) {
        return std::nullopt;
    }
    const auto number = key.substr(1);
    const auto pin = WholeNumber<int>(number);
    // Printing the number back catches spellings that still parse: "-0" reads as 0, which prints
    // as "0" and differs.
    if (!pin || number != std::to_string(*pin)) {
        return std::nullopt;
    }
    if (!IsCardPin(*pin)) {
        problem = "no input pin " + Quoted(key) + " (pins are 0 to " +
                  std::to_string(pinsPerBank - 1) + ")";
        return std::nullopt;
    }
    return PinKey{key[0] == 'a' ? Bank::A : Bank::B, *pin};
}

} // namespace zentavo
