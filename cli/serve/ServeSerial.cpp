// Picks serve's serial number; every choice is kept to characters that stand unquoted anywhere.
#include "cli/serve/ServeSerial.h"

#include "common/SerialText.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

bool IsServeSerialNumber(std::string_view text) {
    return !text.empty() && text.size() <= serialNumberLimit &&
           std::all_of(text.begin(), text.end(), zentavo::IsSerialCharacter);
}

std::string ServeSerialNumber(const std::string& chosen, const std::string& cardSerial,
                              const std::string& host, std::uint16_t card) {
    if (!chosen.empty()) {
        return chosen;
    }
    // Ours are safe already; one from elsewhere might hold a comma that would split *IDN?.
    if (!cardSerial.empty()) {
        return zentavo::SerialText(cardSerial.substr(0, serialNumberLimit));
    }
    return zentavo::SerialText(host.substr(0, serialNumberLimit - 12)) + "-card" +
           std::to_string(card);
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}
