// Starts zentavo-cli as a child process and collects its output, status and device trace.
#include "CliProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs a child program in a folder of its own and turns what it leaves there into values a test
// can compare. start() builds the environment and arguments, forks, and sends standard output and
// standard error to files in that folder, or output to a pipe. waitForEnd() polls for the end and
// records exit status and signal. output(), errors() and calls() read their files afresh each
// time, so they also work while the program is running.
extern char** environ;

namespace {

// A file that does not exist yet reads as an empty string, so callers may poll before the program
// has created it.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto comma = line.find(',', start);
        // With no comma left, the length is far larger than the rest of the line, and substr cuts
        // it at the end. So "1," gives "1" and "", and an empty line gives one empty field.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

CliProcess::CliProcess(const std::string& simConfig) {
    m_tracePath = m_folder.FilePath("trace");
    m_cardFolder = m_folder.FilePath("card");
    if (!simConfig.empty()) {
        m_configPath = writeFile("sim.conf", simConfig);
    }
}

CliProcess::~CliProcess() {
    // m_pid is positive only while a child has not been waited for. It is killed and reaped here,
    // before the members, and with them the folder it writes to, are destroyed.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    closePipe();
}

std::string CliProcess::writeFile(const std::string& name, const std::string& contents) const {
    const std::string path = m_folder.Path() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the contents are in the file
    // before a program is started on it.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

void CliProcess::start(const std::vector<std::string>& arguments, StandardOutput output,
                       std::optional<long> fileSizeLimit) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        // Compares up to and including the '=', so an own "AB=1" replaces an inherited "AB=2" but
        // leaves "ABC=3" alone.
        const bool replaced =
            std::any_of(m_environment.begin(), m_environment.end(), [&](const std::string& own) {
                return entry.starts_with(own.substr(0, own.find('=') + 1));
            });
        // Inherited ZENTAVO_ variables are dropped so that the caller's shell cannot change a
        // test; those given through addEnvironment() are still added below.
        if (!entry.starts_with("ZENTAVO_") && !replaced) {
            environment.emplace_back(*variable);
        }
    }
    environment.insert(environment.end(), m_environment.begin(), m_environment.end());
    environment.push_back("ZENTAVO_TRACE=" + m_tracePath);
    // A card of this folder's own, shared by the programs started from it only: tests that run
    // at once never hold or change each other's card.
    environment.push_back("ZENTAVO_SIM_DIR=" + cardFolder());
    if (!m_configPath.empty()) {
        environment.push_back("ZENTAVO_SIM_CONFIG=" + m_configPath);
    }
    std::vector<char*> envp;
    // envp points into these strings, so environment must not grow or change from here until
    // execve. The same holds for argv and argvStrings.
    for (auto& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argvStrings = {ZENTAVO_CLI};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    const bool pipe = output == StandardOutput::Pipe || output == StandardOutput::NonBlockingPipe;
    // Close-on-exec keeps both original pipe ends out of the program; the copy that dup2 puts on
    // standard output does not inherit the flag.
    if (pipe && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::abort();
    }
    const std::string outputPath =
        output == StandardOutput::DevFull ? "/dev/full" : m_folder.Path() + "/stdout";
    const std::string errorPath = m_folder.Path() + "/stderr";
    m_pid = ::fork();
    if (m_pid == 0) {
        const int out =
            pipe ? pipeFds[1] : ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // As a shell leaves them: only 0, 1 and 2, so the program's next file gets 3.
        ::close(out);
        ::close(err);
        if (output == StandardOutput::NonBlockingPipe) {
            ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
        }
        // Closed only after dup2, so descriptor 1 is really free when the program starts.
        if (output == StandardOutput::Closed) {
            ::close(STDOUT_FILENO);
        }
        if (m_closeErrors) {
            ::close(STDERR_FILENO);
        }
        // The test's own signal settings must not leak into the program.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        // SIGQUIT and the like end it with a core dump, which nobody here wants on disk.
        const rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Must follow the resets to SIG_DFL above, or ignoring SIGPIPE or SIGXFSZ would be undone.
        // Ignored signals stay ignored across execve.
        for (const int signalNumber : m_ignoredAtStart) {
            ::signal(signalNumber, SIG_IGN);
        }
        // A write past the limit raises SIGXFSZ, which ends the program by default; with that
        // signal ignored at start, the write fails with EFBIG instead.
        if (fileSizeLimit) {
            const rlimit limit = {static_cast<rlim_t>(*fileSizeLimit),
                                  static_cast<rlim_t>(*fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent gives up its writing end, otherwise a reader would never see end of file after
    // the program ends.
    if (pipe) {
        ::close(pipeFds[1]);
        m_pipeFd = pipeFds[0];
    }
}

void CliProcess::run(const std::vector<std::string>& arguments, StandardOutput output) {
    start(arguments, output);
    waitForEnd();
}

bool CliProcess::waitForEnd(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        int status = 0;
        // WNOHANG returns 0 at once while the child runs, which leads on to the deadline check.
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid) {
            // Once reaped, the id may be given to another process, so it is forgotten before the
            // destructor could signal it.
            m_pid = -1;
            // An exit with 3 gives status 3 and signal 0; an end by SIGTERM gives status -1 and
            // signal 15.
            m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CliProcess::sendSignal(int signalNumber) const {
    ::kill(m_pid, signalNumber);
}

bool CliProcess::waitForCalls(const std::string& name, int count, double seconds) const {
    return WaitUntil(
        [&] {
            const auto seen = calls();
            return std::count_if(seen.begin(), seen.end(), [&](const std::string& call) {
                       // Matches by prefix, so a call counts whatever arguments follow its name,
                       // and so does a longer name that begins the same way.
                       return call.starts_with(name);
                   }) >= count;
        },
        seconds);
}

std::string CliProcess::output() const {
    return ReadWhole(m_folder.Path() + "/stdout");
}

std::string CliProcess::errors() const {
    return ReadWhole(m_folder.Path() + "/stderr");
}

void CliProcess::closePipe() {
    if (m_pipeFd >= 0) {
        ::close(m_pipeFd);
        m_pipeFd = -1;
    }
}

bool WaitUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so it is looked at at least once, even with a
    // limit of 0 seconds.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> CliProcess::calls() const {
    std::vector<std::string> calls;
    const std::string trace = ReadWhole(m_tracePath);
    auto lines = Lines(trace);
    // A line still being written has no newline yet: only whole lines count.
    if (!trace.empty() && !trace.ends_with('\n')) {
        lines.pop_back();
    }
    for (const auto& line : lines) {
        const auto space = line.find(' ');
        // Cuts at the first space only: "12 putDAVolt 1 2.5" becomes "putDAVolt 1 2.5".
        calls.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return calls;
}

std::string StrictJsonProblem(const std::string& path, bool perLine) {
    // Debian's own interpreter: the first python3 on PATH may be another one.
    const std::string script =
        "import json,sys\n"
        "def refuse(name): raise ValueError(\"not JSON: \" + name)\n"
        "text = open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\").read()\n"
        "docs = text.splitlines() if sys.argv[2] == \"lines\" else [text]\n"
        "for doc in docs: json.loads(doc, parse_constant=refuse)\n";
    const std::string problemPath = path + ".problem";
    // The shell sees script and paths in single quotes, so neither may contain one; the script
    // uses double quotes throughout.
    const std::string command = "/usr/bin/python3 -c '" + script + "' '" + path + "' " +
                                (perLine ? "lines" : "document") + " 2>'" + problemPath + "'";
    const int status = std::system(command.c_str());
    if (status == 0) {
        return "";
    }
    const std::string problem = ReadWhole(problemPath);
    // An empty result means valid JSON, so a failure that wrote nothing to standard error still
    // has to return some text.
    return problem.empty() ? "python3 failed: " + std::to_string(status) : problem;
}
