/*
 * Qt tests, run offscreen, of the screen-saver setup dialog and the rendering-device dialog it
 * opens. The fixture gives the dialog an environment whose graphics system is a ScriptedSystem
 * reading the fixture's Script, and whose save hook records the settings it receives. Controls are
 * found by object names that are numbers. A click that opens a modal dialog blocks inside that
 * dialog's event loop, so each test calls WhenModal before that click, and the queued step closes
 * the modal so the click can return.
 */
#include "pages/saver_setup_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdio>
#include <functional>
#include <optional>

#include "common/file_io.h"
#include "tests/app/scripted_system.h"
#include "tests/support/temp_dir.h"

namespace scenara::testing {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "pages_test";
    static char* argv[] = {name, nullptr};
    // The platform variable is read when QApplication is constructed, so it is set first; a value
    // already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: tearing Qt down among the other exit-time destructors crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Looks up a child by object name and records a test failure when it is absent, returning the null
// pointer anyway.
template <typename T>
T* Control(QWidget* dialog, const char* number) {
    T* w = dialog->findChild<T*>(number);
    EXPECT_NE(w, nullptr) << "control " << number;
    return w;
}

// Runs `step` on the next modal dialog once it is showing.
void WhenModal(std::function<void(QWidget*)> step) {
    // The timer polls every 10 ms until some modal widget is active, and it keeps polling while no
    // modal is open.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopping before the step runs keeps the step from firing a second time while it is
            // still running inside a modal's event loop, including when it opens a nested modal of
            // its own.
            timer->stop();
            timer->deleteLater();
            step(modal);
        }
    });
    timer->start();
}

class SetupDialogTest : public ::testing::Test {
protected:
    // App() runs before any member uses Qt. Adapter 0 lists 800 x 600 first, the mode the
    // first-run test expects on the mode button.
    SetupDialogTest() {
        App();
        script.adapters[0].modes = {{800, 600, 60, D3DFMT_X8R8G8B8},
                                    {640, 480, 60, D3DFMT_R5G6B5},
                                    {1024, 768, 60, D3DFMT_X8R8G8B8}};
        env.createSystem = [this] { return std::make_unique<ScriptedSystem>(&script); };
        // Returning saveResult lets a test make the save fail. `saved` holds whatever the last OK
        // passed in.
        env.saveSettings = [this](const SaverSettings& s) {
            saved = s;
            return saveResult;
        };
    }

    Script script;
    SetupDialogEnv env;
    std::optional<SaverSettings> saved;
    Status saveResult = Status::Ok();
};

TEST_F(SetupDialogTest, FirstStartShowsTheDefaultModeAndMusicOn) {
    SaverSettings settings;
    settings.firstRun = 1;
    CSaverSetupDlg dialog(settings, env);
    EXPECT_EQ(dialog.windowTitle(), "Screen Saver Setup");
    EXPECT_EQ(Control<QPushButton>(&dialog, "1261")->text(),
              " 800 x 600 Pixels  32-bit Color Deph");
    EXPECT_TRUE(Control<QRadioButton>(&dialog, "1170")->isChecked());
    EXPECT_EQ(Control<QRadioButton>(&dialog, "1170")->text(), "Music On");
    EXPECT_EQ(Control<QRadioButton>(&dialog, "1171")->text(), "Music Off");
    EXPECT_EQ(Control<QRadioButton>(&dialog, "1172")->text(), "Selected Music");
    EXPECT_TRUE(Control<QPushButton>(&dialog, "1025")->isDefault());
    // Checks that the label has a picture; a null pixmap would mean none was loaded.
    EXPECT_NE(Control<QLabel>(&dialog, "178")->pixmap().isNull(), true);
    bool credit = false;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        credit |= l->text() == "Created with Scenara V2.0b";
    EXPECT_TRUE(credit);
    // A picture of the dialog for people reviewing its look.
    dialog.grab().save(QString(SCENARA_TEST_OUTPUT_DIR) + "/saver_setup_dialog.png");
}

TEST_F(SetupDialogTest, EscapeAndCloseLeaveItOpenOkStoresTheMusicMode) {
    SaverSettings settings;
    CSaverSetupDlg dialog(settings, env);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    // Escape and close() both leave the dialog showing, and nothing reaches the save hook.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(saved.has_value());

    // A click on a radio button alone changes nothing until OK.
    Control<QRadioButton>(&dialog, "1171")->click();
    // The radio choice reaches `settings` only when OK is pressed. After that, both the saved copy
    // and the caller's record hold 1.
    EXPECT_EQ(settings.musicMode, 0);
    Control<QPushButton>(&dialog, "1")->click();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->musicMode, 1);
    EXPECT_EQ(settings.musicMode, 1);
    EXPECT_TRUE(dialog.Saved());
}

TEST_F(SetupDialogTest, MusicModeAndPathRoundTrip) {
    struct Case {
        int stored;    // music mode in the record
        int shown;     // radio checked on opening
        int okStores;  // music mode after OK without a change
    };
    // A mode outside the three choices shows and stores "Music On" rather than a radio number.
    const Case cases[] = {{0, 1170, 0}, {1, 1171, 1}, {2, 1172, 2}, {7, 1170, 0}, {-3, 1170, 0}};
    // Each case builds a fresh dialog, but `saved` is shared by all cases, so each Ok() overwrites
    // the previous value.
    for (const Case& c : cases) {
        SaverSettings settings;
        settings.musicMode = c.stored;
        settings.musicFile = "/music/theme.xm";
        CSaverSetupDlg dialog(settings, env);
        // The expected radio's object name is the number in `shown`, for example 1172 for stored
        // mode 2.
        EXPECT_TRUE(Control<QRadioButton>(&dialog, std::to_string(c.shown).c_str())->isChecked())
            << c.stored;
        auto* edit = Control<QLineEdit>(&dialog, "1115");
        EXPECT_EQ(edit->text(), "/music/theme.xm");
        edit->setText("/music/other.mod");
        // Unlike the radios, the path field writes into `settings` as soon as its text changes.
        EXPECT_EQ(settings.musicFile, "/music/other.mod");
        dialog.Ok();
        EXPECT_EQ(saved->musicMode, c.okStores) << c.stored;
        EXPECT_EQ(saved->musicFile, "/music/other.mod");
    }
}

TEST_F(SetupDialogTest, ChoosingA16BitModeStoresItAndShowsItOnTheButton) {
    SaverSettings settings;
    CSaverSetupDlg dialog(settings, env);
    dialog.show();
    // Armed before the click below, because that click does not return until this step closes the
    // device dialog.
    WhenModal([](QWidget* modal) {
        EXPECT_EQ(modal->objectName(), "144");
        EXPECT_EQ(modal->windowTitle(), "Select Rendering Device");
        // The controls named 1016 and 1005 stay hidden in this dialog.
        EXPECT_FALSE(Control<QRadioButton>(modal, "1016")->isVisible());
        EXPECT_FALSE(Control<QComboBox>(modal, "1005")->isVisible());
        auto* modes = Control<QComboBox>(modal, "1003");
        // The opening mode is the stored 800 x 600 at 32 bits.
        EXPECT_EQ(modes->currentText(), "800 x 600 x 32");
        modal->grab().save(QString(SCENARA_TEST_OUTPUT_DIR) + "/device_dialog.png");
        modes->setCurrentIndex(modes->findText("640 x 480 x 16"));
        Control<QPushButton>(modal, "1")->click();
    });
    Control<QPushButton>(&dialog, "1261")->click();
    EXPECT_EQ(settings.width, 640);
    EXPECT_EQ(settings.height, 480);
    EXPECT_EQ(settings.bitsPerPixel, 16);
    // A confirmed choice also stamps the record with kDeviceChoiceMarker, as well as adapter 0 and
    // device 0.
    EXPECT_EQ(settings.deviceMarker, kDeviceChoiceMarker);
    EXPECT_EQ(settings.adapter, 0);
    EXPECT_EQ(settings.device, 0);
    auto* button = Control<QPushButton>(&dialog, "1261");
    EXPECT_EQ(button->text(), " 640 x 480 Pixels  16-bit Color Deph");
    EXPECT_TRUE(button->isEnabled());

    // Opened again, the dialog starts on the stored mode; Cancel keeps it.
    WhenModal([](QWidget* modal) {
        EXPECT_EQ(Control<QComboBox>(modal, "1003")->currentText(), "640 x 480 x 16");
        Control<QPushButton>(modal, "2")->click();
    });
    button->click();
    EXPECT_EQ(settings.width, 640);
    EXPECT_EQ(settings.bitsPerPixel, 16);
}

// The device dialog refills its lists after every choice: another adapter brings its own
// devices and modes, and OK takes the adapter into the record.
TEST_F(SetupDialogTest, AnotherAdapterBringsItsModes) {
    // Adapter 1 offers only 1280 x 1024 at 32 bits, so its list must differ from adapter 0's three
    // modes.
    ScriptedAdapter second;
    second.name = "Screen 1";
    second.modes = {{1280, 1024, 60, D3DFMT_X8R8G8B8}};
    script.adapters.push_back(second);
    SaverSettings settings;
    CSaverSetupDlg dialog(settings, env);
    dialog.show();
    WhenModal([](QWidget* modal) {
        auto* adapters = Control<QComboBox>(modal, "1002");
        ASSERT_EQ(adapters->count(), 2);
        EXPECT_EQ(Control<QComboBox>(modal, "1000")->itemText(0), "HAL");
        // Picking the adapter refills the mode list, which the count of 1 checks. OK then stores
        // adapter 1 with that only mode.
        adapters->setCurrentIndex(1);
        auto* modes = Control<QComboBox>(modal, "1003");
        ASSERT_EQ(modes->count(), 1);
        EXPECT_EQ(modes->itemText(0), "1280 x 1024 x 32");
        Control<QPushButton>(modal, "1")->click();
    });
    Control<QPushButton>(&dialog, "1261")->click();
    EXPECT_EQ(settings.adapter, 1);
    EXPECT_EQ(settings.width, 1280);
    EXPECT_EQ(settings.height, 1024);
    EXPECT_EQ(settings.bitsPerPixel, 32);
}

TEST_F(SetupDialogTest, WithoutAGraphicsSystemTheModeIsKept) {
    // With no graphics system, pressing the mode button shows a message box titled "Message". The
    // mode and the button text keep the stored 1024 x 768.
    env.createSystem = [] { return std::unique_ptr<D3DSystem>(); };
    SaverSettings settings;
    settings.width = 1024;
    settings.height = 768;
    CSaverSetupDlg dialog(settings, env);
    dialog.show();
    QString shown;
    WhenModal([&shown](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shown = box->windowTitle();
            box->accept();
        }
    });
    Control<QPushButton>(&dialog, "1261")->click();
    EXPECT_EQ(shown, "Message");
    EXPECT_EQ(settings.width, 1024);
    EXPECT_EQ(settings.height, 768);
    EXPECT_EQ(Control<QPushButton>(&dialog, "1261")->text(),
              " 1024 x 768 Pixels  32-bit Color Deph");
}

TEST_F(SetupDialogTest, AFailedSaveIsReportedNotClaimed) {
    // RunSaverSetupDialog opens the dialog modally itself, so the first step finds the setup
    // dialog by its OK button. It arms a second step for the error box before clicking, because
    // that click blocks while the box is open.
    saveResult = Error{"/nowhere/saver.qzc", "cannot write"};
    SaverSettings settings;
    env.parent = nullptr;
    QString text;
    WhenModal([&text](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            box->accept();
        } else if (auto* ok = modal->findChild<QPushButton*>("1")) {
            WhenModal([&text](QWidget* next) {
                if (auto* box = qobject_cast<QMessageBox*>(next)) {
                    text = box->text();
                    box->accept();
                }
            });
            ok->click();
        }
    });
    // The failed save makes the run return false, and the box's text carries the error's message.
    EXPECT_FALSE(RunSaverSetupDialog(settings, env));
    EXPECT_TRUE(text.contains("cannot write")) << text.toStdString();
}

TEST_F(SetupDialogTest, SettingsPathWritesTheRecord) {
    const scenara::test::TempDir temp("pages");
    const std::string dir = temp.Path();
    // Without a save hook, OK writes the record to settingsPath. The file holds exactly
    // kSaverSettingsSize bytes and decodes back to music mode 2.
    env.saveSettings = nullptr;
    env.settingsPath = std::string(dir) + "/demo.qzc";
    SaverSettings settings;
    settings.musicMode = 2;
    CSaverSetupDlg dialog(settings, env);
    dialog.Ok();
    Result<Bytes> bytes = ReadWholeFile(env.settingsPath);
    ASSERT_TRUE(bytes.ok());
    ASSERT_EQ(bytes->size(), kSaverSettingsSize);
    EXPECT_EQ(DecodeSaverSettings(*bytes).musicMode, 2);
}

TEST_F(SetupDialogTest, BrowseTakesAnExistingFileAndFallsBackToTheProjectMusic) {
    const scenara::test::TempDir temp("pages");
    const std::string dir = temp.Path();
    const std::string project = std::string(dir) + "/theme.mod";
    const std::string other = std::string(dir) + "/other.xm";
    ASSERT_TRUE(WriteFileAtomic(project, Bytes{1, 2, 3}).ok());
    ASSERT_TRUE(WriteFileAtomic(other, Bytes{1, 2, 3}).ok());
    env.projectMusicPath = project;
    std::string answer, askedTitle, askedStart;
    env.askOpenFile = [&](QWidget*, const std::string& title, const std::string&,
                          const std::string& start) {
        askedTitle = title;
        askedStart = start;
        return answer;
    };
    SaverSettings settings;
    settings.musicFile = "typed.mid";
    CSaverSetupDlg dialog(settings, env);
    auto* edit = Control<QLineEdit>(&dialog, "1115");

    // A chosen path that does not exist leaves the field unchanged. The picker is titled "Select
    // Music File" and starts in the project music's directory.
    answer = std::string(dir) + "/missing.mid";  // chosen but gone: the field keeps its text
    dialog.BrowseMusic();
    EXPECT_EQ(edit->text(), "typed.mid");
    EXPECT_EQ(askedTitle, "Select Music File");
    EXPECT_EQ(askedStart, dir);
    answer = other;
    dialog.BrowseMusic();
    EXPECT_EQ(settings.musicFile, other);
    // An empty answer, as on cancel, sets the path to the project's music rather than keeping the
    // previous choice.
    answer.clear();  // cancelled: the project's music
    dialog.BrowseMusic();
    EXPECT_EQ(settings.musicFile, project);
}

}  // namespace
}  // namespace scenara::testing
