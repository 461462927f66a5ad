// File › "Export Video…": the dialog exports a short clip of the open project on its worker
// thread while the editor keeps drawing, the format picks the file's extension and container,
// and "Cancel" stops an export without leaving a file.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "editor/command_ids.h"
#include "editor/export_video_dialog.h"
#include "editor/main_frame.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/menu_driver.h"

namespace scenara::testing {
namespace {

namespace fs = std::filesystem;

// Fixture for the Export Video dialog: it opens the dialog from the File menu, types into fields,
// clicks buttons by object name and pumps the editor until an export ends, with output kept in a
// videos folder so that listing that folder shows only what the export wrote.
class ExportVideoTest : public EditorTest {
public:
    // Opens the demo and the dialog from the File menu.
    ExportVideoDialog* OpenDialog() {
        // The dialog is looked up by object name only after the menu command runs, so the demo
        // project must be open first; a failed open or menu choice is reported, and the lookup can
        // then return null, which each test asserts on.
        EXPECT_TRUE(editor->OpenFile(Demo("demo.P3")).ok());
        EXPECT_TRUE(ChooseFromMenu(editor->Frame(), editor->Frame().Action(cmd::kExportVideo)));
        auto* dialog = editor->Frame().findChild<ExportVideoDialog*>("Export Video");
        if (dialog) {
            // Type waits for hasFocus, which needs the dialog's window to be active, so both
            // exposure and activation are awaited before the dialog is handed to the test.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            dialog->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        }
        return dialog;
    }
    // Replaces the text of an entry field or spin box by typing.
    void Type(QWidget* field, const QString& text) {
        field->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }, 1000));
        // Ctrl+A selects what the field holds so the typed text replaces it; Tab then takes the
        // focus away, which ends the edit before the next step reads the dialog.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    }
    void Click(ExportVideoDialog* d, const char* name) {
        QTest::mouseClick(Find<QPushButton>(d, name), Qt::LeftButton);
    }
    bool WaitUntilDone(ExportVideoDialog* d) {
        // Each poll calls StepFrame, so the editor keeps drawing while the export runs; the result
        // is false if Exporting is still true after 120000 ms, which the tests turn into an
        // assertion failure.
        return QTest::qWaitFor(
            [&] {
                editor->StepFrame();
                return !d->Exporting();
            },
            120000);
    }
    std::string OutFolder() {
        // create_directories does nothing when the folder already exists, so OutFolder can be
        // called many times; the tests build expected paths from it and compare them with the
        // dialog's text.
        const std::string dir = folders.Path("videos");
        fs::create_directories(dir);
        return dir;
    }
};

TEST_F(ExportVideoTest, ExportsAShortClipInTheChosenFormat) {
    ExportVideoDialog* d = OpenDialog();
    ASSERT_NE(d, nullptr);
    // Beside the project, named after it, with the length of the project.
    EXPECT_EQ(Find<QLineEdit>(d, "output")->text().toStdString(), Demo("demo.mp4"));

    // The path names clip.mp4; the format change below rewrites only the extension and keeps the
    // folder and the name clip.
    Type(Find<QLineEdit>(d, "output"), QString::fromStdString(OutFolder() + "/clip.mp4"));
    // The format gives the extension.
    auto* format = Find<QComboBox>(d, "format");
    format->setFocus();
    // One step down the format list chooses WebM, and the output field follows it from clip.mp4 to
    // clip.webm.
    QTest::keyClick(format, Qt::Key_Down);
    EXPECT_EQ(format->currentText(), "WebM (VP9, Opus)");
    EXPECT_EQ(Find<QLineEdit>(d, "output")->text().toStdString(), OutFolder() + "/clip.webm");
    // 160 by 120 at 10 fps for 1 second keeps the clip small: 10 × 1 = 10 frames, the count
    // checked in the outcome text and on the progress bar.
    Type(Find<QSpinBox>(d, "width"), "160");
    Type(Find<QSpinBox>(d, "height"), "120");
    Type(Find<QDoubleSpinBox>(d, "fps"), "10");
    Type(Find<QDoubleSpinBox>(d, "seconds"), "1");
    Type(Find<QSpinBox>(d, "quality"), "40");
    SaveGrab(*d, "export_video_dialog");

    Click(d, "export");
    // Right after the click the export is running and the button is disabled, so the work goes on
    // while the test keeps control.
    EXPECT_TRUE(d->Exporting());
    EXPECT_FALSE(Find<QPushButton>(d, "export")->isEnabled());
    ASSERT_TRUE(WaitUntilDone(d));
    const std::string outcome = d->Outcome()->text().toStdString();
    // rfind from position 0 is a prefix test: the outcome must start with "Done: <path> (10
    // frames", and whatever follows is not compared.
    EXPECT_EQ(outcome.rfind("Done: " + OutFolder() + "/clip.webm (10 frames", 0), 0) << outcome;
    EXPECT_EQ(d->Progress()->value(), 10);
    SaveGrab(*d, "export_video_done");
    // A WebM file: EBML's magic number, and nothing else in the folder.
    std::ifstream in(OutFolder() + "/clip.webm", std::ios::binary);
    unsigned char magic[4] = {};
    in.read(reinterpret_cast<char*>(magic), 4);
    EXPECT_EQ(magic[0], 0x1A);
    EXPECT_EQ(magic[1], 0x45);
    EXPECT_EQ(magic[2], 0xDF);
    EXPECT_EQ(magic[3], 0xA3);
    // One entry means the export wrote the video and no other file into the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(OutFolder()), fs::directory_iterator()), 1);
}

// 600 seconds at 320 by 240 is long enough to still be running after the wait for three frames of
// progress, so the cancel lands mid-export.
TEST_F(ExportVideoTest, CancelStopsTheExportAndLeavesNoFile) {
    ExportVideoDialog* d = OpenDialog();
    ASSERT_NE(d, nullptr);
    Type(Find<QLineEdit>(d, "output"), QString::fromStdString(OutFolder() + "/long.mp4"));
    Type(Find<QSpinBox>(d, "width"), "320");
    Type(Find<QSpinBox>(d, "height"), "240");
    Type(Find<QDoubleSpinBox>(d, "seconds"), "600");
    Click(d, "export");
    ASSERT_TRUE(QTest::qWaitFor([d] { return d->Progress()->value() >= 3; }, 60000));
    Click(d, "cancel");
    ASSERT_TRUE(WaitUntilDone(d));
    EXPECT_EQ(d->Outcome()->text(), "Cancelled; nothing was written");
    // After a cancel the folder is empty and the export button is enabled again, so another export
    // can start.
    EXPECT_TRUE(fs::is_empty(OutFolder()));
    EXPECT_TRUE(Find<QPushButton>(d, "export")->isEnabled());
}

// A width of 161 is odd; the click is refused at once, Exporting stays false, the message says
// "must be even" and the folder is left empty.
TEST_F(ExportVideoTest, AnOddSizeIsRefusedBeforeAnythingStarts) {
    ExportVideoDialog* d = OpenDialog();
    ASSERT_NE(d, nullptr);
    Type(Find<QLineEdit>(d, "output"), QString::fromStdString(OutFolder() + "/odd.mkv"));
    Type(Find<QSpinBox>(d, "width"), "161");
    Click(d, "export");
    EXPECT_FALSE(d->Exporting());
    EXPECT_NE(d->Outcome()->text().toStdString().find("must be even"), std::string::npos)
        << d->Outcome()->text().toStdString();
    EXPECT_TRUE(fs::is_empty(OutFolder()));
}

}  // namespace
}  // namespace scenara::testing
