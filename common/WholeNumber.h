// Reading a number that must be the whole word: settings, options and addresses.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace zentavo {

// The whole word must be the number: "5V" or "1.5.2" are mistakes, not 5 and 1.5. Decimal,
// no sign for unsigned types, no "+", "." as the decimal separator whatever the locale.
template <typename Number> std::optional<Number> WholeNumber(std::string_view word) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc{} || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// A whole number that is finite: from_chars would also take "NaN" or "infinity".
std::optional<double> FiniteNumber(std::string_view word);

} // namespace zentavo
