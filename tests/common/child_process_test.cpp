// Work run in a child process: what it answers comes back whole, and every way the child can go
// wrong comes back as an error naming the file and what happened, with the caller unharmed.
#include "common/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace scenara {
namespace {

Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    return b;
}

TEST(ChildProcess, AnswersComeBackWhole) {
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(5) << 20}) {
        Result<Bytes> r =
            RunInChild([n] { return Pattern(n); }, ChildLimits{}, "f.obj", "the reader");
        ASSERT_TRUE(r.ok()) << r.error().Describe();
        EXPECT_EQ(*r, Pattern(n)) << n << " bytes";
    }
}

struct FailureCase {
    const char* label;
    std::function<Bytes()> work;
    ChildLimits limits;
    const char* reason;  // the error's reason
};

// A crash handler of the caller's (an emergency save, say) must not run in the child: there it
// would end the child as if it had answered nothing.
void CallersCrashHandler(int) {
    ::_exit(0);
}

TEST(ChildProcess, EveryWayTheChildFailsIsAnErrorNamingTheFile) {
    struct sigaction mine {
    }, before{};
    mine.sa_handler = CallersCrashHandler;
    ::sigaction(SIGSEGV, &mine, &before);
    const FailureCase cases[] = {
        {"crash",
         [] {
             ::raise(SIGSEGV);
             return Bytes{};
         },
         ChildLimits{.seconds = 30}, "the reader stopped on this file (Segmentation fault)"},
        {"abort", []() -> Bytes { std::abort(); }, ChildLimits{.seconds = 30},
         "the reader stopped on this file (Aborted)"},
        {"exception", []() -> Bytes { throw std::runtime_error("no"); }, ChildLimits{.seconds = 30},
         "the reader failed on this file (an exception)"},
        {"exit", []() -> Bytes { ::_exit(7); }, ChildLimits{.seconds = 30},
         "the reader stopped on this file (exit status 7)"},
        {"memory",
         [] {
             std::vector<std::uint8_t> big(std::size_t(1) << 30, 1);
             return Bytes(big.begin(), big.begin() + 1);
         },
         ChildLimits{.seconds = 30, .memoryBytes = 64ull << 20},
         "the reader needed more memory than it may take (64 MiB) on this file"},
        {"hang",
         [] {
             std::this_thread::sleep_for(std::chrono::seconds(60));
             return Bytes{};
         },
         ChildLimits{.seconds = 0.3},
         "the reader took longer than 0.3 s on this file and was stopped"},
        {"answer too long", [] { return Pattern(3 << 20); },
         ChildLimits{.seconds = 30, .maxAnswerBytes = 1 << 20},
         "the reader answered with more than 1 MiB"},
    };
    for (const FailureCase& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        Result<Bytes> r = RunInChild(c.work, c.limits, "f.obj", "the reader");
        ASSERT_FALSE(r.ok()) << c.label;
        EXPECT_EQ(r.error().file, "f.obj") << c.label;
        EXPECT_EQ(r.error().reason, c.reason) << c.label;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.label;
    }
    ::sigaction(SIGSEGV, &before, nullptr);
}

}  // namespace
}  // namespace scenara
