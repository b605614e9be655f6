/*
 * Runs another program through posix_spawn and keeps its pid, its spawn time and, when asked, the
 * read end of a pipe on its stdout. The constructor builds the argument and environment arrays,
 * sets up the redirections and spawns; readOutput() then drains the pipe. alive() and stop() share
 * reaped_, so the pid is neither waited for nor signalled again once its status has been
 * collected. The destructor stops the child before it closes the pipe.
 */
#include "Spawn.h"

#include "Support.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace t7k5::bench {

Spawned::Spawned(const QString& program, const QStringList& arguments, const QStringList& extraEnvironment,
                 bool captureOutput) {
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    std::vector<std::string> env;
    // An inherited entry is dropped when an extra one has the same name. The '=' belongs to the
    // compared prefix: an extra PATH=/x replaces PATH=... but leaves PATHS=... alone.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const QString& extra : extraEnvironment) {
            const std::string name = extra.section(QLatin1Char('='), 0, 0).toStdString() + '=';
            replaced = replaced || entry.rfind(name, 0) == 0;
        }
        if (!replaced)
            env.push_back(entry);
    }
    for (const QString& extra : extraEnvironment)
        env.push_back(extra.toStdString());
    // These arrays point into args and env, which must stay unchanged until posix_spawn has
    // returned.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    // Both ends are close-on-exec; the dup2 gives the child a stdout without that flag.
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        out_ = pipeFds[0];
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    spawnNs_ = NowNs();
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, readOutput() would see no end of file after the child's
    // exit and would wait out its timeout.
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
}

Spawned::~Spawned() {
    stop();
    if (out_ >= 0)
        ::close(out_);
}

bool Spawned::alive() {
    if (pid_ <= 0 || reaped_)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

QByteArray Spawned::readOutput(int timeoutMs) {
    QByteArray output;
    if (out_ < 0)
        return output;
    const int64_t end = NowNs() + static_cast<int64_t>(timeoutMs) * 1000000;
    char buffer[4096];
    while (NowNs() < end) {
        pollfd fd{out_, POLLIN, 0};
        // Rounded up: with 0.4 ms left the division gives 0, and poll would return at once, over
        // and over.
        if (poll(&fd, 1, static_cast<int>((end - NowNs()) / 1000000) + 1) <= 0)
            continue;
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<int>(n));
    }
    return output;
}

void Spawned::stop() {
    if (pid_ <= 0 || reaped_)
        return;
    kill(pid_, SIGTERM);
    // About three seconds of grace; alive() does the reaping.
    for (int k = 0; k < 300; ++k) {
        if (!alive())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
}

} // namespace t7k5::bench
