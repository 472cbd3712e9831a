// The comedi card's configuration: each key's values, its mistakes, and the file's absence.
#include "devicelib/comedi/ComediConfig.h"

#include "devicelib/SimConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zentavo::comedi {
namespace {

// Checks how comedi settings are read, first one key at a time and then as whole files. A single
// setting either changes exactly its own field or returns a reason and changes nothing, so the
// tests compare whole configurations and not just the field concerned. Some mistakes are also
// given to the simulated card's parser, whose wording must be the same. The file tests write to a
// path of their own and collect messages through a callback, except the loading test, which finds
// its file through the environment and gets the mistakes inside the configuration.
struct SettingCase {
    const char* key;
    const char* value;
    std::function<void(ComediConfig&)> expect;
};

TEST(ComediConfig, EachKeyChangesItsSetting) {
    const SettingCase cases[] = {
        {"device", "/dev/comedi2", [](auto& c) { c.device = "/dev/comedi2"; }},
        {"analog_input", "3", [](auto& c) { c.analogInput = 3; }},
        {"analog_output", "0", [](auto& c) { c.analogOutput = 0; }},
        {"a0", "7", [](auto& c) { c.bankA[0] = 7; }},
        {"a11", "none", [](auto& c) { c.bankA[11] = noChannel; }},
        {"b3", "31", [](auto& c) { c.bankB[3] = 31; }},
        {"output2", "5", [](auto& c) { c.outputs[1] = 5; }},
        {"output1", "none", [](auto& c) { c.outputs[0] = noChannel; }},
        {"differential", "subtract",
         [](auto& c) { c.differential = DifferentialPolicy::Subtract; }},
        {"differential", "nan", [](auto& c) { c.differential = DifferentialPolicy::Nan; }},
        {"p0", "2:8",
         [](auto& c) {
             c.p0 = {PortSetting::Kind::Lines, {"", 2, 8}};
         }},
        {"p0", "255:1023",
         [](auto& c) {
             // The largest values allowed. One more on either side, as in 256:0 or 2:1024, is
             // among the mistakes tested below.
             c.p0 = {PortSetting::Kind::Lines, {"", 255, 1023}};
         }},
        {"p1", "/dev/comedi1 0:0",
         [](auto& c) {
             // A path and a space in front put the port on another device.
             c.p1 = {PortSetting::Kind::Lines, {"/dev/comedi1", 0, 0}};
         }},
        {"p1", "none", [](auto& c) { c.p1.kind = PortSetting::Kind::None; }},
        {"vcc", "4.95", [](auto& c) { c.vcc = 4.95; }},
        {"vref", "-2.5", [](auto& c) { c.vref = -2.5; }},
        {"vcc", "-100", [](auto& c) { c.vcc = -100; }},
        {"settling_us", "20", [](auto& c) { c.settlingUs = 20; }},
        {"settling_us", "1000000", [](auto& c) { c.settlingUs = 1000000; }},
    };
    for (const auto& setting : cases) {
        ComediConfig config;
        ComediConfig expected;
        setting.expect(expected);
        EXPECT_EQ(ApplyComediSetting(setting.key, setting.value, config), std::nullopt)
            << setting.key << " = " << setting.value;
        // Both start from the defaults, so this also fails when a key changes a field besides its
        // own.
        EXPECT_TRUE(config == expected) << setting.key << " = " << setting.value;
    }
}

TEST(ComediConfig, MistakesChangeNothingAndSayWhy) {
    // Several entries lie just past a limit: a12 follows the last pin a11, 100.5 is over the
    // voltage limit and 1000001 is one over the longest settling time. Others are numbers with
    // something left over, such as 5V or 1.5 for a channel, which must be refused whole and not
    // read up to the bad character.
    const std::pair<const char*, const char*> cases[] = {
        {"a12", "0"},
        {"a01", "1"},
        {"c0", "1"},
        {"a0", "-1"},
        {"a0", "1.5"},
        {"output1", "two"},
        {"output3", "0"},
        {"analog_input", "ai"},
        {"differential", "yes"},
        {"p0", "2"},
        {"p0", "2:"},
        {"p0", "a:1"},
        {"p0", "/dev/comedi1 /dev/comedi2 0:0"},
        {"p0", "2:1024"},
        {"p0", "256:0"},
        {"vcc", "5V"},
        {"vref", "nan"},
        {"vcc", "100.5"},
        {"settling_us", "-5"},
        {"settling_us", "1000001"},
        {"colour", "red"},
    };
    for (const auto& [key, value] : cases) {
        ComediConfig config;
        const auto problem = ApplyComediSetting(key, value, config);
        ASSERT_TRUE(problem.has_value()) << key << " = " << value;
        EXPECT_FALSE(problem->empty());
        // A refused value must leave the defaults as they were, even when part of it could be
        // read, as the 2 in "2:".
        EXPECT_TRUE(config == ComediConfig{}) << key << " = " << value;
    }
}

TEST(ComediConfig, PortLineLimitIsNamed) {
    ComediConfig config;
    EXPECT_EQ(ApplyComediSetting("p1", "2:1024", config),
              "SUBDEVICE must be 0 to 255 and FIRST_LINE 0 to 1023, not '2:1024'");
}

// The keys both card libraries read, with their rules in the shared config helpers.
TEST(ComediConfig, SaysWhatTheSimulatedCardSaysForTheSameMistake) {
    const std::pair<const char*, const char*> cases[] = {
        {"a12", "0"},  {"b-1", "0"},    {"a01", "0"},      {"vcc", "5V"},
        {"vcc", "+5"}, {"vref", "230"}, {"vref", "1e300"}, {"d0", "0"},
    };
    for (const auto& [key, value] : cases) {
        ComediConfig comedi;
        sim::SimConfig simulated;
        const auto said = ApplyComediSetting(key, value, comedi);
        ASSERT_TRUE(said.has_value()) << key << " = " << value;
        // Compares the full text, so changing the wording in one parser alone breaks this test.
        EXPECT_EQ(said, sim::ApplySimSetting(key, value, simulated)) << key << " = " << value;
    }
    ComediConfig comedi;
    EXPECT_EQ(ApplyComediSetting("a12", "0", comedi), "no input pin 'a12' (pins are 0 to 11)");
}

class ComediConfigFile : public testing::Test {
protected:
    // Runs after failed tests too. The result is ignored because some tests never make the file.
    void TearDown() override { std::remove(m_path.c_str()); }

    // With mustExist false, a file that isn't there is normal and stays silent. With true it is
    // reported, but the defaults are returned either way.
    ComediConfig Read(bool mustExist) {
        return ReadComediConfig(m_path, mustExist, [this](const std::string& message) {
            m_messages.push_back(message);
        });
    }

    // Each test is a process of its own, and ctest runs several at once.
    std::string m_path =
        testing::TempDir() + "ComediConfigFile." + std::to_string(getpid()) + ".conf";
    std::vector<std::string> m_messages;
};

TEST_F(ComediConfigFile, MissingDefaultFileLeavesTheDefaultsSilently) {
    EXPECT_TRUE(Read(false) == ComediConfig{});
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ComediConfigFile, MissingNamedFileIsReported) {
    EXPECT_TRUE(Read(true) == ComediConfig{});
    ASSERT_EQ(m_messages.size(), 1U);
    EXPECT_EQ(m_messages[0].rfind(m_path + ": cannot read: ", 0), 0U) << m_messages[0];
}

TEST_F(ComediConfigFile, ThatCannotBeReadIsReportedEvenAsTheDefaultFile) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* reason;
    };
    // Something is present at the path in each case, so silence would hide a real problem even
    // though the file is optional. Opening a fifo for reading normally waits for a writer, so a
    // reader that did not look at the kind first could hang here.
    const Case cases[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "not a regular file"},
        {"directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
         "not a regular file"},
        {"oversize",
         [](const std::string& path) {
             // One byte over the limit. The content is one long comment, so its size is the sole
             // reason to refuse it.
             std::ofstream(path) << std::string(maxConfigFileBytes + 1, '#');
         },
         "larger than 1048576 bytes"},
        {"dangling link",
         [](const std::string& path) {
             // Following the link gives the same "no such file" as an empty path, so the reader
             // has to tell the two apart to report this one.
             ASSERT_EQ(symlink("/nonexistent/comedi.conf", path.c_str()), 0);
         },
         "cannot read: a link to a file that does not exist"},
    };
    for (const auto& c : cases) {
        m_messages.clear();
        c.make(m_path);
        EXPECT_TRUE(Read(false) == ComediConfig{}) << c.name;
        EXPECT_EQ(m_messages, std::vector<std::string>{m_path + ": " + c.reason}) << c.name;
        // Frees the path for the next case. remove also takes an empty directory, and it removes
        // the link itself, not its target.
        ASSERT_EQ(std::remove(m_path.c_str()), 0) << c.name;
    }
}

TEST_F(ComediConfigFile, LoadedMistakesAreKeptForTheCard) {
    std::ofstream(m_path) << "output1 = non\noutput2 = none\ncolour = red\n";
    ASSERT_EQ(setenv("ZENTAVO_COMEDI_CONFIG", m_path.c_str(), 1), 0);
    const auto config = LoadComediConfig();
    // Unset before the checks, so the variable doesn't outlast the loading it is meant for.
    unsetenv("ZENTAVO_COMEDI_CONFIG");
    EXPECT_EQ(config.mistakes, (std::vector<std::string>{
                                   m_path + ":1: expected a channel number or 'none', not 'non'",
                                   m_path + ":3: unknown key 'colour'"}));
    EXPECT_EQ(config.outputs[1], noChannel);
}

TEST_F(ComediConfigFile, BadLinesAreReportedAndTheRestApplies) {
    std::ofstream(m_path) << "# a card\nvcc = 4.9\nb0 = eleven\n\np1 = none   # no inputs\n";
    const auto config = Read(true);
    EXPECT_EQ(config.vcc, 4.9);
    EXPECT_EQ(config.p1.kind, PortSetting::Kind::None);
    // The bad value leaves the pin on its default channel and doesn't switch it off.
    EXPECT_EQ(config.bankB[0], ComediConfig{}.bankB[0]);
    ASSERT_EQ(m_messages.size(), 1U);
    EXPECT_EQ(m_messages[0].rfind(m_path + ":3: ", 0), 0U) << m_messages[0];
}

} // namespace
} // namespace zentavo::comedi
