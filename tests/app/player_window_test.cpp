// The player window under an X server (Xvfb in CI): frames are presented continuously, the
// presented frame shows the scene colour, and scene files play in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/play_command.h"
#include "app/player/player.h"
#include "app/project_session.h"
#include "common/colour.h"
#include "common/message.h"
#include "music/music_player.h"
#include "persist/project.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

// A 160 x 120 player window that ends after `frames` presented frames (or, as a safety net,
// after 20 seconds).
PlayerOptions SmallWindow(long frames) {
    PlayerOptions options;
    options.windowWidth = 160;
    options.windowHeight = 120;
    options.maxFrames = frames;
    // The 20-second limit ends the run even if the frame count is never reached.
    options.seconds = 20;
    return options;
}

// What the window shows on the screen.
QImage GrabWindow(QWindow& window) {
    // Grabs what the screen shows at the window's id and converts it to RGB32, so pixel() returns
    // 0xAARRGGBB values that the callers mask to RGB.
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

TEST(PlayCommand, RefusesBadArgumentsBeforeOpeningAWindow) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Argument errors end with status 2; a well-formed command whose scene file cannot be opened
    // ends with status 1.
    const Case cases[] = {
        {{"--seconds", "soon"}, 2},
        {{"--seconds", "-1"}, 2},
        {{"--loud"}, 2},
        {{"a.P3", "b.P3"}, 2},
        {{std::string(SCENARA_SOURCE_DIR) + "/CMakeLists.txt"}, 2},  // neither scene nor project
        {{"/nonexistent/scene.X2", "--seconds", "1"}, 1},
    };
    // Prints the first argument so a failure shows which case it came from.
    for (const Case& c : cases) EXPECT_EQ(RunPlayCommand(c.args), c.status) << c.args[0];
}

TEST(PlayerWindow, PresentsFramesInTheSceneColour) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    RecordingMessageSink messages;
    PlayerOptions options = SmallWindow(8);
    options.sceneColour = 0xFF3366CC;
    QImage shot;
    long frames = 0;
    // Runs after every presented frame; the last count it saw is the number of frames the player
    // ended on.
    options.afterPresent = [&](PlayerHost& host, QWindow& window) {
        frames = host.m_framesDrawn;
        // Grabs at frame 6 so the window is still open; it closes after frame 8.
        if (frames == 6) shot = GrabWindow(window);
    };
    ASSERT_EQ(RunPlayer(options, &messages), 0);
    EXPECT_EQ(frames, 8);
    ASSERT_FALSE(shot.isNull());
    // The window is at least 100 pixels wide, so the sample points at 5 pixels from the edges fall
    // inside it.
    ASSERT_GE(shot.width(), 100);
    for (QPoint p : {QPoint(5, 5), QPoint(shot.width() / 2, shot.height() / 2),
                     QPoint(shot.width() - 5, shot.height() - 5)}) {
        EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, 0x3366CCu) << p.x() << "," << p.y();
    }
    if (const char* dir = std::getenv("SCENARA_TEST_OUTPUT_DIR"))
        shot.save(QString(dir) + "/player_window.png");
}

}  // namespace
}  // namespace scenara

namespace scenara {
namespace {

TEST(PlayerWindow, AKeyReleaseEndsASaverButNotAPlayer) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // The same run in saver mode and in player mode, with the key event the only input.
    for (bool saver : {true, false}) {
        SCOPED_TRACE(saver ? "saver" : "player");
        RecordingMessageSink messages;
        PlayerOptions options;
        options.windowWidth = 64;
        options.windowHeight = 48;
        options.saverMode = saver;
        options.maxFrames = 6;
        options.seconds = 20;
        long frames = 0;
        options.afterPresent = [&](PlayerHost& host, QWindow& window) {
            frames = host.m_framesDrawn;
            // A key release at frame 2: the saver stops there, while the player runs on to
            // maxFrames.
            if (frames == 2) {
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
                QGuiApplication::sendEvent(&window, &release);
            }
        };
        ASSERT_EQ(RunPlayer(options, &messages), 0);
        EXPECT_EQ(frames, saver ? 2 : 6);
    }
}

}  // namespace
}  // namespace scenara

namespace scenara {
namespace {

TEST(PlayerWindow, AltEnterSwitchesToFullScreenAndEscapeBack) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    RecordingMessageSink messages;
    PlayerOptions options;
    options.windowWidth = 64;
    options.windowHeight = 48;
    options.sceneColour = 0xFF00FF00;
    options.maxFrames = 40;
    options.seconds = 20;
    bool wasFullScreen = false;
    QSize fullScreenBuffer, screenSize, finalBuffer;
    QImage fullScreenShot;
    options.afterPresent = [&](PlayerHost& host, QWindow& window) {
        const long n = host.m_framesDrawn;
        // Alt+Return at frame 2 switches to full screen.
        if (n == 2) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
            QGuiApplication::sendEvent(&window, &press);
        } else if (n == 20) {
            // By frame 20 the switch has happened: reads the buffer size, grabs the whole screen
            // (window 0), then an Escape release switches back.
            wasFullScreen = !host.m_windowed;
            fullScreenBuffer =
                QSize(int(host.m_backBufferDesc.width), int(host.m_backBufferDesc.height));
            screenSize = window.screen()->size();
            fullScreenShot = window.screen()->grabWindow(0).toImage();
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QGuiApplication::sendEvent(&window, &release);
        } else if (n == 39) {
            finalBuffer =
                QSize(int(host.m_backBufferDesc.width), int(host.m_backBufferDesc.height));
        }
    };
    ASSERT_EQ(RunPlayer(options, &messages), 0);
    EXPECT_TRUE(wasFullScreen);
    // In full screen the back buffer is exactly the size of the screen.
    EXPECT_EQ(fullScreenBuffer, screenSize);
    ASSERT_FALSE(fullScreenShot.isNull());
    // The whole screen shows the frame, corners included.
    EXPECT_EQ(fullScreenShot.pixel(2, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(
        fullScreenShot.pixel(fullScreenShot.width() - 3, fullScreenShot.height() - 3) & 0xFFFFFF,
        0x00FF00u);
    EXPECT_EQ(finalBuffer, QSize(64, 48));
}

}  // namespace
}  // namespace scenara

namespace scenara {
namespace {

// Sum of absolute red, green and blue differences, with alpha ignored; for example 0x3366CC
// against 0x336699 gives 0 + 0 + 51 = 51.
int ChannelDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

// A scene file plays in the window: the frame on screen shows its box over its own background.
TEST(PlayerWindow, PlaysASceneFile) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const std::string file =
        std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/light_directional_box.X2";
    RecordingMessageSink messages;
    PlayerOptions options = SmallWindow(8);
    QImage shot;
    options.afterPresent = [&](PlayerHost& host, QWindow& window) {
        if (host.m_framesDrawn == 6) shot = GrabWindow(window);
    };
    PlayFileOptions play;
    play.music = false;
    bool opened = false;
    QRgb background = 0;
    // Called once the file has opened; records whether object 0 exists and the background colour
    // as 0xRRGGBB.
    play.onOpened = [&](ProjectSession& session) {
        CScene* scene = session.CurrentScene();
        opened = scene && scene->Object(0) != nullptr;
        if (scene) background = ColorValueToD3D(scene->SceneColour()) & 0xFFFFFF;
    };
    ASSERT_EQ(PlayFile(file, options, &messages, play), 0);
    EXPECT_TRUE(opened);
    ASSERT_FALSE(shot.isNull());
    ASSERT_GE(shot.width(), 100);
    const QRgb corner = shot.pixel(3, 3);
    const QRgb centre = shot.pixel(shot.width() / 2, shot.height() / 2);
    // A corner within 3 of the background allows for rounding in the rendered colour.
    EXPECT_LE(ChannelDistance(corner, background), 3) << std::hex << corner << " " << background;
    // A centre more than 60 away from the corner means something other than the background was
    // drawn there.
    EXPECT_GT(ChannelDistance(centre, corner), 60) << "no box in the middle";
    if (const char* dir = std::getenv("SCENARA_TEST_OUTPUT_DIR"))
        shot.save(QString(dir) + "/player_scene_file.png");
}

// A project plays with its music and switches scenes by its sequence track as time passes: the
// red scene first, the blue one from 0.2 s on.
TEST(PlayerWindow, PlaysAProjectWithItsMusicAndSceneSwitching) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const scenara::test::TempDir temp("playp3");
    const std::string dir = temp.Path();
    const std::string project = dir + "/two.P3";
    {
        // Builds the project on disk: the red scene in slot 0, the blue scene in slot 1, and
        // music.
        ProjectSession maker;
        CProject& p = maker.Project();
        p.NewProject();
        CScene* red = maker.CurrentScene();
        red->SetColor(kChannelScene, 0xFFCC2211);
        ASSERT_TRUE(maker.SaveScene(*red, dir + "/red.X2").ok());
        std::shared_ptr<CScene> blue = p.Services().makeScene();
        blue->NewScene();
        blue->SetColor(kChannelScene, 0xFF1133CC);
        ASSERT_TRUE(maker.SaveScene(*blue, dir + "/blue.X2").ok());
        maker.Ctx().scenes[1] = blue;
        // Sets the sequence to scene 1 from key 2 on, which the test's heading places at 0.2 s.
        for (int k = 2; k < 600; ++k) p.Sequence().Set(k, Bytes{1});
        p.SetMusicPath(std::string(SCENARA_SHARED_DIR) + "/corpus/music/hiscreen.mod");
        ASSERT_TRUE(p.SaveProject(project).ok());
    }

    RecordingMessageSink messages;
    PlayerOptions options;
    options.windowWidth = 64;
    options.windowHeight = 48;
    // No frame limit: the hook closes the window once the later shot is taken.
    options.seconds = 20;
    QImage first, later;
    ProjectSession* playing = nullptr;
    options.afterPresent = [&](PlayerHost& host, QWindow& window) {
        // The first frame still shows the red scene.
        if (host.m_framesDrawn == 1) first = GrabWindow(window);
        // The project's own position, past the switch at 0.2 s with room to spare.
        if (playing && playing->Project().Current() > 0.5f && later.isNull()) {
            later = GrabWindow(window);
            window.close();
        }
    };
    PlayFileOptions play;
    // Music stays on here and uses the driver named "dummy".
    play.audioDriver = "dummy";
    bool music = false;
    play.onOpened = [&](ProjectSession& session) {
        // True only when the context holds a music player that reports loaded music.
        music = session.Ctx().music && session.Ctx().music->HasMusic();
        playing = &session;
    };
    ASSERT_EQ(PlayFile(project, options, &messages, play), 0);
    EXPECT_TRUE(music);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(later.isNull());
    EXPECT_EQ(first.pixel(first.width() / 2, first.height() / 2) & 0xFFFFFF, 0xCC2211u);
    EXPECT_EQ(later.pixel(later.width() / 2, later.height() / 2) & 0xFFFFFF, 0x1133CCu);
}

// Without a file and without a demo project beside the program, the built-in demo plays: its
// boxes and floor, not one flat colour.
TEST(PlayerWindow, WithoutAFileTheBuiltInDemoPlays) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // With a demo project beside the program, that project would play instead of the built-in
    // demo.
    if (!DemoProjectPath().empty()) GTEST_SKIP() << "a demo project lies beside the test";
    RecordingMessageSink messages;
    PlayerOptions options = SmallWindow(4);
    QImage shot;
    options.afterPresent = [&](PlayerHost& host, QWindow& window) {
        if (host.m_framesDrawn == 3) shot = GrabWindow(window);
    };
    // An empty path asks for the demo.
    ASSERT_EQ(PlayFile("", options, &messages), 0);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(ChannelDistance(shot.pixel(shot.width() / 2, shot.height() / 2), shot.pixel(3, 3)),
              60);
}

// Switching to full screen and back resets the device: the scene releases its device objects
// before and draws again after.
TEST(PlayerWindow, ASceneKeepsDrawingAcrossFullScreenSwitches) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const std::string file =
        std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/light_directional_box.X2";
    RecordingMessageSink messages;
    PlayerOptions options = SmallWindow(30);
    QImage fullScreen, back;
    bool wasFullScreen = false;
    options.afterPresent = [&](PlayerHost& host, QWindow& window) {
        const long n = host.m_framesDrawn;
        if (n == 2) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
            QGuiApplication::sendEvent(&window, &press);
        } else if (n == 12) {
            wasFullScreen = !host.m_windowed;
            // Grabs the whole screen (window 0), since in full screen the frame covers all of it.
            fullScreen =
                window.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QGuiApplication::sendEvent(&window, &release);
        } else if (n == 28) {
            back = GrabWindow(window);
        }
    };
    PlayFileOptions play;
    play.music = false;
    ASSERT_EQ(PlayFile(file, options, &messages, play), 0);
    EXPECT_TRUE(wasFullScreen);
    // Both the full-screen shot and the shot taken back in the window must show the box.
    for (const QImage* shot : {&fullScreen, &back}) {
        ASSERT_FALSE(shot->isNull());
        const QRgb centre = shot->pixel(shot->width() / 2, shot->height() / 2);
        EXPECT_GT(ChannelDistance(centre, shot->pixel(3, 3)), 60) << "no box in the middle";
    }
}

// A file that cannot be opened ends the player with status 1 and says why.
TEST(PlayerWindow, ARefusedFileEndsThePlayer) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const scenara::test::TempDir dir("play");
    const std::string bad = dir.File("bad.X2");
    // Writes a file with the scene's extension but not a scene's contents.
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a scene", f);
    std::fclose(f);
    RecordingMessageSink messages;
    PlayerOptions options;
    options.windowWidth = 64;
    options.windowHeight = 48;
    options.seconds = 5;
    PlayFileOptions play;
    play.music = false;
    EXPECT_EQ(PlayFile(bad, options, &messages, play), 1);
    ASSERT_FALSE(messages.messages.empty());
    // The last message names the refused file.
    EXPECT_NE(messages.messages.back().find(bad), std::string::npos) << messages.messages.back();
}

}  // namespace
}  // namespace scenara

namespace scenara {
namespace {

// Kept last in this file: the environment change affects every later OpenGL context.
TEST(PlayerWindow, WithoutOpenGL33TheMustExitMessageIsShownAndThePlayerEnds) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);  // Mesa then makes no 3.3 core context
    RecordingMessageSink messages;
    PlayerOptions options;
    // The other options stay at their defaults, so the device must fail without any frame limit.
    options.seconds = 5;
    const int status = RunPlayer(options, &messages);
    // Removed as soon as the player returns, so only this run sees the override.
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    EXPECT_EQ(status, 1);
    ASSERT_FALSE(messages.messages.empty());
    const std::string& last = messages.messages.back();
    // Checks both the start and the end of the must-exit message.
    EXPECT_EQ(last.substr(0, 30), "Could not initialize Direct3D.");
    EXPECT_TRUE(last.ends_with("\n\nThis sample will now exit.")) << last;
}

}  // namespace
}  // namespace scenara
