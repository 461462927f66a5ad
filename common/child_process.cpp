/*
 * Runs work in a forked child and returns its result through a pipe. The child (ChildMain) puts
 * the standard signal handlers back, clears its signal mask, may cap its address space, runs
 * `work`, and writes an 8-byte length followed by that many bytes. It then ends with one of the
 * exit codes below. The parent (RunInChild) reads with poll until a deadline, kills the child if
 * it overruns or over-answers, and always reaps it. It turns the signal, the exit code, or a short
 * answer into an Error. The parent closes its copy of the write end, so its read sees end-of-file
 * once the child's end closes.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/file_io.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Set by either Clang's or GCC's way of announcing AddressSanitizer; its only use here is to skip
// the address-space limit.
#define SCENARA_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SCENARA_ADDRESS_SANITIZER 1
#endif

namespace scenara {
namespace {

// How the child ends; anything else is a crash or a sanitizer's report.
constexpr int kExitAnswered = 0;
// The parent names these three codes in its message; any other code is reported by its number.
constexpr int kExitOutOfMemory = 90;
constexpr int kExitThrew = 91;
constexpr int kExitCannotAnswer = 92;

// The process's address space now, from /proc/self/statm (0 when it cannot be read).
std::uint64_t AddressSpaceBytes() {
    std::uint64_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long long p = 0;
        if (std::fscanf(f, "%llu", &p) == 1) pages = p;
        std::fclose(f);
    }
    // The first field of statm is the total program size in pages, so this is pages times the page
    // size.
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

[[noreturn]] void ChildMain(int fd, const std::function<Bytes()>& work, const ChildLimits& limits,
                            pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl took effect, the death signal will never come, so the child
    // ends at once rather than outlive the caller.
    if (::getppid() != parent) ::_exit(kExitCannotAnswer);
    // The parent's handlers (crash reports, requests to end) are not the child's: a fault here
    // ends the child, and the parent reports it.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT,
                    SIGPIPE, SIGCHLD})
        ::sigaction(sig, &standard, nullptr);
    // The mask comes from the forking thread; clearing it lets the default actions set above take
    // effect.
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
#ifndef SCENARA_ADDRESS_SANITIZER
    // Without /proc the inherited size is unknown, and a limit could leave the child no room.
    if (const std::uint64_t inherited = AddressSpaceBytes(); limits.memoryBytes && inherited) {
        rlimit r{};
        // For example, 300 MiB inherited and a 512 MiB limit give an 812 MiB cap; allocations past
        // it fail, which becomes std::bad_alloc and exit code 90.
        r.rlim_cur = r.rlim_max = inherited + limits.memoryBytes;
        ::setrlimit(RLIMIT_AS, &r);
    }
#endif
    Bytes answer;
    try {
        answer = work();
    } catch (const std::bad_alloc&) {
        ::_exit(kExitOutOfMemory);
    } catch (...) {
        ::_exit(kExitThrew);
    }
    // The same little-endian 8-byte length that the parent decodes with ByteReader::U64.
    ByteWriter head;
    head.U64(answer.size());
    if (!WriteAll(fd, head.bytes()) || !WriteAll(fd, answer)) ::_exit(kExitCannotAnswer);
    // _exit: the parent's exit handlers and buffered output are not the child's to run.
    ::_exit(kExitAnswered);
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

}  // namespace

Result<Bytes> RunInChild(const std::function<Bytes()>& work, const ChildLimits& limits,
                         const std::string& file, const std::string& who) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Error{file, "cannot start " + who + ": " + std::strerror(errno)};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return Error{file, "cannot start " + who + ": " + std::strerror(e)};
    }
    if (pid == 0) {
        ::close(fds[0]);
        // ChildMain never returns, so the child never reaches the parent's code below.
        ChildMain(fds[1], work, limits, parent);
    }
    ::close(fds[1]);

    // The answer: 8 bytes of length, then that many bytes; read until the child closes its end.
    // A larger pipe takes fewer turns between the two processes for a large model.
    ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(std::max(0.0, limits.seconds));
    std::uint8_t head[8];
    std::size_t headRead = 0;
    std::uint64_t expected = 0;
    Bytes got;
    bool timedOut = false, tooLong = false, readFailed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            readFailed = true;
            break;
        }
        // Nothing arrived yet; the next turn checks the deadline again.
        if (ready == 0) continue;
        ssize_t n;
        if (headRead < sizeof head) {
            n = ::read(fds[0], head + headRead, sizeof head - headRead);
            if (n > 0) headRead += static_cast<std::size_t>(n);
            // The length may arrive over several reads and is decoded once all 8 bytes are in.
            if (headRead == sizeof head) {
                expected = ByteReader(head, sizeof head).U64();
                if (expected > limits.maxAnswerBytes) {
                    tooLong = true;
                    break;
                }
                // At most 64 MiB is reserved up front, so an announced size alone cannot force a
                // huge allocation; got grows as bytes arrive.
                got.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, 64 << 20)));
            }
        } else {
            // One byte more than announced is asked for, so that an answer that runs on is seen.
            const std::size_t at = got.size();
            // With expected 10 and 4 bytes held, want is 7; if all 7 come back, size 11 exceeds 10
            // and the answer is refused. Each read asks for at most 1 MiB.
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(expected - at + 1, 1 << 20));
            got.resize(at + want);
            n = ::read(fds[0], got.data() + at, want);
            got.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (got.size() > expected) {
                tooLong = true;
                break;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            readFailed = true;
            break;
        }
        // End of file: every write end is closed, normally because the child has exited.
        if (n == 0) break;
    }
    ::close(fds[0]);
    // Only these cases can leave the child running; otherwise it has closed its end and waitpid
    // just collects it.
    if (timedOut || tooLong || readFailed) ::kill(pid, SIGKILL);
    int status = 0;
    // Reaping is always done, retrying after signals, so no zombie is left behind.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    if (timedOut)
        return Error{file, who + " took longer than " + Seconds(limits.seconds) +
                               " s on this file and was stopped"};
    if (tooLong)
        return Error{file, expected > limits.maxAnswerBytes
                               ? who + " answered with more than " +
                                     std::to_string(limits.maxAnswerBytes >> 20) + " MiB"
                               : who + " answered with more than it announced"};
    if (readFailed) return Error{file, "cannot read the answer of " + who};
    if (WIFSIGNALED(status))
        return Error{file, who + " stopped on this file (" + ::strsignal(WTERMSIG(status)) + ")"};
    // -1 when the child neither exited nor was killed by a signal.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kExitOutOfMemory)
        return Error{file, limits.memoryBytes
                               ? who + " needed more memory than it may take (" +
                                     std::to_string(limits.memoryBytes >> 20) + " MiB) on this file"
                               : who + " ran out of memory on this file"};
    if (code == kExitThrew) return Error{file, who + " failed on this file (an exception)"};
    if (code != kExitAnswered)
        return Error{file,
                     who + " stopped on this file (exit status " + std::to_string(code) + ")"};
    // A clean exit is still refused when the length or the bytes stopped short.
    if (headRead < sizeof head || got.size() != expected)
        return Error{file, who + " ended before its answer was complete"};
    return got;
}

}  // namespace scenara
