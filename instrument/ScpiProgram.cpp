// Reads SCPI program messages as IEEE 488.2 writes them: headers, and the parameter forms
// instruments take (numbers with units, #H/#Q/#B numbers, words, strings, channel lists, blocks).
#include "instrument/ScpiProgram.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Splits a message into units and reads each unit from left to right with one Cursor.
// SplitProgramMessage finds the unit boundaries first, and ParseProgramUnit then reads one unit:
// ReadHeader, then ReadParameter for each entry between commas. The readers share the cursor and
// leave it just behind what they read, so the next one starts there. On failure they return false
// with the error filled in, and the parse ends at that first error. Both passes measure blocks
// with BlockLength, so they agree on where a block ends.
bool IsSpace(char character) {
    return character == ' ' || character == '\t';
}

bool IsLetter(char character) {
    // The cast matters where char is signed: a negative value passed to isalpha is undefined
    // behaviour.
    return std::isalpha(static_cast<unsigned char>(character)) != 0;
}

bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& character : upper) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return upper;
}

// Reads from a unit's text, position by position.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_position >= m_text.size(); }
    // Past the end this gives '\0', which is no letter, digit, space or punctuation mark, so the
    // scanning loops stop there without a check of their own.
    char Peek(std::size_t ahead = 0) const {
        return m_position + ahead < m_text.size() ? m_text[m_position + ahead] : '\0';
    }
    // Does not check the end. Callers skip characters they have already peeked at, or a length
    // already checked against Rest(), because From() and Rest() need a position inside the text or
    // at its end.
    void Skip(std::size_t count = 1) { m_position += count; }
    void Rewind(std::size_t position) { m_position = position; }
    void SkipSpaces() {
        while (!AtEnd() && IsSpace(Peek())) {
            ++m_position;
        }
    }
    std::size_t Position() const { return m_position; }
    // A view into the text being parsed, so what has to outlive the message is copied into a
    // string by the caller.
    std::string_view From(std::size_t start) const {
        return m_text.substr(start, m_position - start);
    }
    std::string_view Rest() const { return m_text.substr(m_position); }

private:
    std::string_view m_text;
    std::size_t m_position = 0;
};

ScpiError Syntax(std::string detail) {
    return {errorSyntaxError, std::move(detail)};
}

// The length of a block starting at text[0] == '#' followed by a digit: "#15hello" is 8; a
// block of indefinite length (#0) runs to the end. npos when it is cut short.
std::size_t BlockLength(std::string_view text) {
    // text[1] must be a digit; both callers check that first. It says how many digits the length
    // itself has: in "#15hello" it is 1, so the header is 3 characters, the length is 5, and the
    // block is 3 + 5 = 8.
    const int digits = text[1] - '0';
    if (digits == 0) {
        return text.size();
    }
    const auto headerLength = static_cast<std::size_t>(2 + digits);
    if (text.size() < headerLength) {
        return std::string_view::npos;
    }
    std::size_t length = 0;
    for (std::size_t i = 2; i < headerLength; ++i) {
        if (!IsDigit(text[i])) {
            return std::string_view::npos;
        }
        length = length * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    // The header is known to fit, so the subtraction can't wrap. A text longer than the block is
    // fine: the rest belongs to whatever follows it.
    if (text.size() - headerLength < length) {
        return std::string_view::npos;
    }
    return headerLength + length;
}

// Fills unit.nodes with at least one node when it returns true; ScpiSession::Execute relies on
// that when it drops the last node to get the branch.
bool ReadHeader(Cursor& cursor, ProgramUnit& unit, ScpiError& error) {
    const std::size_t start = cursor.Position();
    if (cursor.Peek() == '*') {
        cursor.Skip();
        while (IsLetter(cursor.Peek())) {
            cursor.Skip();
        }
        // The '*' itself counts as one character, so anything below 2 is a '*' alone.
        if (cursor.Position() - start < 2) {
            error = Syntax("a common command needs a name after '*'");
            return false;
        }
        unit.common = true;
        // The '*' stays in the node, so "*idn?" becomes the node "*IDN" with query set.
        unit.nodes.push_back(Upper(cursor.From(start)));
    } else {
        if (cursor.Peek() == ':') {
            unit.rooted = true;
            cursor.Skip();
        }
        while (true) {
            const std::size_t nodeStart = cursor.Position();
            while (IsLetter(cursor.Peek())) {
                cursor.Skip();
            }
            // Also reached after a trailing colon: "MEAS:" reads MEAS, skips the ':' and finds no
            // letter for the next node.
            if (cursor.Position() == nodeStart) {
                error = Syntax("a header node must start with a letter");
                return false;
            }
            while (IsDigit(cursor.Peek()) || IsLetter(cursor.Peek()) || cursor.Peek() == '_') {
                cursor.Skip();
            }
            unit.nodes.emplace_back(cursor.From(nodeStart));
            if (cursor.Peek() != ':') {
                break;
            }
            cursor.Skip();
        }
    }
    if (cursor.Peek() == '?') {
        unit.query = true;
        cursor.Skip();
    }
    // IEEE 488.2 wants white space between a header and its parameters: "MEAS?(@1)" is
    // refused with the error that names that, not as a line that can't be read at all.
    if (!cursor.AtEnd() && !IsSpace(cursor.Peek())) {
        error = {errorHeaderSeparator,
                 "no space between the header and '" + std::string(1, cursor.Peek()) + "'"};
        return false;
    }
    return true;
}

// A decimal number too far from 1 for a double: too large is infinity, far out of every range
// here; too small is 0 (1E-400 V is 0 V). Which of the two, the power of ten of its first digit
// that is not 0 says. Each keeps the number's sign.
double BeyondDouble(std::string_view number) {
    const bool negative = number.front() == '-';
    if (negative) {
        number.remove_prefix(1);
    }
    const std::size_t exponentMark = number.find_first_of("Ee");
    const std::string_view digits = number.substr(0, exponentMark);
    const std::size_t point = std::min(digits.find('.'), digits.size());
    const std::size_t first = digits.find_first_of("123456789");
    // All digits are 0, so the value is zero whatever the exponent says.
    if (first == std::string_view::npos) {
        return negative ? -0.0 : 0.0;
    }
    // 12.5 is 1.25E1, 0.05 is 5E-2.
    std::int64_t power = first < point ? static_cast<std::int64_t>(point - first) - 1
                                       : -static_cast<std::int64_t>(first - point);
    if (exponentMark != std::string_view::npos) {
        std::string_view exponent = number.substr(exponentMark + 1);
        const bool negativeExponent = exponent.front() == '-';
        if (exponent.front() == '+' || exponent.front() == '-') {
            exponent.remove_prefix(1);
        }
        std::int64_t size = 0;
        const auto [end, result] =
            std::from_chars(exponent.data(), exponent.data() + exponent.size(), size);
        // Half the maximum leaves room for adding the power of the mantissa below without
        // overflowing.
        if (result == std::errc::result_out_of_range) {
            // More digits than 64 bits hold: its sign alone decides.
            size = std::numeric_limits<std::int64_t>::max() / 2;
        }
        // Both parts count: 0.001E400 has -3 from its digits and +400 from the exponent, which
        // gives 397 and so infinity. 12.5E-400 gives 1 - 400 = -399 and so 0.
        power += negativeExponent ? -size : size;
    }
    const double magnitude = power < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
}

// Leaves parameter.kind at its default, Decimal. The text gets the number alone, and a unit goes
// into suffix: "5 mV" gives "5" and "MV". Whether the unit makes sense is not checked here.
bool ReadDecimal(Cursor& cursor, ScpiParameter& parameter, ScpiError& error) {
    const std::size_t start = cursor.Position();
    if (cursor.Peek() == '+' || cursor.Peek() == '-') {
        cursor.Skip();
    }
    bool digits = false;
    while (IsDigit(cursor.Peek())) {
        cursor.Skip();
        digits = true;
    }
    if (cursor.Peek() == '.') {
        cursor.Skip();
        while (IsDigit(cursor.Peek())) {
            cursor.Skip();
            digits = true;
        }
    }
    if (!digits) {
        error = Syntax("a number needs digits");
        return false;
    }
    // An 'E' belongs to the number only if digits follow, perhaps after a sign; otherwise it is
    // left to be read as a suffix. Skip(2) takes the 'E' with the sign or first digit, and the
    // loop takes what remains.
    if ((cursor.Peek() == 'E' || cursor.Peek() == 'e') &&
        (IsDigit(cursor.Peek(1)) ||
         ((cursor.Peek(1) == '+' || cursor.Peek(1) == '-') && IsDigit(cursor.Peek(2))))) {
        cursor.Skip(2);
        while (IsDigit(cursor.Peek())) {
            cursor.Skip();
        }
    }
    std::string_view mantissa = cursor.From(start);
    parameter.text = std::string(mantissa);
    // from_chars accepts a leading '-' but not a '+'.
    if (mantissa.front() == '+') {
        mantissa.remove_prefix(1);
    }
    const auto [end, result] =
        std::from_chars(mantissa.data(), mantissa.data() + mantissa.size(), parameter.number);
    // from_chars leaves the number untouched when it is out of range, so without this both 1E400
    // and 1E-400 would read as the default 0.
    if (result == std::errc::result_out_of_range) {
        parameter.number = BeyondDouble(mantissa);
    }
    const std::size_t beforeSuffix = cursor.Position();
    cursor.SkipSpaces();
    const std::size_t suffixStart = cursor.Position();
    while (IsLetter(cursor.Peek())) {
        cursor.Skip();
    }
    if (cursor.Position() == suffixStart) {
        // The spaces belong after the parameter, not to a suffix.
        cursor.Rewind(beforeSuffix);
        return true;
    }
    parameter.suffix = Upper(cursor.From(suffixStart));
    return true;
}

bool ReadNonDecimal(Cursor& cursor, ScpiParameter& parameter, ScpiError& error) {
    const std::size_t start = cursor.Position();
    const char base = static_cast<char>(std::toupper(static_cast<unsigned char>(cursor.Peek(1))));
    const int radix = base == 'H' ? 16 : base == 'Q' ? 8 : 2;
    cursor.Skip(2);
    const std::size_t digitsStart = cursor.Position();
    // Takes letters and digits of every base, so that "#B102" fails as a whole instead of being
    // read as #B10 with a stray 2 behind it.
    while (std::isalnum(static_cast<unsigned char>(cursor.Peek())) != 0) {
        cursor.Skip();
    }
    const std::string_view digits = cursor.From(digitsStart);
    parameter.kind = ParameterKind::NonDecimal;
    parameter.text = std::string(cursor.From(start));
    std::uint64_t value = 0;
    const auto [end, result] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
    // On overflow from_chars still runs to the last valid digit. If that is the end of the digits,
    // the number is well formed and just too large; a wrong digit in a long number still ends as a
    // syntax error below.
    if (!digits.empty() && result == std::errc::result_out_of_range &&
        end == digits.data() + digits.size()) {
        parameter.number = std::numeric_limits<double>::infinity();
        return true;
    }
    if (digits.empty() || result != std::errc{} || end != digits.data() + digits.size()) {
        error = Syntax("not a number in base " + std::to_string(radix) + ": " + parameter.text);
        return false;
    }
    // A double holds whole numbers exactly up to 2^53; larger ones are rounded here.
    parameter.number = static_cast<double>(value);
    return true;
}

// Takes the spaces on both sides, so the caller finds ',', ':' or ')' right at the cursor. A sign
// is not a digit, so "-1" is refused.
bool ReadChannelNumber(Cursor& cursor, std::int64_t& channel) {
    cursor.SkipSpaces();
    const std::size_t start = cursor.Position();
    while (IsDigit(cursor.Peek())) {
        cursor.Skip();
    }
    const std::string_view digits = cursor.From(start);
    if (digits.empty()) {
        return false;
    }
    const auto [end, result] =
        std::from_chars(digits.data(), digits.data() + digits.size(), channel);
    if (result == std::errc::result_out_of_range) {
        // Out of every range; kept as a channel that is, so the caller says which.
        channel = std::numeric_limits<std::int64_t>::max();
    }
    cursor.SkipSpaces();
    return true;
}

bool ReadChannelList(Cursor& cursor, ScpiParameter& parameter, ScpiError& error) {
    const std::size_t start = cursor.Position();
    cursor.Skip(2);
    parameter.kind = ParameterKind::ChannelList;
    cursor.SkipSpaces();
    // At the end of the text Peek() gives '\0', which is not ')'. ReadChannelNumber then finds no
    // digits, so an unclosed list ends in an error and not in an endless loop.
    while (cursor.Peek() != ')') {
        std::int64_t first = 0;
        if (!ReadChannelNumber(cursor, first)) {
            error = Syntax("a channel list holds channel numbers: (@1), (@1,3,5), (@1:12)");
            return false;
        }
        std::int64_t last = first;
        if (cursor.Peek() == ':') {
            cursor.Skip();
            if (!ReadChannelNumber(cursor, last)) {
                error = Syntax("a channel range needs its last channel: (@1:12)");
                return false;
            }
        }
        // "(@1,3:5)" gives {1,1} and {3,5}. Ranges are neither expanded nor put in order, so a
        // huge range costs no memory here.
        parameter.channelRanges.emplace_back(first, last);
        if (cursor.Peek() == ',') {
            cursor.Skip();
        } else if (cursor.Peek() != ')') {
            error = Syntax("a channel list ends with ')'");
            return false;
        }
    }
    cursor.Skip();
    parameter.text = std::string(cursor.From(start));
    return true;
}

// The text gets the content without its outer quotes. A doubled quote stands for one: "a""b" gives
// a"b. The other kind of quote is an ordinary character inside.
bool ReadString(Cursor& cursor, ScpiParameter& parameter, ScpiError& error) {
    const char quote = cursor.Peek();
    cursor.Skip();
    parameter.kind = ParameterKind::String;
    while (true) {
        if (cursor.AtEnd()) {
            error = Syntax("a string must end with its quote");
            return false;
        }
        const char character = cursor.Peek();
        cursor.Skip();
        if (character == quote) {
            if (cursor.Peek() != quote) {
                return true;
            }
            cursor.Skip();
        }
        parameter.text += character;
    }
}

// The first character picks the form, so the cursor must already be past any spaces.
// ParseProgramUnit sees to that before each call.
bool ReadParameter(Cursor& cursor, ScpiParameter& parameter, ScpiError& error) {
    const char first = cursor.Peek();
    if (first == '(' && cursor.Peek(1) == '@') {
        return ReadChannelList(cursor, parameter, error);
    }
    if (first == '"' || first == '\'') {
        return ReadString(cursor, parameter, error);
    }
    if (first == '#') {
        const char base =
            static_cast<char>(std::toupper(static_cast<unsigned char>(cursor.Peek(1))));
        if (base == 'H' || base == 'Q' || base == 'B') {
            return ReadNonDecimal(cursor, parameter, error);
        }
        if (IsDigit(cursor.Peek(1))) {
            // Rest() ends with the unit, and a #0 block takes all of it, so no parameter can
            // follow such a block.
            const std::size_t length = BlockLength(cursor.Rest());
            if (length == std::string_view::npos) {
                error = Syntax("a block shorter than its length says");
                return false;
            }
            parameter.kind = ParameterKind::Block;
            parameter.text = std::string(cursor.Rest().substr(0, length));
            cursor.Skip(length);
            return true;
        }
        error = Syntax("'#' starts #H, #Q or #B numbers or a block");
        return false;
    }
    if (IsDigit(first) || first == '+' || first == '-' || first == '.') {
        return ReadDecimal(cursor, parameter, error);
    }
    if (IsLetter(first)) {
        const std::size_t start = cursor.Position();
        while (IsLetter(cursor.Peek()) || IsDigit(cursor.Peek()) || cursor.Peek() == '_') {
            cursor.Skip();
        }
        parameter.kind = ParameterKind::Character;
        parameter.text = std::string(cursor.From(start));
        return true;
    }
    // Covers "1,,2" as well as a comma with nothing after it, where Peek() gave '\0'.
    if (first == ',' || cursor.AtEnd()) {
        error = Syntax("a parameter is missing between commas");
        return false;
    }
    error = Syntax("unexpected '" + std::string(1, first) + "' in the parameters");
    return false;
}

} // namespace

// The units are views into the message, which must outlive them. There is at least one, even for
// an empty message, and "*RST;" gives two, the second empty.
std::vector<std::string_view> SplitProgramMessage(std::string_view message) {
    std::vector<std::string_view> units;
    std::size_t start = 0;
    std::size_t position = 0;
    while (position < message.size()) {
        const char character = message[position];
        if (character == '"' || character == '\'') {
            // A doubled quote needs no special case: "a""b" is passed as two strings side by side,
            // and no ';' between them can be missed. Without a closing quote the rest of the
            // message stays in this unit, where ReadString reports it.
            const std::size_t close = message.find(character, position + 1);
            position = close == std::string_view::npos ? message.size() : close + 1;
            continue;
        }
        if (character == '#' && position + 1 < message.size() && IsDigit(message[position + 1])) {
            // A ';' among the counted bytes is data: in "#13a;b" the block is 6 characters long
            // and the message stays whole. A block cut short keeps the rest in its unit, for
            // ReadParameter to report.
            const std::size_t length = BlockLength(message.substr(position));
            position = length == std::string_view::npos ? message.size() : position + length;
            continue;
        }
        if (character == ';') {
            units.push_back(message.substr(start, position - start));
            start = position + 1;
        }
        ++position;
    }
    units.push_back(message.substr(start));
    return units;
}

// On an error the unit may be partly filled, with the header and the parameters read so far, so
// callers must look at error.code first.
ParsedUnit ParseProgramUnit(std::string_view text) {
    ParsedUnit parsed;
    Cursor cursor(text);
    cursor.SkipSpaces();
    if (cursor.AtEnd()) {
        parsed.error = Syntax("an empty command");
        return parsed;
    }
    if (!ReadHeader(cursor, parsed.unit, parsed.error)) {
        return parsed;
    }
    cursor.SkipSpaces();
    if (cursor.AtEnd()) {
        return parsed;
    }
    while (true) {
        ScpiParameter parameter;
        if (!ReadParameter(cursor, parameter, parsed.error)) {
            return parsed;
        }
        parsed.unit.parameters.push_back(std::move(parameter));
        cursor.SkipSpaces();
        if (cursor.AtEnd()) {
            return parsed;
        }
        if (cursor.Peek() != ',') {
            parsed.error = Syntax("parameters are separated by ','");
            return parsed;
        }
        // The loop goes straight on to ReadParameter, so a comma promises another parameter and
        // "1," is an error.
        cursor.Skip();
        cursor.SkipSpaces();
    }
}

std::size_t FindInvalidByte(std::string_view message) {
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto byte = static_cast<unsigned char>(message[i]);
        // Carriage return and newline are refused too, so a line's terminator must be taken off
        // before the message gets here. Bytes inside strings and blocks are held to the same
        // range.
        if ((byte < 0x20 && byte != '\t') || byte > 0x7E) {
            return i;
        }
    }
    return std::string_view::npos;
}
