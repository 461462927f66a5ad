// The build page: its fields write the project, "Build" writes a saver that runs, failures name
// the path and the reason and leave no file, missing files are offered to be left out, and a
// cancelled build writes nothing.
#include "pages/build_page.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/main_frame.h"
#include "editor/scene_tree.h"
#include "pages/properties_panel.h"
#include "persist/project.h"
#include "saver/package.h"
#include "saver/saver_file.h"
#include "tests/editor/editor_fixture.h"

namespace scenara::testing {
namespace {

namespace fs = std::filesystem;

// Reads the whole file into a string; a file that cannot be opened gives an empty string, so the
// failure output below is then just empty.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drives the build page through its widgets as a user would, and runs the built saver as a
// separate process.
class BuildPageTest : public EditorTest {
public:
    // The static_cast takes the page the panel keeps under this id to be the CBuildPage.
    CBuildPage& Page() { return *static_cast<CBuildPage*>(editor->Panel().PageFor(21)); }
    QLineEdit* Field(const char* id) { return Find<QLineEdit>(&Page(), id); }
    // Selecting the "Scenes" group brings the build page up; the assert stops the test if any
    // other page shows.
    void ShowPage() {
        editor->Tree().Tree()->setCurrentItem(editor->Tree().Group("Scenes"));
        ASSERT_EQ(editor->Panel().ShownPage(), &Page());
    }
    // Types like a user. It waits up to a second for focus and selects all so the new text
    // replaces the old. Moving focus to the tree then ends the field's editing; the project checks
    // that follow Type rely on the value being written by then.
    void Type(QLineEdit* f, const std::string& text) {
        f->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([f] { return f->hasFocus(); }, 1000));
        f->selectAll();
        QTest::keyClicks(f, QString::fromStdString(text));
        editor->Tree().Tree()->setFocus();
    }
    // Opens the demo project, points the build at the real program and at `output`.
    void Prepare(const std::string& output) {
        ASSERT_TRUE(editor->OpenFile(Demo("demo.P3")).ok());
        Page().programPath = SCENARA_EXE;
        ShowPage();
        Type(Field("1180"), output);
    }
    // Clicks "Build" and waits for the box that ends it; its text.
    std::string BuildAndWait() {
        std::string text;
        // The box that ends the build (not the question about missing files).
        WhenModalIs(
            [](QWidget* w) {
                return qobject_cast<QMessageBox*>(w) && w->objectName() != "missing";
            },
            [&text](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                text = box->text().toStdString();
                box->button(QMessageBox::Ok)->click();
            });
        // The handler is set before the click because the box is modal, and the click would not
        // return until the box is answered.
        QTest::mouseClick(Find<QPushButton>(&Page(), "1179"), Qt::LeftButton);
        // Both conditions are needed: building has stopped and the final box's text has been read,
        // within 60 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Page().Building() && !text.empty(); }, 60000));
        return text;
    }
    // Runs a command with the test's own home folder; its exit status.
    int RunSaver(const std::string& command) {
        // HOME points into the test's folder, so whatever the saver installs stays out of the real
        // home. SDL's dummy audio driver lets it run without a sound device. All output goes to
        // saver.out for the failure messages.
        fs::create_directories(folders.Path("home"));
        const std::string line = "env HOME=" + folders.Path("home") + " SDL_AUDIODRIVER=dummy " +
                                 command + " >" + folders.Path("saver.out") + " 2>&1";
        const int rc = std::system(line.c_str());
        // A run killed by a signal reports -1 rather than an exit code.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
};

// Typed values must reach the project at once and show again after the page is rebuilt, and each
// field edit must be its own undo step.
TEST_F(BuildPageTest, FieldsWriteTheProjectAndShowAgain) {
    ShowPage();
    EXPECT_EQ(Field("1177")->text(), "Untitled Screen Saver");
    EXPECT_EQ(Field("1115")->text(), "");
    EXPECT_EQ(Field("1116")->text(), "");
    Type(Field("1177"), "Garden Show");
    Type(Field("1116"), "https://example.org/garden");
    Type(Field("1180"), folders.Path("garden.scr"));
    const CProject& p = editor->Doc().Project();
    EXPECT_EQ(p.SaverName(), "Garden Show");
    EXPECT_EQ(p.WebAddress(), "https://example.org/garden");
    EXPECT_EQ(p.OutputPath(), folders.Path("garden.scr"));
    // Reselecting keeps what was typed, undo takes a field back and the page follows.
    editor->Tree().Tree()->setCurrentItem(editor->Tree().Group("Scene"));
    // Coming back from the "Scene" group refills the page from the project.
    ShowPage();
    EXPECT_EQ(Field("1180")->text().toStdString(), folders.Path("garden.scr"));
    EXPECT_EQ(Field("1177")->text(), "Garden Show");
    // The output path was the last field typed, so one undo empties only that field.
    editor->Doc().Undo();
    EXPECT_EQ(Field("1180")->text(), "");
    SaveGrab(Page(), "build_page");
}

// The browse button stores the chosen file as the music path. Answering the dialog with an empty
// path leaves the stored path as it was.
TEST_F(BuildPageTest, MusicBrowseTakesOnlyExistingFiles) {
    ShowPage();
    const std::string tune = folders.Path("tune.mod");
    // One byte is enough for the file to exist.
    std::ofstream(tune) << "x";
    std::string title, filter;
    AnswerFileDialog(tune, &title, &filter);
    QTest::mouseClick(Find<QPushButton>(&Page(), "1025"), Qt::LeftButton);
    EXPECT_EQ(title, "Select Music File");
    EXPECT_NE(filter.find("(*.MP3;*.Mod;*.Xm;*.S3m;*.Mid)"), std::string::npos) << filter;
    EXPECT_EQ(editor->Doc().Project().MusicPath(), tune);
    EXPECT_EQ(Field("1115")->text().toStdString(), tune);
    AnswerFileDialog("");  // cancelled: the path stays
    QTest::mouseClick(Find<QPushButton>(&Page(), "1025"), Qt::LeftButton);
    EXPECT_EQ(editor->Doc().Project().MusicPath(), tune);
}

// A full build. The package must hold all three demo scenes and the project block, and the written
// saver must install itself and then play.
TEST_F(BuildPageTest, BuildWritesASaverThatPlays) {
    const std::string saver = folders.Path("out/Demo.scr");
    fs::create_directories(folders.Path("out"));
    Prepare(saver);
    const std::string text = BuildAndWait();
    // rfind with position 0 can only match at the start, so the box text must begin with "Done!".
    EXPECT_EQ(text.rfind("Done!", 0), 0u) << text;
    EXPECT_NE(text.find(saver), std::string::npos) << text;
    EXPECT_NE(Page().Outcome()->text().indexOf("Done!"), -1);
    EXPECT_EQ(Page().Progress()->value(), Page().Progress()->maximum());
    // There are more than two progress steps, and all of them are done.
    EXPECT_GT(Page().Progress()->maximum(), 2);

    ASSERT_TRUE(IsThisScr(saver));
    Result<SaverPackage> package = ReadSaverPackage(saver);
    ASSERT_TRUE(package.ok()) << package.error().Describe();
    std::vector<std::string> names;
    for (const PackageEntry& e : ListPackageFiles(package->package)) names.push_back(e.name);
    for (int i = 0; i < 3; ++i) {
        // Each of the demo project's three scenes is stored under its file name.
        const std::string scene = fs::path(editor->Doc().Scene(i)->Path()).filename().string();
        EXPECT_NE(std::find(names.begin(), names.end(), scene), names.end()) << scene;
    }
    EXPECT_NE(package->package.GetBlock(kPackageProjectKey), nullptr);

    // It runs as a saver: the first start installs it, the next plays the packed scenes.
    fs::remove_all(demoDir);
    // With the demo folder removed, the scenes can only come from the package. This first run has
    // every display variable unset.
    ASSERT_EQ(RunSaver("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + saver + " /s"), 0)
        << ReadText(folders.Path("saver.out"));
    const std::string report = folders.Path("report.json");
    // The second run writes a report and stops after one second. It must have loaded all three
    // scenes and must not report "frames":0,.
    ASSERT_EQ(RunSaver("env SCENARA_SAVER_REPORT=" + report + " " + saver + " /s --seconds 1"), 0)
        << ReadText(folders.Path("saver.out"));
    const std::string run = ReadText(report);
    EXPECT_NE(run.find("\"scenes_loaded\":3"), std::string::npos) << run;
    EXPECT_EQ(run.find("\"frames\":0,"), std::string::npos) << run;
}

// Writing the saver must fail, the box must name the path and the reason, and the folder must be
// left as it was.
TEST_F(BuildPageTest, ReadOnlyFolderFailsWithPathAndReasonAndLeavesNoFile) {
    std::string folder = folders.Path("locked");
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0555);
    // Root writes anywhere; sysfs refuses new files even to root.
    if (::access(folder.c_str(), W_OK) == 0) folder = "/sys";
    const std::string saver = folder + "/Demo.scr";
    Prepare(saver);
    const std::string text = BuildAndWait();
    EXPECT_EQ(text.find("Done!"), std::string::npos) << text;
    EXPECT_NE(text.find(saver), std::string::npos) << text;
    EXPECT_NE(text.find("cannot create"), std::string::npos) << text;
    EXPECT_NE(Page().Outcome()->text().indexOf("Not built"), -1);
    EXPECT_FALSE(fs::exists(saver));
    // Only the test's own folder is checked for leftovers, not /sys.
    if (folder != "/sys") {
        EXPECT_TRUE(fs::is_empty(folder)) << "no partial or temporary file";
    }
    ::chmod(folders.Path("locked").c_str(), 0755);
}

// A music path pointing at a missing file makes the build ask first. Cancel writes nothing, and
// "Build Without Them" builds the rest.
TEST_F(BuildPageTest, MissingFilesAreListedAndMayBeLeftOut) {
    const std::string saver = folders.Path("Demo.scr");
    Prepare(saver);
    const std::string gone = folders.Path("nowhere/tune.mod");
    Type(Field("1115"), gone);
    std::string question;
    // The question box is known by its object name "missing"; BuildAndWait skips that name, so the
    // two handlers never take the same box.
    WhenModalIs([](QWidget* w) { return w->objectName() == "missing"; },
                [&question](QWidget* w) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    ASSERT_NE(box, nullptr);
                    question = box->text().toStdString();
                    for (QAbstractButton* b : box->buttons())
                        if (b->text() == "Cancel") b->click();
                });
    QTest::mouseClick(Find<QPushButton>(&Page(), "1179"), Qt::LeftButton);
    // The first build stops at the question, so no final box comes; the wait is only for the
    // question and for building to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question.empty() && !Page().Building(); }, 60000));
    EXPECT_NE(question.find(gone), std::string::npos) << question;
    EXPECT_FALSE(fs::exists(saver));

    // Now without them.
    question.clear();
    WhenModalIs([](QWidget* w) { return w->objectName() == "missing"; },
                [&question](QWidget* w) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    ASSERT_NE(box, nullptr);
                    question = box->text().toStdString();
                    for (QAbstractButton* b : box->buttons())
                        if (b->text() == "Build Without Them") b->click();
                });
    // BuildAndWait adds its own handler for the final box, while the handler above answers the
    // question.
    const std::string text = BuildAndWait();
    EXPECT_NE(text.find("Done!"), std::string::npos) << text;
    EXPECT_TRUE(IsThisScr(saver));
}

// Cancel is called right after Build() returns true, without a click. The page must end in its
// cancelled state with no saver on disk.
TEST_F(BuildPageTest, CancelledBuildWritesNothing) {
    const std::string saver = folders.Path("Demo.scr");
    Prepare(saver);
    ASSERT_TRUE(Page().Build());
    Page().Cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Page().Building(); }, 60000));
    // Lets queued events run before the outcome label is read.
    QTest::qWait(50);
    EXPECT_NE(Page().Outcome()->text().indexOf("Cancelled"), -1)
        << Page().Outcome()->text().toStdString();
    EXPECT_FALSE(fs::exists(saver));
}

}  // namespace
}  // namespace scenara::testing
