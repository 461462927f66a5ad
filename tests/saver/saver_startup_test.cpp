/*
 * Exercises the saver's startup path. ParseSaverCommandLine turns Windows-style switches,
 * XScreenSaver switches and the program's own --seconds, --frames and --fps options into a
 * SaverCommand. RunSaverStartup loads or creates the per-saver settings file, takes an
 * InstanceLock whose scope LockScopeFor derives from the command, and calls the setup, install or
 * play hook. Tests that touch the user's files run in SaverUserTest, which points HOME and the XDG
 * folders at a temporary directory. Installing copies the saver, writes an XML description and
 * appends it to the XScreenSaver program list.
 */
#include "saver/saver_startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "common/file_io.h"
#include "common/message.h"
#include "saver/saver_install.h"
#include "saver/saver_settings.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;

// Each case fixes one command line and the first-run flag. On the first run, a play switch or an
// empty line becomes an install, while a setup switch still runs setup. Unknown switches end at
// once. The switch matches in either case and anywhere inside an argument, as "x/sy" shows.
TEST(SaverCommandLine, SwitchesDispatchInTheirOrder) {
    struct Case {
        std::vector<std::string> args;
        bool firstRun;
        SaverAction action;
    } cases[] = {
        {{"/s"}, false, SaverAction::kPlay},
        {{"/S"}, false, SaverAction::kPlay},
        {{"/s", "12345"}, false, SaverAction::kPlay},
        {{"x/sy"}, false, SaverAction::kPlay},
        {{}, false, SaverAction::kPlay},
        {{"/s"}, true, SaverAction::kInstall},
        {{}, true, SaverAction::kInstall},
        {{"/c:4711"}, false, SaverAction::kSetup},
        {{"/C"}, true, SaverAction::kSetup},
        {{"/c", "/s"}, false, SaverAction::kPlay},  // "/s" is tested first
        {{"/a"}, false, SaverAction::kEndAtOnce},
        {{"/p", "4711"}, false, SaverAction::kEndAtOnce},
        {{"/testpreview"}, false, SaverAction::kEndAtOnce},
        {{"/x"}, false, SaverAction::kEndAtOnce},
        {{"/s", "--seconds", "2"}, false, SaverAction::kPlay},
        {{"--seconds", "2"}, false, SaverAction::kPlay},  // only our option: an empty line
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line + (c.firstRun ? "(first run)" : ""));
        // No window is passed through the environment, so none of these cases may count as coming
        // from XScreenSaver or carry a foreign window.
        const SaverCommand cmd = ParseSaverCommandLine(c.args, nullptr, c.firstRun);
        EXPECT_EQ(cmd.action, c.action);
        EXPECT_EQ(cmd.foreignWindow, 0u);
        EXPECT_FALSE(cmd.fromXScreenSaver);
    }
    // The program's own options follow the switch; without --fps the cap stays at the display
    // rate.
    const SaverCommand timed =
        ParseSaverCommandLine({"/s", "--seconds", "1.5", "--frames", "3"}, nullptr, false);
    EXPECT_EQ(timed.seconds, 1.5);
    EXPECT_EQ(timed.frames, 3);
    EXPECT_EQ(timed.fps, kDisplayFrameRate);

    // --fps sets the cap; 0 lifts it; what is not a rate leaves the display's.
    const struct {
        const char* value;
        int fps;
    } rates[] = {{"30", 30},
                 {"0", 0},
                 {"1000", 1000},
                 {"1001", kDisplayFrameRate},
                 {"-5", kDisplayFrameRate},
                 {"fast", kDisplayFrameRate},
                 {"25x", kDisplayFrameRate}};
    // Here 30, 0 and 1000 are taken as given; 1001, -5, "fast" and "25x" keep kDisplayFrameRate,
    // and -root still selects play.
    for (const auto& r : rates) {
        const SaverCommand cmd = ParseSaverCommandLine({"-root", "--fps", r.value}, nullptr, false);
        EXPECT_EQ(cmd.fps, r.fps) << r.value;
        EXPECT_EQ(cmd.action, SaverAction::kPlay) << r.value;
    }
}

// A bad value would make the saver run without its limit: it is refused, naming the option.
TEST(SaverCommandLine, BadValuesOfOurOptionsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"/s", "--seconds", "-1"}, "--seconds: '-1'"},
        {{"/s", "--seconds", "abc"}, "--seconds: 'abc'"},
        {{"/s", "--seconds", "nan"}, "--seconds: 'nan'"},
        {{"/s", "--seconds", "1e309"}, "--seconds: '1e309'"},
        {{"/s", "--seconds", "0"}, "--seconds: '0'"},
        {{"/s", "--seconds"}, "--seconds needs a value"},
        {{"-root", "--frames", "x"}, "--frames: 'x'"},
        {{"/s", "--frames"}, "--frames needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const SaverCommand cmd = ParseSaverCommandLine(c.args, nullptr, false);
        // rfind from position 0 can only match at the start, so this checks that the error begins
        // with the expected text; anything after it is free.
        EXPECT_EQ(cmd.usageError.rfind(c.said, 0), 0u) << cmd.usageError;
    }
    EXPECT_TRUE(ParseSaverCommandLine({"/s", "--seconds", "2"}, nullptr, false).usageError.empty());
}

TEST(SaverCommandLine, XScreenSaverSwitchesPlayWithoutInstalling) {
    struct Case {
        std::vector<std::string> args;
        const char* env;
        std::uint64_t window;
    } cases[] = {
        {{"-root"}, nullptr, 0},
        {{"-window-id", "0x2a00007"}, nullptr, 0x2a00007},
        {{"--window-id", "44040199"}, nullptr, 44040199},
        {{"-window-id", "junk"}, nullptr, 0},
        {{}, "0x1200003", 0x1200003},
        {{"-root"}, "0x1200003", 0x1200003},
        {{"/c"}, "0x10", 0x10},
    };
    for (const Case& c : cases) {
        // firstRun is true, yet every case plays. XScreenSaver switches, or a window id in the
        // environment, skip the install the first run would pick, even alongside /c.
        const SaverCommand cmd = ParseSaverCommandLine(c.args, c.env, /*firstRun=*/true);
        EXPECT_EQ(cmd.action, SaverAction::kPlay);
        EXPECT_TRUE(cmd.fromXScreenSaver);
        EXPECT_EQ(cmd.foreignWindow, c.window);
    }
    // ParseWindowId takes decimal or 0x/0X hex. It refuses empty text, a sign, a bare prefix or
    // trailing non-digits. A refused -window-id value still plays, with foreignWindow left at 0.
    std::uint64_t id = 0;
    EXPECT_FALSE(ParseWindowId("", &id));
    EXPECT_FALSE(ParseWindowId("-5", &id));
    EXPECT_FALSE(ParseWindowId("0x", &id));
    EXPECT_FALSE(ParseWindowId("12ab", &id));
    EXPECT_TRUE(ParseWindowId("0XFF", &id));
    EXPECT_EQ(id, 255u);
}

// A fresh HOME and XDG folders for the test's lifetime.
class SaverUserTest : public ::testing::Test {
protected:
    // Each variable's old value is kept in saved before it is pointed at its own folder under the
    // temp directory, so the destructor can restore it.
    SaverUserTest() {
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            if (const char* old = std::getenv(v)) saved[v] = old;
            const std::string p = dir + "/" + v;
            fs::create_directories(p);
            ::setenv(v, p.c_str(), 1);
        }
    }
    ~SaverUserTest() override {
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            // Variables that were unset before the test are unset again rather than left set to
            // the temp folder.
            if (saved.count(v))
                ::setenv(v, saved[v].c_str(), 1);
            else
                ::unsetenv(v);
        }
    }
    std::string Read(const std::string& path) {
        Result<Bytes> b = ReadWholeFile(path);
        // A missing or unreadable file reads as the empty string, so tests can compare without
        // checking a status.
        return b.ok() ? std::string(b->begin(), b->end()) : std::string();
    }
    void Write(const std::string& path, const std::string& text) {
        // ASSERT inside a void helper only returns from the helper; the calling test goes on after
        // a failed write.
        ASSERT_TRUE(WriteFileAtomic(path, Bytes(text.begin(), text.end())).ok());
    }

    // temp_ must stay declared before dir: members initialise in declaration order, and dir reads
    // its path from temp_.
    scenara::test::TempDir temp_{"saver-user"};
    std::string dir = temp_.Path();
    std::map<std::string, std::string> saved;
};

TEST_F(SaverUserTest, SettingsFileIsNamedAfterTheSaverAndMadeOnTheFirstStart) {
    const std::string path = SaverSettingsPath("/opt/savers/Mountains.scr");
    // The settings file lives under XDG_CONFIG_HOME/scenara and takes the saver file's stem with a
    // .qzc extension, whether or not the saver had an extension.
    EXPECT_EQ(path, dir + "/XDG_CONFIG_HOME/scenara/Mountains.qzc");
    EXPECT_EQ(SaverSettingsPath("/opt/savers/Plain"), dir + "/XDG_CONFIG_HOME/scenara/Plain.qzc");

    Status written;
    // With no file yet, loading returns the defaults with firstRun set, writes a full-size record
    // and reports that write through written.
    const SaverSettings first = LoadSaverSettings(path, &written);
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(first.firstRun, 1);
    EXPECT_EQ(first.width, 800);
    EXPECT_EQ(first.height, 600);
    EXPECT_EQ(first.bitsPerPixel, 32);
    EXPECT_EQ(first.musicMode, 0);
    EXPECT_EQ(first.deviceMarker, kDeviceChoiceMarker);
    ASSERT_EQ(fs::file_size(path), kSaverSettingsSize);

    const SaverSettings second = LoadSaverSettings(path);
    // The file written above now exists, so the first-run flag reads 0.
    EXPECT_EQ(second.firstRun, 0);

    // A short file: its bytes over the defaults, and no first run.
    SaverSettings s;
    s.width = 1024;
    const Bytes full = EncodeSaverSettings(s);
    // Keeps only 8 bytes, enough for width at offset 4 but not height.
    ASSERT_TRUE(WriteFileAtomic(path, Bytes(full.begin(), full.begin() + 8)).ok());
    const SaverSettings shortRead = LoadSaverSettings(path);
    EXPECT_EQ(shortRead.firstRun, 0);
    EXPECT_EQ(shortRead.width, 1024);
    EXPECT_EQ(shortRead.height, 600);
    EXPECT_EQ(fs::file_size(path), 8u);  // read, not rewritten
}

TEST_F(SaverUserTest, StartupRunsTheHookOfTheSwitch) {
    RecordingMessageSink messages;
    std::vector<std::string> calls;
    SaverStartupHooks hooks;
    hooks.setupDialog = [&](SaverSettings& s) {
        calls.push_back("setup");
        s.musicMode = 1;
        return true;
    };
    hooks.install = [&](const std::string& p) {
        calls.push_back("install " + p);
        return Status::Ok();
    };
    hooks.play = [&](const SaverCommand& c, const SaverSettings& s) {
        calls.push_back("play " + std::to_string(s.musicMode));
        return 7;
    };
    const std::string self = "/opt/Hills.scr";
    // The first start: setup and install, no playing.
    EXPECT_EQ(RunSaverStartup({"/s"}, self, hooks, messages), 0);
    // The first start runs setup before install and passes the saver's own path to install.
    EXPECT_EQ(calls, (std::vector<std::string>{"setup", "install /opt/Hills.scr"}));
    calls.clear();
    // /p ends at once with 0 and calls no hook.
    EXPECT_EQ(RunSaverStartup({"/p"}, self, hooks, messages), 0);
    EXPECT_TRUE(calls.empty());
    // The play hook's return value, 7, becomes the startup's exit code.
    EXPECT_EQ(RunSaverStartup({"/s"}, self, hooks, messages), 7);
    EXPECT_EQ(calls, (std::vector<std::string>{"play 1"}));  // the dialog's choice was saved
    calls.clear();
    // /c with a number after a colon runs only the setup dialog.
    EXPECT_EQ(RunSaverStartup({"/c:12"}, self, hooks, messages), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"setup"}));

    // A second copy ends silently while the first holds the guard.
    calls.clear();
    // With this lock held by the test process, the next startup finds the per-user guard taken: it
    // returns 0, calls no hook and reports nothing.
    InstanceLock first;
    ASSERT_TRUE(first.Acquire());
    EXPECT_EQ(RunSaverStartup({"/s"}, self, hooks, messages), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SaverUserTest, ABadOptionIsToldAndNothingRuns) {
    RecordingMessageSink messages;
    std::vector<std::string> calls;
    SaverStartupHooks hooks;
    hooks.play = [&](const SaverCommand&, const SaverSettings&) {
        calls.push_back("play");
        return 0;
    };
    const std::string self = dir + "/Show.scr";
    // A usage error returns 2 without playing, and its one message is prefixed with the saver's
    // path.
    EXPECT_EQ(RunSaverStartup({"/s", "--seconds", "abc"}, self, hooks, messages), 2);
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].find(self + ": --seconds: 'abc'"), std::string::npos);
}

// XScreenSaver runs a copy per screen, each with its own window: they run side by side, one
// per window, and apart from the per-user lock of the Windows-style modes.
TEST_F(SaverUserTest, CopiesGivenWindowsLockPerWindow) {
    // Parses a line as on a later start (firstRun false) and returns its lock scope.
    auto scope = [](std::vector<std::string> args, const char* env = nullptr) {
        return LockScopeFor(ParseSaverCommandLine(args, env, false));
    };
    // Windows-style play uses the empty, per-user scope. A window id, from the option or the
    // environment, becomes window-<decimal id>: 0x2a00007 gives window-44040199 and 0x10 gives
    // window-16.
    EXPECT_EQ(scope({"/s"}), "");
    EXPECT_EQ(scope({"-window-id", "0x2a00007"}), "window-44040199");
    EXPECT_EQ(scope({}, "0x10"), "window-16");
    EXPECT_EQ(scope({"-root"}), "root");

    // Locks with different scopes coexist. The same scope cannot be taken twice, even when the id
    // arrives through the environment instead of -window-id.
    InstanceLock user, screen1, screen2, screen1Again, userAgain;
    ASSERT_TRUE(user.Acquire());
    EXPECT_TRUE(screen1.Acquire(scope({"-window-id", "0x2a00007"})));
    EXPECT_TRUE(screen2.Acquire(scope({"-window-id", "0x2c00007"})));
    EXPECT_FALSE(screen1Again.Acquire(scope({}, "0x2a00007")));
    EXPECT_FALSE(userAgain.Acquire());

    // A copy for another window starts although a Windows-style copy holds the user's lock.
    RecordingMessageSink messages;
    int plays = 0;
    SaverStartupHooks hooks;
    hooks.play = [&](const SaverCommand&, const SaverSettings&) { return ++plays, 0; };
    const std::string self = dir + "/Show.scr";
    // The user lock held above does not block this copy, because its scope is its own window.
    EXPECT_EQ(RunSaverStartup({"-window-id", "0x3000001"}, self, hooks, messages), 0);
    EXPECT_EQ(RunSaverStartup({"-window-id", "0x2a00007"}, self, hooks, messages), 0);
    EXPECT_EQ(plays, 1);  // the second window is taken by screen1
}

// A lock file that another user made (and holds) in a shared folder does not stop the saver.
TEST_F(SaverUserTest, AnotherUsersLockFileIsNotHonoured) {
    // Changing a file's owner needs root.
    if (::getuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/scenara-0.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    // The lock file gets another owner and is held, yet Acquire below still succeeds.
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    InstanceLock lock;
    EXPECT_TRUE(lock.Acquire());
    ::close(fd);

    // The user's own lock, held by another copy, does stop it.
    fs::remove(path);
    // With the other owner's file gone, the user's own lock file is made and honoured.
    InstanceLock first, second;
    ASSERT_TRUE(first.Acquire());
    EXPECT_FALSE(second.Acquire());
}

// Each case adds one entry to the programs resource. The old last entry gains a \n escape and a
// line continuation, and the new entry is appended with its label, command and -root. An empty or
// absent list is created.
TEST(XScreenSaverPrograms, AppendingKeepsTheUserEntriesInOrder) {
    const std::string command = "/home/u/.local/share/scenara/savers/Show.scr";
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"entries with newline escapes",
         "mode:\t\trandom\n"
         "programs:\t\t\t\t\t\t\t      \\\n"
         "\t\t\"Qix (solid)\" \tqix -root -solid\t\t\t    \\n\\\n"
         "\t  -\t\t\t\tpipes -root\t\t\t\t    \\n\n"
         "pointerPollTime: 0:00:05\n",
         "mode:\t\trandom\n"
         "programs:\t\t\t\t\t\t\t      \\\n"
         "\t\t\"Qix (solid)\" \tqix -root -solid\t\t\t    \\n\\\n"
         "\t  -\t\t\t\tpipes -root\t\t\t\t    \\n\t\\\n"
         "\t\t\"Show\"  " +
             command +
             " -root \\n\n"
             "pointerPollTime: 0:00:05\n"},
        {"last entry without a newline escape", "programs: \\\n  qix -root\n",
         "programs: \\\n  qix -root \\n\t\\\n\t\t\"Show\"  " + command + " -root \\n\n"},
        {"empty list", "programs:\n", "programs:\t\\\n\t\t\"Show\"  " + command + " -root \\n\n"},
        {"no list", "mode: one\n",
         "mode: one\nprograms:\t\\\n\t\t\"Show\"  " + command + " -root \\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string after = AddToXScreenSaverPrograms(c.before, "Show", command);
        EXPECT_EQ(after, c.after);
        // Listed once only.
        EXPECT_EQ(AddToXScreenSaverPrograms(after, "Show", command), after);
    }
}

TEST_F(SaverUserTest, InstallCopiesListsAndKeepsABackup) {
    const std::string saver = dir + "/Show.scr";
    Write(saver, "#!/bin/sh\nexit 0\n");
    const std::string config = dir + "/HOME/.xscreensaver";
    const std::string original = "programs: \\\n  qix -root \\n\\\n  pipes -root \\n\n";
    Write(config, original);

    // The label is escaped for XML, so & appears as &amp; in _label.
    Result<InstallResult> r = InstallSaver(saver, "Show & Tell");
    ASSERT_TRUE(r.ok()) << r.error().Describe();
    EXPECT_EQ(r->installedPath, dir + "/XDG_DATA_HOME/scenara/savers/Show.scr");
    EXPECT_EQ(Read(r->installedPath), "#!/bin/sh\nexit 0\n");
    // The installed copy carries the owner execute bit.
    EXPECT_NE(fs::status(r->installedPath).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE(Read(r->xmlPath).find("_label=\"Show &amp; Tell\""), std::string::npos);
    EXPECT_NE(Read(r->xmlPath).find("arg=\"--fps %\""), std::string::npos);
    EXPECT_TRUE(r->listed);
    // The configuration is copied unchanged to a backup before it is rewritten.
    EXPECT_EQ(Read(config + ".scenara-backup"), original);
    const std::string now = Read(config);
    // The original text without its last newline must prefix the new file, so earlier entries stay
    // in place.
    EXPECT_EQ(now.rfind(original.substr(0, original.size() - 1), 0), 0u) << now;
    EXPECT_NE(now.find(r->installedPath + " -root"), std::string::npos);
    EXPECT_LT(now.find("qix"), now.find("pipes"));

    // Without an XScreenSaver configuration: installed, and told how to run it.
    fs::remove(config);
    Result<InstallResult> bare = InstallSaver(saver, "Show");
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare->listed);
    EXPECT_FALSE(fs::exists(config));
    // Without a configuration nothing is listed and no configuration is created; the advice names
    // the installed path followed by /s.
    EXPECT_NE(bare->advice.find(r->installedPath + " /s"), std::string::npos) << bare->advice;
}

}  // namespace
}  // namespace scenara
