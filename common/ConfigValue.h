// Reading the values of key = value settings: words, numbers, pins, and quoting them in messages.
#pragma once

#include "contract/ChannelPins.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentavo {

// Why a setting was not applied; empty when it was.
using ConfigProblem = std::optional<std::string>;

// The blanks that separate words and surround keys and values.
constexpr std::string_view configBlanks = " \t\r\f\v";

std::string_view TrimBlanks(std::string_view text);
std::vector<std::string_view> SplitWords(std::string_view text);

// Longer texts are cut in messages: a whole line of a binary file helps nobody.
constexpr std::size_t maxQuotedBytes = 60;

// The text as every message of every program shows it on a terminal: control bytes, bytes that
// are not UTF-8 and C1 controls written as \xNN, and Unicode's invisible format and
// bidirectional controls (U+202E turns the rest of a line around, U+FEFF shows nothing) as \uXXXX
// or \UXXXXXXXX; the rest as it is. What it writes is printable, so escaping twice changes
// nothing. Cut with "…" once maxBytes of the text are shown.
std::string EscapedText(std::string_view text, std::size_t maxBytes = std::string_view::npos);

// A value in a message: 'text', escaped as above and cut after maxQuotedBytes.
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

// Two upper-case hex digits, "0F".
std::string HexByte(std::uint8_t byte);

// What a card could really show: a voltage beyond this is a typing mistake.
constexpr double maxSettingVolts = 100.0;
// "-100 to 100 V", for messages.
std::string SettingVoltsRange();
// A voltage setting: a finite number within maxSettingVolts of 0. Empty with problem set
// ("'5V' is not a voltage", "'230' is outside -100 to 100 V") otherwise.
std::optional<double> SettingVolts(std::string_view word, ConfigProblem& problem);

// A time setting in whole microseconds, 0 to maxSettingMicroseconds (a second).
constexpr unsigned maxSettingMicroseconds = 1'000'000;
ConfigProblem ApplyMicroseconds(std::string_view key, std::string_view value, unsigned& target);

// "a", "a or b", "a, b or c".
std::string Alternatives(const std::vector<std::string_view>& words);

// One of a few words, each with its meaning: "KEY must be A, B or C, not 'value'" otherwise.
template <typename Meaning>
ConfigProblem ApplyWord(std::string_view key, std::string_view value,
                        std::initializer_list<std::pair<std::string_view, Meaning>> words,
                        Meaning& target) {
    std::vector<std::string_view> spellings;
    for (const auto& [word, meaning] : words) {
        if (value == word) {
            target = meaning;
            return std::nullopt;
        }
        spellings.push_back(word);
    }
    return std::string(key) + " must be " + Alternatives(spellings) + ", not " + Quoted(value);
}

// An input pin named by a key: "a0" to "a11" for bank A, "b0" to "b11" for bank B.
struct PinKey {
    Bank bank = Bank::A;
    int pin = 0;
};

// The pin a key "a<N>" or "b<N>" names, N written as a plain whole number (no "+", no leading
// zero: "a01" is no pin key but an unknown one). Empty for a key that is no pin key, and for a
// pin the card lacks ("a12", "b-1"), which sets problem: "no input pin 'a12' (pins are 0 to 11)".
std::optional<PinKey> ParsePinKey(std::string_view key, ConfigProblem& problem);

} // namespace zentavo
