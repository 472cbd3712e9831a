// Runs the built zentavo-cli on the simulated card with a configuration and a trace of its own.
#pragma once

#include "TemporaryFolder.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the program's standard output goes.
enum class StandardOutput {
    // A file in the run's folder, read by Output().
    File,
    // A pipe whose reading end the test holds (PipeFd()).
    Pipe,
    // The same, made non-blocking as some readers do: a write with no room fails with EAGAIN.
    NonBlockingPipe,
    // Closed, as with `>&-`.
    Closed,
    // /dev/full: every write fails with ENOSPC.
    DevFull,
};

// A temporary folder with the card's configuration and trace; removed at the end.
class CliProcess {
public:
    explicit CliProcess(const std::string& simConfig = "");
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Starts zentavo-cli with the arguments. fileSizeLimit: RLIMIT_FSIZE in bytes for it.
    void start(const std::vector<std::string>& arguments,
               StandardOutput output = StandardOutput::File,
               std::optional<long> fileSizeLimit = std::nullopt);
    // Starts it and waits for its end.
    void run(const std::vector<std::string>& arguments,
             StandardOutput output = StandardOutput::File);
    // Waits up to the seconds for the end; false if it is still running (then it is killed).
    bool waitForEnd(double seconds = 30);
    void sendSignal(int signalNumber) const;
    // Waits until the trace holds at least this many calls of the name.
    bool waitForCalls(const std::string& name, int count, double seconds = 30) const;

    // After the end: the exit status, or -1 when a signal ended it.
    int exitStatus() const { return m_exitStatus; }
    // The signal that ended it, 0 if it exited.
    int endSignal() const { return m_endSignal; }
    std::string output() const;
    std::string errors() const;
    int pipeFd() const { return m_pipeFd; }
    void closePipe();
    // The trace without its time column, one call a line.
    std::vector<std::string> calls() const;

    std::string folder() const { return m_folder.Path(); }
    // The folder of the simulated card the programs started from here share (ZENTAVO_SIM_DIR):
    // one of this folder's own, unless shared with another's.
    std::string cardFolder() const { return m_cardFolder; }
    void shareCardWith(const CliProcess& other) { m_cardFolder = other.cardFolder(); }
    // The running program's process id.
    pid_t processId() const { return m_pid; }
    // The card's trace goes there instead (calls() then reads nothing).
    void traceTo(const std::string& path) { m_tracePath = path; }
    std::string writeFile(const std::string& name, const std::string& contents) const;
    // Starts it with standard error closed, as with `2>&-` (errors() then reads nothing).
    void closeStandardError() { m_closeErrors = true; }
    // NAME=VALUE added to the program's environment.
    void addEnvironment(const std::string& variable) { m_environment.push_back(variable); }
    // The program starts with the signal ignored, as under nohup or as a script's `cmd &`.
    void ignoreAtStart(int signalNumber) { m_ignoredAtStart.push_back(signalNumber); }

private:
    TemporaryFolder m_folder;
    std::string m_configPath;
    std::string m_tracePath;
    std::string m_cardFolder;
    pid_t m_pid = -1;
    int m_pipeFd = -1;
    bool m_closeErrors = false;
    int m_exitStatus = -1;
    int m_endSignal = 0;
    std::vector<int> m_ignoredAtStart;
    std::vector<std::string> m_environment;
};

// Until done() holds, looking every few milliseconds; false if it did not within the seconds.
bool WaitUntil(const std::function<bool()>& done, double seconds = 30);
// The lines of a text, without their newlines; a last line without one is kept as it is.
std::vector<std::string> Lines(const std::string& text);
// Splits at commas.
std::vector<std::string> Fields(const std::string& line);
// What a strict JSON parser (Python's, with NaN and Infinity refused and the bytes read as
// strict UTF-8) says of the file: empty when it takes it. perLine: JSON Lines, one document
// a line.
std::string StrictJsonProblem(const std::string& path, bool perLine);
