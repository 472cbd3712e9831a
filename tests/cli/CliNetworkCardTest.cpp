// zentavo-cli's subcommands on a card that a local zentavo-cli serve holds, through the network
// card library: the same calls on both sides, a server that is killed, stalled and started
// again under a running log, and a read-only server.
#include "CliProcess.h"
#include "LocalServe.h"
#include "NamedRow.h"
#include "ServedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

// The loopback box.
const std::string loopbackConfig = "a0 = aout1\na1 = aout2\np1 = loopback\n";
// The same, with fixed levels and a broken reading on pins no output drives.
const std::string cardConfig =
    loopbackConfig + "a2 = 1.25\nb2 = -0.5\na3 = nan\na4 = 7\nvcc = 4.9\nvref = 2.45\n";

// Each call's wait for the server: short, so that a test of a lost server takes little time.
const std::string shortTimeout = "timeout_ms = 300\n";

std::size_t CountLinesWith(const std::string& text, const std::string& part) {
    const auto lines = Lines(text);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const auto& line) { return line.find(part) != std::string::npos; }));
}

// The log's data rows (the header left out), each split into its fields.
std::vector<std::vector<std::string>> Rows(const std::string& output) {
    std::vector<std::vector<std::string>> rows;
    const auto lines = Lines(output);
    for (std::size_t i = 1; i < lines.size(); ++i)
        rows.push_back(Fields(lines[i]));
    return rows;
}

// A log row whose twelve readings are all NaN: what a scan gives while the server is away.
bool AllReadingsNan(const std::vector<std::string>& row) {
    return row.size() == 15 &&
           std::all_of(row.begin() + 2, row.begin() + 14, [](const auto& v) { return v == "nan"; });
}

// A program on the network card, reaching the server's card; moreLines for its configuration.
void OnNetworkCard(CliProcess& program, const LocalServe& server,
                   const std::string& moreLines = "") {
    for (const auto& variable : NetworkCardEnvironment(server.writeClientConfig(moreLines)))
        program.addEnvironment(variable);
}

// What another program reads back from the server's card, single-ended: the fields of the
// reading's row (A0 is output 1 there on this card's wiring, and P1 reads P0).
std::vector<std::string> ReadBackSingleEnded(const LocalServe& server) {
    CliProcess reader;
    OnNetworkCard(reader, server);
    reader.run({"read", "--single-ended", "--format", "csv"});
    EXPECT_EQ(reader.exitStatus(), 0) << reader.errors();
    const auto lines = Lines(reader.output());
    if (lines.size() != 2U) {
        ADD_FAILURE() << "not one reading: " << reader.output();
        return {};
    }
    return Fields(lines[1]);
}

struct SubcommandCase {
    std::string name;
    std::vector<std::string> arguments;
    // A line the subcommand prints on success.
    std::string printed;
    // The server's card.
    std::string simConfig = cardConfig;
};

class Subcommands : public testing::TestWithParam<SubcommandCase> {};

TEST_P(Subcommands, MakeTheSameCallsOnTheServersCard) {
    LocalServe server(GetParam().simConfig);
    ASSERT_TRUE(server.start()) << server.errors();
    const auto serverStart = server.calls().size();

    CliProcess client;
    OnNetworkCard(client, server);
    client.run(GetParam().arguments);

    ASSERT_EQ(client.exitStatus(), 0) << client.errors() << client.output();
    EXPECT_NE(client.output().find(GetParam().printed), std::string::npos) << client.output();
    const auto clientCalls = client.calls();
    ASSERT_FALSE(CardCalls(clientCalls).empty()) << "no card call in the client's trace";
    EXPECT_EQ(clientCalls.back(), "DeInitZentavo");
    const auto allServerCalls = server.calls();
    const std::vector<std::string> serverCalls(allServerCalls.begin() + long(serverStart),
                                               allServerCalls.end());
    EXPECT_EQ(CallByCallDifference(clientCalls, serverCalls), "");
    // The client's end closed its link only: the server holds the card on.
    EXPECT_EQ(std::count(serverCalls.begin(), serverCalls.end(), "DeInitZentavo"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ThroughTheNetworkCard, Subcommands,
    testing::Values(
        SubcommandCase{"Read", {"read", "--format", "csv"}, "ANIN1,ANIN2,"},
        SubcommandCase{"ReadSingleEndedOther",
                       {"read", "--single-ended", "--box", "other", "--format", "csv"},
                       "ANIN1,ANIN2,"},
        SubcommandCase{"Log", {"log", "--count", "4", "--interval", "20"}, "ANIN12,P1"},
        SubcommandCase{"Set", {"set", "--aout1", "1.25", "--aout2", "-2.5", "--p0", "0x5A"}, ""},
        // Every line passes on the loopback box only: a pin that reads NaN fails.
        SubcommandCase{"SelfTest", {"selftest"}, "All 34 lines passed.", loopbackConfig}),
    RowName());

TEST(NetworkCardSet, ReachesTheServersCard) {
    LocalServe server(cardConfig);
    ASSERT_TRUE(server.start()) << server.errors();
    CliProcess setter;
    OnNetworkCard(setter, server);
    setter.run({"set", "--aout1", "1.25", "--p0", "0x5A"});
    ASSERT_EQ(setter.exitStatus(), 0) << setter.errors();

    const auto fields = ReadBackSingleEnded(server);
    ASSERT_EQ(fields.size(), 13U);
    EXPECT_EQ(fields[0], "1.25");
    EXPECT_EQ(fields[12], "90");
}

TEST(NetworkCardServer, NotThereFailsNamingTheAddress) {
    LocalServe server(cardConfig);
    ASSERT_TRUE(server.start()) << server.errors();
    server.kill();
    CliProcess client;
    OnNetworkCard(client, server, shortTimeout);
    client.run({"read"});
    EXPECT_NE(client.exitStatus(), 0);
    EXPECT_EQ(CountLinesWith(client.errors(), server.address()), 1U) << client.errors();
    EXPECT_NE(client.errors().find("zentavo network card: "), std::string::npos) << client.errors();
}

// A running log keeps writing rows whatever the server does: NaN while it is away, readings
// again once it is back, with one line on standard error for each loss and each return.
TEST(NetworkCardLog, GoesOnThroughAServerKilledAndStalled) {
    LocalServe server(cardConfig);
    ASSERT_TRUE(server.start()) << server.errors();
    CliProcess log;
    OnNetworkCard(log, server, shortTimeout);
    log.start({"log", "--interval", "50"});
    const auto rowsNow = [&] { return Rows(log.output()); };
    const auto lost = "zentavo network card: lost " + server.address();
    const auto nanRowAfter = [&](std::size_t row) {
        return WaitUntil([&] {
            const auto rows = rowsNow();
            return std::any_of(rows.begin() + long(std::min(row, rows.size())), rows.end(),
                               AllReadingsNan);
        });
    };
    const auto numbersRowAfter = [&](std::size_t row) {
        return WaitUntil([&] {
            const auto rows = rowsNow();
            return rows.size() > row + 1 && !AllReadingsNan(rows.back()) && rows.back()[2] != "nan";
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return rowsNow().size() >= 3; })) << log.errors();
    ASSERT_FALSE(AllReadingsNan(rowsNow().back()));

    server.kill();
    ASSERT_TRUE(nanRowAfter(rowsNow().size())) << log.errors();
    ASSERT_TRUE(
        WaitUntil([&] { return rowsNow().size() >= 3 && AllReadingsNan(rowsNow().back()); }));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(numbersRowAfter(rowsNow().size())) << log.errors();
    EXPECT_EQ(CountLinesWith(log.errors(), lost), 1U) << log.errors();

    // Stalled: it takes the connection but answers nothing. Rows still come, each scan waiting
    // one timeout at most.
    server.stall();
    ASSERT_TRUE(nanRowAfter(rowsNow().size())) << log.errors();
    const auto rowsWhileStalled = rowsNow().size();
    ASSERT_TRUE(WaitUntil([&] { return rowsNow().size() >= rowsWhileStalled + 3; }))
        << "the log stopped writing rows while the server was stalled";
    server.resume();
    ASSERT_TRUE(numbersRowAfter(rowsNow().size())) << log.errors();

    log.sendSignal(SIGTERM);
    ASSERT_TRUE(log.waitForEnd());
    EXPECT_EQ(log.endSignal(), SIGTERM);
    const std::string errors = log.errors();
    EXPECT_EQ(CountLinesWith(errors, lost), 2U) << errors;
    EXPECT_EQ(CountLinesWith(errors, "zentavo network card: " + server.address() + " is back"), 2U)
        << errors;
    EXPECT_EQ(log.calls().back(), "DeInitZentavo");
}

// A --read-only server: reading works, setting is refused as a card refuses it, and the card
// keeps what it had.
TEST(NetworkCardReadOnly, SetIsRefusedAndChangesNothing) {
    LocalServe server(cardConfig, {"--read-only"});
    ASSERT_TRUE(server.runOnCard({"set", "--aout1", "1.5", "--p0", "0x5A"}));
    ASSERT_TRUE(server.start()) << server.errors();
    const auto serverStart = server.calls().size();

    CliProcess setter;
    OnNetworkCard(setter, server);
    setter.run({"set", "--aout1", "-3", "--p0", "0"});
    EXPECT_EQ(setter.exitStatus(), 4) << setter.errors();

    const auto fields = ReadBackSingleEnded(server);
    ASSERT_EQ(fields.size(), 13U);
    EXPECT_EQ(fields[0], "1.5");
    EXPECT_EQ(fields[12], "90");

    const auto allServerCalls = server.calls();
    for (auto call = allServerCalls.begin() + long(serverStart); call != allServerCalls.end();
         ++call)
        EXPECT_FALSE(call->starts_with("putDAVolt") || call->starts_with("SetDigitalPortP0"))
            << *call;
}

} // namespace
