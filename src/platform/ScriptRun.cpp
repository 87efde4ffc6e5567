/*
 * Forks a /bin/sh child that runs the script detached, with its standard streams on /dev/null and
 * an environment whose TMPDIR is replaced. The parent then polls the child every 50 ms until it
 * exits or the watch runs out. Every string and pointer array the child uses is built before the
 * fork, so the child itself only calls setsid, open, dup2, execve and _exit.
 */
#include "platform/ScriptRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace ScriptRun {

Start Watch(const QString& script, const QString& tmpDir, std::chrono::milliseconds watch)
{
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    const std::string path = script.toLocal8Bit().toStdString();
    const std::string tmp = "TMPDIR=" + tmpDir.toLocal8Bit().toStdString();
    std::vector<std::string> kept;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        // Any inherited TMPDIR is dropped so that the one appended below is the only one; substr
        // copes with entries shorter than 7 characters.
        if (std::string_view(*variable).substr(0, 7) != "TMPDIR=") {
            kept.emplace_back(*variable);
        }
    }
    kept.push_back(tmp);
    std::vector<char*> environment;
    environment.reserve(kept.size() + 1);
    // The pointers point into kept's strings, so kept must not change after this loop; the array
    // ends in nullptr, as execve requires.
    for (std::string& variable : kept) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    std::string shell = "/bin/sh";
    std::string name = "sh";
    std::string argument = path;
    char* const arguments[] = {name.data(), argument.data(), nullptr};

    const pid_t child = ::fork();
    if (child < 0) {
        return Start::Failed;
    }
    // In the child, setsid detaches it from our terminal and process group; if execve fails, exit
    // code 127 makes the parent report Failed.
    if (child == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execve(shell.c_str(), arguments, environment.data());
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + watch;
    for (;;) {
        int status = 0;
        // With WNOHANG this returns 0 while the child still runs; only a normal exit with code 0
        // is Ended, so a child killed by a signal is Failed.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Start::Ended : Start::Failed;
        }
        // A waitpid error is treated like the end of the watch, and the script counts as handed
        // over; a 2000 ms watch allows about 40 polls.
        if (done < 0 || std::chrono::steady_clock::now() >= end) {
            return Start::Running;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace ScriptRun
