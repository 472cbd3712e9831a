// The network card's configuration: addresses, each key's values and mistakes, and which file.
#include "devicelib/network/NetworkConfig.h"

#include "NamedRow.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace zentavo::network {
namespace {

// Checks the configuration from a single address up to a file found through the environment.
// Tables of good and bad text go to ParseServerAddress, then ApplyNetworkSetting is tried key by
// key on fresh configurations. The file tests write real files into a temporary folder and read
// them back, gathering complaints through a callback or from the loaded configuration. Throughout,
// a refused value must leave the setting it was meant for as it was, and the parsers report
// success as an empty optional.
struct AddressCase {
    std::string name;
    std::string text;
    std::string host;
    std::uint16_t port;
};

class Addresses : public testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, AreReadWithTheirPort) {
    ServerAddress address;
    // An empty optional means the text was accepted; the test stops here otherwise, as the fields
    // would mean nothing.
    ASSERT_EQ(ParseServerAddress(GetParam().text, address), std::nullopt);
    EXPECT_EQ(address.host, GetParam().host);
    EXPECT_EQ(address.port, GetParam().port);
}

// Text without a port gets 5025. Brackets are removed from an IPv6 host but its zone stays, so
// [fe80::1%eth0]:5025 gives the host fe80::1%eth0.
INSTANTIATE_TEST_SUITE_P(Forms, Addresses,
                         testing::Values(AddressCase{"HostName", "rack-pc", "rack-pc", 5025},
                                         AddressCase{"HostAndPort", "rack-pc.lab.example:5026",
                                                     "rack-pc.lab.example", 5026},
                                         AddressCase{"Ipv4", "192.168.1.20", "192.168.1.20", 5025},
                                         AddressCase{"Ipv4AndPort", "127.0.0.1:1", "127.0.0.1", 1},
                                         AddressCase{"Ipv6", "[::1]", "::1", 5025},
                                         AddressCase{"Ipv6AndPort", "[::1]:65535", "::1", 65535},
                                         AddressCase{"Ipv6LinkLocal", "[fe80::1%eth0]:5025",
                                                     "fe80::1%eth0", 5025}),
                         RowName());

struct BadAddressCase {
    std::string name;
    std::string text;
};

class BadAddresses : public testing::TestWithParam<BadAddressCase> {};

TEST_P(BadAddresses, AreRefusedAndChangeNothing) {
    // The starting value matches no row, so a parser that stored the good host of "host:65536"
    // before refusing its port would be caught.
    ServerAddress address{"kept", 7};
    const auto problem = ParseServerAddress(GetParam().text, address);
    ASSERT_TRUE(problem.has_value());
    EXPECT_FALSE(problem->empty());
    EXPECT_EQ(address, (ServerAddress{"kept", 7}));
}

// 65536 is one more than 16 bits hold and would wrap to 0. In fe80::1:5025 the last group could be
// part of the address or a port, which is why IPv6 needs brackets.
INSTANTIATE_TEST_SUITE_P(
    Forms, BadAddresses,
    testing::Values(
        BadAddressCase{"PortZero", "host:0"}, BadAddressCase{"PortTooLarge", "host:65536"},
        BadAddressCase{"PortEmpty", "host:"}, BadAddressCase{"PortWord", "host:scpi"},
        BadAddressCase{"PortSigned", "host:+5025"}, BadAddressCase{"NoHost", ":5025"},
        BadAddressCase{"BareIpv6", "fe80::1:5025"}, BadAddressCase{"UnclosedBracket", "[::1:5025"},
        BadAddressCase{"EmptyBrackets", "[]:5025"}, BadAddressCase{"Ipv4InBrackets", "[127.0.0.1]"},
        BadAddressCase{"AfterBracket", "[::1]5025"}, BadAddressCase{"Url", "tcp://host:5025"},
        BadAddressCase{"Space", "rack pc"}, BadAddressCase{"UserAt", "me@host"}),
    RowName());

// Without brackets the port's colon would look like one more colon of the address. The port is
// written even when it is the default 5025.
TEST(ServerAddressText, PutsIpv6InBrackets) {
    EXPECT_EQ(ServerAddressText({"::1", 5025}), "[::1]:5025");
    EXPECT_EQ(ServerAddressText({"rack-pc", 5026}), "rack-pc:5026");
}

// The function edits a default configuration into the one that the key and value should produce.
struct SettingCase {
    const char* key;
    const char* value;
    std::function<void(NetworkConfig&)> expect;
};

TEST(NetworkConfig, EachKeyChangesItsSetting) {
    // Covers both ends of the ranges: 10 and 60000 are still accepted as timeouts, and card0 and
    // card15 are the first and last card keys.
    const SettingCase cases[] = {
        {"address", "rack-pc:5026",
         [](auto& c) {
             c.address = {"rack-pc", 5026};
         }},
        {"card0", "[::1]",
         [](auto& c) {
             c.cards[0] = ServerAddress{"::1", 5025};
         }},
        {"card1", "rig-2",
         [](auto& c) {
             c.cards[1] = ServerAddress{"rig-2", 5025};
         }},
        {"card15", "rig-3:6000",
         [](auto& c) {
             c.cards[15] = ServerAddress{"rig-3", 6000};
         }},
        {"timeout_ms", "10", [](auto& c) { c.timeoutMs = 10; }},
        {"timeout_ms", "60000", [](auto& c) { c.timeoutMs = 60000; }},
        {"read_only", "yes", [](auto& c) { c.readOnly = true; }},
        {"read_only", "no", [](auto& c) { c.readOnly = false; }},
        {"read_ahead", "no", [](auto& c) { c.readAhead = false; }},
    };
    // Both configurations start fresh for each row and are compared whole, so a key that also
    // changed some other setting would fail.
    for (const auto& setting : cases) {
        NetworkConfig config;
        NetworkConfig expected;
        setting.expect(expected);
        EXPECT_EQ(ApplyNetworkSetting(setting.key, setting.value, config), std::nullopt)
            << setting.key << " = " << setting.value;
        EXPECT_TRUE(config == expected) << setting.key << " = " << setting.value;
    }
}

TEST(NetworkConfig, MistakesChangeNothingAndSayWhy) {
    // Many rows sit just outside a rule: 9 and 60001 miss the timeout range by one, card16 follows
    // the last card, and card07 has a leading zero. With card1 the key is good and only the port
    // in its value is too large.
    const std::pair<const char*, const char*> cases[] = {
        {"address", "host:0"},  {"card16", "host"},      {"card07", "host"},
        {"card", "host"},       {"card-1", "host"},      {"card1", "host:99999"},
        {"timeout_ms", "9"},    {"timeout_ms", "60001"}, {"timeout_ms", "1.5"},
        {"timeout_ms", "1s"},   {"read_only", "true"},   {"read_ahead", "1"},
        {"transport", "vxi11"},
    };
    for (const auto& [key, value] : cases) {
        NetworkConfig config;
        const auto problem = ApplyNetworkSetting(key, value, config);
        ASSERT_TRUE(problem.has_value()) << key << " = " << value;
        EXPECT_FALSE(problem->empty());
        EXPECT_TRUE(config == NetworkConfig{}) << key << " = " << value;
    }
    NetworkConfig config;
    EXPECT_EQ(ApplyNetworkSetting("timeout_ms", "5", config),
              "timeout_ms must be whole milliseconds from 10 to 60000, not '5'");
    // The whole text is compared, including the order of the words: "no or yes" here, but "yes or
    // no" for read_ahead.
    EXPECT_EQ(ApplyNetworkSetting("read_only", "1", config),
              "read_only must be no or yes, not '1'");
}

TEST(NetworkConfig, CardsWithoutAServerOfTheirOwnUseTheAddress) {
    NetworkConfig config;
    config.address = {"main", 5025};
    config.cards[2] = ServerAddress{"second", 5025};
    EXPECT_EQ(config.ServerForCard(0), (ServerAddress{"main", 5025}));
    EXPECT_EQ(config.ServerForCard(2), (ServerAddress{"second", 5025}));
    EXPECT_EQ(config.ServerForCard(3), (ServerAddress{"main", 5025}));
    // Numbers outside 0 to 15 must not index the cards; 16 and -1 get the common address, just as
    // card 3 does without an entry.
    EXPECT_EQ(config.ServerForCard(16), (ServerAddress{"main", 5025}));
    EXPECT_EQ(config.ServerForCard(-1), (ServerAddress{"main", 5025}));
}

class NetworkConfigFiles : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_folder.IsValid()); }

    // Writes text to the file at path below the folder, making its folders.
    std::string write(const std::string& relative, const std::string& text) {
        const std::string path = m_folder.FilePath(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before a test reads it.
        std::ofstream(path) << text;
        return path;
    }
    // Messages pile up in m_messages over all reads of one test, so a test that reads twice sees
    // the sum.
    NetworkConfig read(const std::string& path, bool mustExist) {
        return ReadNetworkConfig(
            path, mustExist, [this](const std::string& message) { m_messages.push_back(message); });
    }

    TemporaryFolder m_folder;
    std::vector<std::string> m_messages;
};

// The environment's file first, then the user's own if it is there, then the machine's.
TEST_F(NetworkConfigFiles, AreChosenInTheirOrder) {
    const std::string xdg = m_folder.FilePath("xdg");
    const std::string home = m_folder.FilePath("home");
    const std::string named = m_folder.FilePath("named.conf");
    // The flag says whether the file must exist; the machine's file may be absent.
    const NetworkConfigFile system{systemConfigPath, false};

    // The order of these steps matters: no file has been written yet, so the xdg and home paths
    // are passed over for the machine's file.
    EXPECT_EQ(ChooseNetworkConfigFile(nullptr, xdg.c_str(), home.c_str()), system);
    EXPECT_EQ(ChooseNetworkConfigFile("", nullptr, nullptr), system);
    // With this file in place, an XDG folder that is null, empty or relative counts as not set,
    // and the choice falls to the home folder.
    const std::string homeFile = write("home/.config/zentavo/network.conf", "");
    EXPECT_EQ(ChooseNetworkConfigFile(nullptr, nullptr, home.c_str()),
              (NetworkConfigFile{homeFile, true}));
    EXPECT_EQ(ChooseNetworkConfigFile(nullptr, "", home.c_str()),
              (NetworkConfigFile{homeFile, true}));
    EXPECT_EQ(ChooseNetworkConfigFile(nullptr, "relative/xdg", home.c_str()),
              (NetworkConfigFile{homeFile, true}));
    // XDG_CONFIG_HOME replaces ~/.config: a file there alone counts.
    EXPECT_EQ(ChooseNetworkConfigFile(nullptr, xdg.c_str(), home.c_str()), system);
    // The home file still exists, so this shows the XDG file winning once it is there.
    const std::string xdgFile = write("xdg/zentavo/network.conf", "");
    EXPECT_EQ(ChooseNetworkConfigFile(nullptr, xdg.c_str(), home.c_str()),
              (NetworkConfigFile{xdgFile, true}));
    // Named, it must be there: a missing file is the user's mistake, not a reason to dial.
    EXPECT_EQ(ChooseNetworkConfigFile(named.c_str(), xdg.c_str(), home.c_str()),
              (NetworkConfigFile{named, true}));
}

TEST_F(NetworkConfigFiles, MistakesAreSaidWithFileAndLine) {
    const std::string path =
        write("network.conf", "# rack\naddress = rack-pc:5026\ntimeout_ms = 0\n\ncard3 = [::1\n"
                              "read_only = yes   # watching\ncolour = red\n");
    const auto config = read(path, true);
    EXPECT_EQ(config.address, (ServerAddress{"rack-pc", 5026}));
    EXPECT_TRUE(config.readOnly);
    // The refused 0 leaves the default of 1000 in place.
    EXPECT_EQ(config.timeoutMs, 1000);
    EXPECT_FALSE(config.cards[3].has_value());
    ASSERT_EQ(m_messages.size(), 3U);
    EXPECT_EQ(m_messages[0], path + ":3: timeout_ms must be whole milliseconds from 10 to 60000, "
                                    "not '0'");
    // Searching backwards from position 0 can match only at the start, so this checks the file and
    // line and leaves the wording open.
    EXPECT_EQ(m_messages[1].rfind(path + ":5: ", 0), 0U) << m_messages[1];
    EXPECT_EQ(m_messages[2], path + ":7: unknown key 'colour'");
}

TEST_F(NetworkConfigFiles, MissingFileIsAMistakeOnlyWhereItMustExist) {
    const std::string path = m_folder.FilePath("absent.conf");
    EXPECT_TRUE(read(path, false) == NetworkConfig{});
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(read(path, true) == NetworkConfig{});
    // The earlier read added nothing, so the single message comes from the read that required the
    // file. It has no line number, as no line was read.
    ASSERT_EQ(m_messages.size(), 1U);
    EXPECT_EQ(m_messages[0].rfind(path + ": cannot read: ", 0), 0U) << m_messages[0];
}

TEST_F(NetworkConfigFiles, LoadedFromTheEnvironmentWithItsMistakesKept) {
    const std::string path = write("env.conf", "address = [::1]:6000\nread_ahead = maybe\n");
    ASSERT_EQ(setenv("ZENTAVO_NETWORK_CONFIG", path.c_str(), 1), 0);
    const auto config = LoadNetworkConfig();
    // Removed before the checks, so the variable does not reach later tests in this process
    // whatever the checks find.
    unsetenv("ZENTAVO_NETWORK_CONFIG");
    // The good first line is kept although the second is refused. No callback is passed here, so
    // the complaint is found in the configuration's own mistakes.
    EXPECT_EQ(config.address, (ServerAddress{"::1", 6000}));
    EXPECT_EQ(config.mistakes,
              std::vector<std::string>{path + ":2: read_ahead must be yes or no, not 'maybe'"});
}

} // namespace
} // namespace zentavo::network
