// Walking a subcommand's "--name VALUE" and "--name=VALUE" arguments by the one option table.
#pragma once

#include "cli/OptionTable.h"
#include "cli/UsageError.h"
#include "common/EscapedText.h"
#include "common/WholeNumber.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Walks "--name VALUE" and "--name=VALUE" arguments of a subcommand.
class ArgumentReader {
public:
    // The subcommand's text and the argument vector are referred to, not copied, so both must
    // outlive the reader.
    ArgumentReader(std::string_view subcommand, const std::vector<std::string>& arguments)
        : m_subcommand(subcommand), m_arguments(arguments) {}

    // The next option's name ("--card"); false at the end.
    bool Next(std::string& name) {
        if (m_next >= m_arguments.size()) {
            return false;
        }
        const std::string& argument = m_arguments[m_next++];
        if (!argument.starts_with("--")) {
            throw UsageError("unexpected argument " + zentavo::Quoted(argument));
        }
        const auto equals = argument.find('=');
        name = argument.substr(0, equals);
        // An inline value belongs to one option, so one left over from the previous option must go
        // before this one is read. The first = splits the argument: "--output=a=b" gives the name
        // "--output" and the value "a=b".
        m_inlineValue.reset();
        if (equals != std::string::npos) {
            m_inlineValue = argument.substr(equals + 1);
        }
        const OptionRule* rule = FindOptionRule(m_subcommand, name);
        if (rule == nullptr) {
            throw UsageError("unknown option " + zentavo::Quoted(name));
        }
        if (!rule->repeatable && std::find(m_seen.begin(), m_seen.end(), name) != m_seen.end()) {
            throw UsageError(name + " is given twice");
        }
        m_seen.push_back(name);
        return true;
    }

    // To be called once after Next, for an option that takes a value. An inline value is handed
    // out and cleared; otherwise the next argument is taken whatever it looks like, so "--aout1
    // -5" works and "--output --card" names a file "--card".
    std::string Value(const std::string& name) {
        if (m_inlineValue) {
            return *std::exchange(m_inlineValue, std::nullopt);
        }
        if (m_next >= m_arguments.size()) {
            throw UsageError(name + " needs a value");
        }
        return m_arguments[m_next++];
    }

    // An option without a value must not be given one.
    void NoValue(const std::string& name) const {
        // An empty inline value counts as one too: "--single-ended=" is refused.
        if (m_inlineValue) {
            throw UsageError(name + " takes no value");
        }
    }

private:
    std::string_view m_subcommand;
    const std::vector<std::string>& m_arguments;
    std::size_t m_next = 0;
    std::optional<std::string> m_inlineValue;
    std::vector<std::string> m_seen;
};
