// Parses zentavo-cli's options strictly: a value out of range is refused, never clamped.
#include "cli/CliOptions.h"

#include "cli/ArgumentReader.h"
#include "cli/OptionTable.h"
#include "common/EscapedText.h"
#include "common/ShortestNumber.h"
#include "common/WholeNumber.h"
#include "contract/CardFacts.h"

#include <algorithm>
#include <cmath>
#include <utility>

using zentavo::FiniteNumber;
using zentavo::Quoted;
using zentavo::ShortestNumber;
using zentavo::WholeNumber;

namespace {

// "--name" of "--name=value"; "-h" is "--help".
std::string OptionName(const std::string& argument) {
    // The short form has to be mapped here, because ArgumentReader accepts nothing that does not
    // start with "--".
    if (argument == "-h") {
        return "--help";
    }
    return argument.substr(0, argument.find('='));
}

[[noreturn]] void Unknown(const std::string& name) {
    // The table lets no other option through; this one is a rule without its parser.
    throw UsageError("unknown option " + Quoted(name));
}

// Both limits are allowed values. Text that does not parse and a number out of range end in the
// same message, so the user sees the range either way.
template <typename Integer>
Integer IntegerIn(const std::string& name, const std::string& text, Integer low, Integer high) {
    const auto value = WholeNumber<Integer>(text);
    if (!value || *value < low || *value > high) {
        throw UsageError(name + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not " + Quoted(text));
    }
    return *value;
}

double NumberIn(const std::string& name, const std::string& text, double low, double high,
                const char* unit) {
    const auto value = FiniteNumber(text);
    // A NaN compares false with both limits, so this test relies on FiniteNumber yielding finite
    // numbers only. Both limits are allowed; a caller that must exclude one checks it afterwards.
    if (!value || *value < low || *value > high) {
        throw UsageError(name + " must be a number from " + ShortestNumber(low) + " to " +
                         ShortestNumber(high) + unit + ", not " + Quoted(text));
    }
    return *value;
}

// A time: a number with a unit (250ms, 2s, 1.5min, 2h) or a bare number in the option's own
// unit, as the first version took it. In milliseconds, from low to high ones.
double TimeMs(const std::string& name, const std::string& text, double bareUnitMs, double lowMs,
              double highMs) {
    // "ms" must stand before "s", since "250ms" ends in both. Tried as seconds first, it would
    // leave "250m", which is no number, and a good time would be refused.
    static const std::pair<const char*, double> units[] = {
        {"ms", 1}, {"min", 60'000}, {"h", 3'600'000}, {"s", 1000}};
    std::optional<double> ms;
    if (const auto bare = FiniteNumber(text)) {
        // A bare number is scaled by the option's own unit: "2" gives 2 ms where bareUnitMs is 1,
        // and 2000 ms where it is 1000.
        ms = *bare * bareUnitMs;
    } else {
        for (const auto& [unit, unitMs] : units) {
            const std::string_view suffix = unit;
            // The text must be longer than the suffix, so a unit without a number, such as "ms",
            // is no time. "1.5min" leaves "1.5", which becomes 1.5 * 60000 = 90000 ms.
            if (text.size() > suffix.size() && text.ends_with(suffix)) {
                if (const auto value = FiniteNumber(text.substr(0, text.size() - suffix.size()))) {
                    ms = *value * unitMs;
                }
                // The first suffix that fits decides, even when what stands before it is no
                // number; ms then stays empty and the text is refused below.
                break;
            }
        }
    }
    // The limits are shown in the unit a bare number would have, so an upper limit of 1e12 ms
    // reads as 1e9 seconds for an option that counts in seconds.
    const auto shown = [&](double value) {
        return bareUnitMs == 1000 ? ShortestNumber(value / 1000) + " s"
                                  : ShortestNumber(value) + " ms";
    };
    if (!ms || *ms < lowMs || *ms > highMs) {
        throw UsageError(name + " must be a time from " + shown(lowMs) + " to " + shown(highMs) +
                         " (a bare number in " + (bareUnitMs == 1000 ? "seconds" : "milliseconds") +
                         ", or with ms, s, min or h), not " + Quoted(text));
    }
    return *ms;
}

// A time the card's schedule counts in whole milliseconds.
std::int64_t WholeMs(const std::string& name, const std::string& text, std::int64_t highMs) {
    const double ms = TimeMs(name, text, 1, 0, static_cast<double>(highMs));
    // A fraction of a millisecond is refused, not rounded: "0.25s" becomes 250 and passes, "1.5ms"
    // does not. The cast below then loses nothing.
    if (ms != std::floor(ms)) {
        throw UsageError(name + " must be whole milliseconds, not " + Quoted(text));
    }
    return static_cast<std::int64_t>(ms);
}

double Volts(const std::string& name, const std::string& text) {
    return NumberIn(name, text, zentavo::outputVoltsMin, zentavo::outputVoltsMax, " V");
}

// Decimal, or hexadecimal after 0x: a port byte is often thought of in hex.
std::uint8_t PortByte(const std::string& name, const std::string& text) {
    std::optional<unsigned> value;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        // std::from_chars does not accept a 0x prefix in base 16, so it is cut off first.
        const std::string digits = text.substr(2);
        unsigned parsed = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 16);
        // The parse stops at the first character that is no hex digit, so the end must be checked
        // too: "0x1G" would otherwise pass as 1. Digits too many for an unsigned set the error and
        // leave value empty.
        if (!digits.empty() && error == std::errc{} && end == digits.data() + digits.size()) {
            value = parsed;
        }
    } else {
        value = WholeNumber<unsigned>(text);
    }
    // The number is parsed wider than a byte so that 256 arrives here as 256 and is refused,
    // instead of wrapping to 0 in the cast.
    if (!value || *value > 255) {
        throw UsageError(name + " must be a byte from 0 to 255 (or 0x00 to 0xFF), not " +
                         Quoted(text));
    }
    return static_cast<std::uint8_t>(*value);
}

std::uint16_t Card(const std::string& text) {
    return IntegerIn<std::uint16_t>("--card", text, 0, 65535);
}

// Gathers --single-ended and --box for the subcommands that read inputs. Take stores them as they
// come, and Mode judges the pair once all arguments are read, so the two may stand in either
// order.
struct InputModeChoice {
    bool singleEnded = false;
    // Empty means --box was not given, which Mode must tell from an explicit "bnc".
    std::optional<std::string> box;

    // Returns true when the option was one of its two and is fully read, its value included; on
    // false nothing was consumed and the caller goes on comparing the name.
    bool Take(ArgumentReader& reader, const std::string& name) {
        if (name == "--single-ended") {
            reader.NoValue(name);
            singleEnded = true;
            return true;
        }
        if (name == "--box") {
            box = reader.Value(name);
            if (*box != "bnc" && *box != "other") {
                throw UsageError("--box must be bnc or other, not " + Quoted(*box));
            }
            return true;
        }
        return false;
    }

    InputMode Mode() const {
        if (!singleEnded) {
            // The box only decides single-ended pins; a --box alone would be silently unused.
            if (box) {
                throw UsageError("--box needs --single-ended: differential channels read the "
                                 "same pins on every box");
            }
            return InputMode::Differential;
        }
        return box.value_or("bnc") == "bnc" ? InputMode::SingleEndedSequential
                                            : InputMode::SingleEndedInterleaved;
    }
};

// A format is matched only if the subcommand allows it, so "table" is refused for log although the
// name is known. The names passed over on the way build the message's list, which is complete when
// the loop ends: "csv, jsonl" for log.
OutputFormat Format(const std::string& text, std::initializer_list<OutputFormat> allowed) {
    static const std::pair<const char*, OutputFormat> names[] = {{"table", OutputFormat::Table},
                                                                 {"csv", OutputFormat::Csv},
                                                                 {"json", OutputFormat::Json},
                                                                 {"jsonl", OutputFormat::Jsonl}};
    std::string choices;
    for (const auto& [formatName, format] : names) {
        if (std::find(allowed.begin(), allowed.end(), format) == allowed.end()) {
            continue;
        }
        if (text == formatName) {
            return format;
        }
        choices += choices.empty() ? "" : ", ";
        choices += formatName;
    }
    throw UsageError("--format must be one of " + choices + ", not " + Quoted(text));
}

} // namespace

// The pattern the other parsers share: start from the struct's defaults, let the reader check each
// name against the table, take the value by name, and check what depends on several options after
// the loop.
ReadOptions ParseReadOptions(const std::vector<std::string>& arguments) {
    ReadOptions options;
    InputModeChoice mode;
    ArgumentReader reader("read", arguments);
    std::string name;
    while (reader.Next(name)) {
        if (mode.Take(reader, name)) {
            continue;
        }
        if (name == "--card") {
            options.card = Card(reader.Value(name));
        } else if (name == "--format") {
            options.format = Format(reader.Value(name),
                                    {OutputFormat::Table, OutputFormat::Csv, OutputFormat::Json});
        } else {
            Unknown(name);
        }
    }
    options.mode = mode.Mode();
    return options;
}

LogOptions ParseLogOptions(const std::vector<std::string>& arguments) {
    LogOptions options;
    InputModeChoice mode;
    ArgumentReader reader("log", arguments);
    std::string name;
    while (reader.Next(name)) {
        if (mode.Take(reader, name)) {
            continue;
        }
        if (name == "--card") {
            options.card = Card(reader.Value(name));
        } else if (name == "--format") {
            options.format = Format(reader.Value(name), {OutputFormat::Csv, OutputFormat::Jsonl});
        } else if (name == "--interval") {
            // The upper limit is 24 hours, 86,400,000 ms, and 0 is allowed. A bare number is
            // milliseconds here, unlike in --duration.
            options.intervalMs = WholeMs(name, reader.Value(name), 24 * 3600 * 1000);
        } else if (name == "--count") {
            options.count =
                IntegerIn<std::int64_t>(name, reader.Value(name), 1, 1'000'000'000'000'000);
        } else if (name == "--duration") {
            const std::string text = reader.Value(name);
            // TimeMs gives milliseconds, so the result is divided back into seconds: "500ms" is
            // stored as 0.5 and a bare "2" as 2. Its lower limit of 0 is itself allowed, hence the
            // separate check that follows.
            options.durationSeconds = TimeMs(name, text, 1000, 0, 1e12) / 1000;
            if (*options.durationSeconds <= 0) {
                throw UsageError("--duration must be more than 0 s, not " + Quoted(text));
            }
        } else if (name == "--output") {
            options.outputPath = reader.Value(name);
            // An empty outputPath stands for standard output, so "--output=" must be refused here
            // or it would silently log there.
            if (options.outputPath.empty()) {
                throw UsageError("--output needs a file name");
            }
        } else {
            Unknown(name);
        }
    }
    options.mode = mode.Mode();
    return options;
}

SetOptions ParseSetOptions(const std::vector<std::string>& arguments) {
    SetOptions options;
    // The changes are collected and applied after the loop, so a --line may come before the --p0
    // it changes.
    std::vector<std::pair<int, bool>> lines;
    ArgumentReader reader("set", arguments);
    std::string name;
    while (reader.Next(name)) {
        if (name == "--card") {
            options.card = Card(reader.Value(name));
        } else if (name == "--aout1") {
            options.aout1 = Volts(name, reader.Value(name));
        } else if (name == "--aout2") {
            options.aout2 = Volts(name, reader.Value(name));
        } else if (name == "--p0") {
            options.p0 = PortByte(name, reader.Value(name));
        } else if (name == "--line") {
            const std::string text = reader.Value(name);
            const bool wellFormed = text.size() == 4 && (text[0] == 'D' || text[0] == 'd') &&
                                    text[1] >= '0' && text[1] <= '7' && text[2] == '=' &&
                                    (text[3] == '0' || text[3] == '1');
            if (!wellFormed) {
                throw UsageError("--line must be Dn=0 or Dn=1 with n from 0 to 7, not " +
                                 Quoted(text));
            }
            lines.emplace_back(text[1] - '0', text[3] == '1');
        } else {
            Unknown(name);
        }
    }
    if (!lines.empty() && !options.p0) {
        throw UsageError("--line needs --p0: the card cannot read P0 back, so the other lines' "
                         "state is unknown; give the whole byte with --p0, the lines change it");
    }
    // Applied in the order given, so for a line named twice the last one wins. With --p0 0xF0,
    // D0=1 and D7=0 the byte goes from 0xF0 to 0xF1 and then to 0x71.
    for (const auto& [line, high] : lines) {
        const auto bit = static_cast<std::uint8_t>(1u << line);
        options.p0 = static_cast<std::uint8_t>(high ? (*options.p0 | bit) : (*options.p0 & ~bit));
    }
    // --card alone is not a setting. Lines need no mention here, since they have been refused
    // without --p0 already.
    if (!options.aout1 && !options.aout2 && !options.p0) {
        throw UsageError("nothing to set: give --aout1, --aout2 or --p0");
    }
    return options;
}

SelfTestOptions ParseSelfTestOptions(const std::vector<std::string>& arguments) {
    SelfTestOptions options;
    ArgumentReader reader("selftest", arguments);
    std::string name;
    while (reader.Next(name)) {
        if (name == "--card") {
            options.card = Card(reader.Value(name));
        } else if (name == "--wiring") {
            options.wiringPath = reader.Value(name);
            // An empty wiringPath selects the loopback box, so an empty name must not pass for a
            // file.
            if (options.wiringPath.empty()) {
                throw UsageError("--wiring needs a file name");
            }
        } else if (name == "--tolerance") {
            const std::string text = reader.Value(name);
            options.toleranceVolts = NumberIn(name, text, 0, zentavo::outputVoltsMax, " V");
            // NumberIn allows its lower limit, so 0 has to be refused separately.
            if (options.toleranceVolts <= 0) {
                throw UsageError("--tolerance must be more than 0 V, not " + Quoted(text));
            }
        } else if (name == "--steps") {
            const std::string text = reader.Value(name);
            // A given list replaces the default steps instead of adding to them.
            options.stepVolts.clear();
            std::size_t start = 0;
            while (true) {
                const auto comma = text.find(',', start);
                // At the last item comma is npos, and the huge length that results makes substr
                // run to the end of the text. "-9,0,9" is cut at 2 and 4 into "-9", "0" and "9";
                // at least one item is always stored.
                options.stepVolts.push_back(Volts(name, text.substr(start, comma - start)));
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
        } else if (name == "--settle") {
            options.settleMs = WholeMs(name, reader.Value(name), 10000);
        } else if (name == "--format") {
            options.format = Format(reader.Value(name), {OutputFormat::Table, OutputFormat::Json});
        } else {
            Unknown(name);
        }
    }
    // A pin that follows an output must be told from one that sits at a fixed level.
    const auto [lowest, highest] =
        std::minmax_element(options.stepVolts.begin(), options.stepVolts.end());
    // Checked after the loop because --steps and --tolerance may come in either order. The list is
    // not empty, as the defaults and the splitting loop both guarantee, so the iterators can be
    // read. With steps 0 and 0.1 and a tolerance of 0.05, a pin fixed at 0.05 V would fit both,
    // hence the refusal; the defaults span 18 V against 0.1 V.
    if (*highest - *lowest <= 2 * options.toleranceVolts) {
        throw UsageError("--steps needs two voltages more than twice the tolerance (" +
                         ShortestNumber(options.toleranceVolts) + " V) apart");
    }
    return options;
}

// Throws no UsageError of its own: an option the table does not know is stepped over, so a --help
// after a mistyped option is still found.
bool AsksForHelp(const std::string& subcommand, const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string name = OptionName(argument);
        if (name == "--help") {
            return true;
        }
        // An option's own value is never an option: --output -h names a file "-h".
        const OptionRule* rule = FindOptionRule(subcommand, name);
        // Skips the value only when it is an argument of its own; in "--output=-h" it is part of
        // this one. If the option is the last argument, the index just runs past the end and the
        // loop stops.
        if (rule != nullptr && rule->takesValue && argument.find('=') == std::string::npos) {
            ++i;
        }
    }
    return false;
}
