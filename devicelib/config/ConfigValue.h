// Reading the values of key = value settings: words, numbers, and quoting them in messages.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo {

// The blanks that separate words and surround keys and values.
constexpr std::string_view configBlanks = " \t\r\f\v";

std::string_view TrimBlanks(std::string_view text);
std::vector<std::string_view> SplitWords(std::string_view text);

// Longer texts are cut in messages: a whole line of a binary file helps nobody.
constexpr std::size_t maxQuotedBytes = 60;

// The text as a message shows it on a terminal: 'text', with control bytes, bytes that are
// not UTF-8 and C1 controls written as \xNN, and cut with "…" after maxQuotedBytes.
std::string Quoted(std::string_view text);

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
