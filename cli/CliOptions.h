// The options of zentavo-cli's subcommands read from their arguments, and the help texts.
#pragma once

#include "cli/UsageError.h"
#include "device/InputChannelCode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class OutputFormat { Table, Csv, Json, Jsonl };

struct ReadOptions {
    std::uint16_t card = 0;
    InputMode mode = InputMode::Differential;
    OutputFormat format = OutputFormat::Table;
};

struct LogOptions {
    std::uint16_t card = 0;
    InputMode mode = InputMode::Differential;
    OutputFormat format = OutputFormat::Csv;
    std::int64_t intervalMs = 333;
    std::optional<std::int64_t> count;
    std::optional<double> durationSeconds;
    // Empty: standard output.
    std::string outputPath;
};

struct SetOptions {
    std::uint16_t card = 0;
    std::optional<double> aout1;
    std::optional<double> aout2;
    // The byte written to P0, with the --line changes applied.
    std::optional<std::uint8_t> p0;
};

struct SelfTestOptions {
    std::uint16_t card = 0;
    // Empty: the simulated card's loopback box.
    std::string wiringPath;
    double toleranceVolts = 0.05;
    std::vector<double> stepVolts = {-9, -5, 0, 5, 9};
    std::int64_t settleMs = 10;
    OutputFormat format = OutputFormat::Table;
};

// Whether --help or -h stands among the arguments where an option stands (not as an
// option's value); the caller then shows the subcommand's help instead of parsing.
bool AsksForHelp(const std::string& subcommand, const std::vector<std::string>& arguments);

// The arguments after the subcommand's name; each throws UsageError: an option the subcommand
// does not take, one given twice (--line may be repeated), a value out of range.
ReadOptions ParseReadOptions(const std::vector<std::string>& arguments);
LogOptions ParseLogOptions(const std::vector<std::string>& arguments);
SetOptions ParseSetOptions(const std::vector<std::string>& arguments);
SelfTestOptions ParseSelfTestOptions(const std::vector<std::string>& arguments);

// The help texts of the program (empty subcommand) and of each subcommand; empty for an
// unknown subcommand.
std::string HelpText(const std::string& subcommand);
