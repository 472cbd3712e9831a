// zentavo-cli runs on one simulated card after another: what one sets the next reads, and one
// program holds the card at a time.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string ProcessName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::vector<std::string> ReadRow(CliProcess& cli, const std::vector<std::string>& arguments) {
    cli.run(arguments);
    EXPECT_EQ(cli.exitStatus(), 0) << cli.errors();
    const auto lines = Lines(cli.output());
    return lines.size() == 2 ? Fields(lines[1]) : std::vector<std::string>{};
}

TEST(SharedCard, WhatOneProgramSetsTheNextReadsBack) {
    CliProcess cli;
    cli.run({"set", "--aout1", "5", "--aout2", "-2.5", "--p0", "0x0F"});
    ASSERT_EQ(cli.exitStatus(), 0) << cli.errors();

    const auto row = ReadRow(cli, {"read", "--format", "csv"});

    ASSERT_EQ(row.size(), 13U) << cli.output();
    EXPECT_EQ(row[0], "5") << "output 1 on A0, B0 at 0 V";
    EXPECT_EQ(row[1], "-2.5");
    EXPECT_EQ(row[12], "15") << "P1 reads back the P0 the first program left";
}

// A setting the card could not save did not stick: refused, as the card refuses a setting,
// and the next program reads what the card had.
TEST(SharedCard, ASettingThatCannotBeSavedIsRefused) {
    CliProcess cli;
    cli.run({"set", "--aout1", "5", "--p0", "0x0F"});
    ASSERT_EQ(cli.exitStatus(), 0) << cli.errors();
    // A folder where the new state would be made, with something in it: it stays.
    const std::string blocker = cli.cardFolder() + "/card0.state.new";
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((blocker + "/x").c_str(), 0700), 0);

    cli.run({"set", "--aout1", "7", "--p0", "3"});

    EXPECT_EQ(cli.exitStatus(), 4);
    EXPECT_EQ(cli.errors(), "zentavo-sim: " + cli.cardFolder() +
                                "/card0.state: cannot save the card's state: File exists; the "
                                "card refuses each setting it cannot save (said once until a "
                                "save succeeds)\n"
                                "zentavo-cli: set: the card refused output 1 = 7 V\n"
                                "zentavo-cli: set: the card refused P0 = 3\n");
    const auto row = ReadRow(cli, {"read", "--format", "csv"});
    ASSERT_EQ(row.size(), 13U) << cli.output();
    EXPECT_EQ(row[0], "5");
    EXPECT_EQ(row[12], "15");
}

TEST(SharedCard, ASecondProgramIsRefusedWhileTheFirstHoldsIt) {
    CliProcess holder;
    holder.start({"log", "--interval", "50"});
    ASSERT_TRUE(holder.waitForCalls("GetDigitalPortP1", 1));
    CliProcess second;
    second.shareCardWith(holder);

    second.run({"read"});

    EXPECT_EQ(second.exitStatus(), 3);
    const std::string refusal = "zentavo-sim: simulated card 0 (" + holder.cardFolder() +
                                "): in use by process " + std::to_string(holder.processId()) +
                                " (" + ProcessName(holder.processId()) +
                                "), which holds its lock: two programs would override each "
                                "other's outputs\n";
    EXPECT_EQ(second.errors(), refusal) << "the card's own line is the one message";
    EXPECT_EQ(ProcessName(holder.processId()), "zentavo-cli");

    // Another card of the same folder, and the card of another folder, are free.
    second.run({"read", "--card", "1"});
    EXPECT_EQ(second.exitStatus(), 0) << second.errors();
    CliProcess elsewhere;
    elsewhere.run({"read"});
    EXPECT_EQ(elsewhere.exitStatus(), 0) << elsewhere.errors();

    holder.sendSignal(SIGTERM);
    ASSERT_TRUE(holder.waitForEnd());
    second.run({"read"});
    EXPECT_EQ(second.exitStatus(), 0) << "the card is free once its holder closed it\n"
                                      << second.errors();
}

// A holder whose lock file was removed lets go of the card at its next call: the program that
// takes the card then keeps what it set, however the first one goes on.
TEST(SharedCard, AHolderWhoseLockWasRemovedLetsGoOfTheCard) {
    CliProcess holder("latency_us = 20000\n");
    holder.start({"selftest"});
    ASSERT_TRUE(holder.waitForCalls("putDAVolt", 2));
    ASSERT_EQ(::unlink((holder.cardFolder() + "/card0.lock").c_str()), 0);
    CliProcess next;
    next.shareCardWith(holder);

    next.run({"set", "--aout1", "7"});
    ASSERT_EQ(next.exitStatus(), 0) << next.errors();
    ASSERT_TRUE(holder.waitForEnd());

    EXPECT_NE(holder.errors().find("zentavo-sim: simulated card 0 (" + holder.cardFolder() +
                                   "): its lock " + holder.cardFolder() +
                                   "/card0.lock was removed or replaced"),
              std::string::npos)
        << holder.errors();
    const auto row = ReadRow(next, {"read", "--format", "csv"});
    ASSERT_EQ(row.size(), 13U) << next.output();
    EXPECT_EQ(row[0], "7") << "the self-test put its outputs back on a card it no longer held";
}

// The kernel drops the lock of a killed program, and the state is never left half written.
TEST(SharedCard, AKilledHolderLeavesTheCardFreeAndWhole) {
    CliProcess holder("latency_us = 200\n");
    holder.start({"selftest"});
    // Well into the steps, where every step writes an output.
    ASSERT_TRUE(holder.waitForCalls("putDAVolt", 6));
    holder.sendSignal(SIGKILL);
    ASSERT_TRUE(holder.waitForEnd());
    ASSERT_EQ(holder.endSignal(), SIGKILL);
    CliProcess next;
    next.shareCardWith(holder);

    next.run({"read"});

    EXPECT_EQ(next.exitStatus(), 0) << next.errors();
    EXPECT_EQ(next.errors(), "") << "a state the next program could not read";
}

} // namespace
