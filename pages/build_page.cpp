/*
 * Lays out the screen-saver build page and ties its four text fields to the document's project
 * through merged edits. The fields are refilled from the project when the document opens, when it
 * changes, or when the page is shown. Build saves on the UI thread, then StartWorker reopens the
 * saved project in a PackagingProject on a worker thread and calls MakeScr. The worker sends
 * progress to OnStep and the outcome to Finished through queued calls. m_worker stays joinable
 * from StartWorker until Finished or the destructor joins it, which is what Building reports, so
 * only one build runs at a time.
 */
#include "pages/build_page.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <mutex>

#include "common/message.h"
#include "common/paths.h"
#include "document/document.h"
#include "persist/project.h"
#include "saver/packaging_project.h"
#include "saver/saver_file.h"

namespace scenara {
namespace {

// Per-field character cap: the line edits enforce it with setMaxLength, and Commit cuts the text
// to the same length again before storing it.
constexpr int kMaxFieldChars = 254;

// Merge keys of the page's edits, one per field.
enum BuildPageProperty : int {
    // Commit chooses one of these keys by comparing the field pointer; any field other than the
    // first three gets kPropOutput.
    kPropSaverName = kFirstPageProperty + 400,
    kPropMusic,
    kPropWeb,
    kPropOutput,
};

const char* const kMusicTitle = "Select Music File";
// The description as the user sees it, then the patterns the dialog matches.
const char* const kMusicFilter =
    " (*.MP3;*.Mod;*.Xm;*.S3m;*.Mid) (*.MP3 *.Mod *.S3m *.Xm *.Mid *.mp3 *.mod *.s3m *.xm *.mid)";
const char* const kOutputTitle = "Select output file";
const char* const kOutputFilter = "Executable files (*.EXE;*.SCR) (*.EXE *.SCR *.exe *.scr)";

// Keeps what the build wants the user to see, to be shown on the UI thread afterwards.
class CollectingSink : public MessageSink {
public:
    // Called from the worker thread while packaging runs, hence the lock; messages keep the order
    // in which they arrived.
    void Show(const std::string& text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(text);
    }
    // Moves the collected messages out under the lock; the worker calls it once, after MakeScr has
    // returned.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_messages);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

std::string SizeText(std::uintmax_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 1024 * 1024) return QString::number(bytes / 1024.0, 'f', 1).toStdString() + " KB";
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1).toStdString() + " MB";
}

}  // namespace

// Builds the page top to bottom: title, a grid with a label column and a stretching field column,
// Build and Cancel, the progress bar and the outcome label.
CBuildPage::CBuildPage(Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setObjectName("176");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* title = new QLabel("Screen Saver ", this);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    int row = 0;
    // Adds a labelled line edit on the next grid row and connects it. Every keystroke is committed
    // at once, and SealMerge on editingFinished closes that run of merged edits.
    auto field = [&](int id, const char* label) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setMaxLength(kMaxFieldChars);
        grid->addWidget(e, row++, 1);
        // textEdited fires only for user typing, not for setText, so Fill and the Browse methods
        // writing a field do not loop back into Commit here.
        connect(e, &QLineEdit::textEdited, this, [this, e] { Commit(e); });
        connect(e, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
        return e;
    };
    auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        return b;
    };
    m_name = field(1177, "Name");
    m_music = field(1115, "Music ");
    auto* musicButtons = new QHBoxLayout;
    QPushButton* browseMusic = button(1025, "Browse");
    QPushButton* play = button(1175, "Play");
    QPushButton* stop = button(1176, "Stop");
    for (QPushButton* b : {browseMusic, play, stop}) musicButtons->addWidget(b);
    grid->addLayout(musicButtons, row++, 1);
    m_web = field(1116, "Autor Info URL");
    m_output = field(1180, "Output File");
    QPushButton* browseOutput = button(1178, "Browse");
    grid->addWidget(browseOutput, row++, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);

    m_build = button(1179, "Build");
    // Stays disabled until SetBuilding(true) enables it for a running build.
    m_cancelButton = button(0, "Cancel");
    m_cancelButton->setObjectName("cancel");
    m_cancelButton->setEnabled(false);
    auto* buildRow = new QHBoxLayout;
    buildRow->addWidget(m_build);
    buildRow->addWidget(m_cancelButton);
    outer->addLayout(buildRow);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progress");
    // A range of 0..1 at value 0 shows an empty bar until the first OnStep supplies the real
    // total.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    outer->addWidget(m_progress);
    m_outcome = new QLabel(this);
    m_outcome->setObjectName("outcome");
    m_outcome->setWordWrap(true);
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(m_outcome);
    outer->addStretch(1);

    connect(browseMusic, &QPushButton::clicked, this, [this] { BrowseMusic(); });
    connect(browseOutput, &QPushButton::clicked, this, [this] { BrowseOutput(); });
    // Plays the music path stored in the project; typed text reaches it through Commit on each
    // keystroke.
    connect(play, &QPushButton::clicked, this, [this] {
        if (playMusic) playMusic(m_doc.Project().MusicPath());
    });
    connect(stop, &QPushButton::clicked, this, [this] {
        if (stopMusic) stopMusic();
    });
    connect(m_build, &QPushButton::clicked, this, [this] { Build(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { Cancel(); });

    // Default handler for Tell; it can be replaced after construction, and Tell does nothing when
    // it is empty.
    showMessage = [this](const std::string& text) {
        QMessageBox box(QMessageBox::NoIcon, "Message", QString::fromStdString(text),
                        QMessageBox::Ok, this);
        box.exec();
    };
    // Registers for model events, then fills every field, including the output path.
    m_doc.Events().AddObserver(this);
    Fill(true);
}

// Unregisters first so model events stop reaching the page. Setting m_cancel before the join lets
// MakeScr's cancelled callback end packaging early, instead of waiting for a full build.
CBuildPage::~CBuildPage() {
    m_doc.Events().RemoveObserver(this);
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
}

// Skips a field that has focus, so text being typed is not replaced. Also skips one that already
// shows the value, which leaves its cursor alone. With withOutput false, the output field keeps
// its current text.
void CBuildPage::Fill(bool withOutput) {
    const CProject& p = m_doc.Project();
    auto show = [](QLineEdit* f, const std::string& text) {
        const QString t = QString::fromStdString(text);
        if (!f->hasFocus() && f->text() != t) f->setText(t);
    };
    show(m_name, p.SaverName());
    show(m_music, p.MusicPath());
    show(m_web, p.WebAddress());
    if (withOutput) show(m_output, p.OutputPath());
}

void CBuildPage::Select() {
    Fill(false);
}

// Stores one field's text as a merging edit on the project item. The field pointer selects both
// the merge key and the setter.
void CBuildPage::Commit(QLineEdit* field) {
    const std::string text = field->text().left(kMaxFieldChars).toStdString();
    const int property = field == m_name    ? kPropSaverName
                         : field == m_music ? kPropMusic
                         : field == m_web   ? kPropWeb
                                            : kPropOutput;
    m_doc.Edit(
        ItemRef::Project(), property,
        [&](EditAccess& a) {
            CProject* p = a.Project();
            // If the edit provides no project, nothing is changed.
            if (!p) return;
            if (field == m_name)
                p->SetSaverName(text);
            else if (field == m_music)
                p->SetMusicPath(text);
            else if (field == m_web)
                p->SetWebAddress(text);
            else
                p->SetOutputPath(text);
        },
        EditMerge::kMerge, "Screen Saver");
}

// The dialog opens in the folder of the current music path. Only an existing regular file is
// taken, and it is committed as a step of its own.
void CBuildPage::BrowseMusic() {
    const std::string current = m_doc.Project().MusicPath();
    QFileDialog dialog(this, kMusicTitle, QString::fromStdString(DirectoryOf(current)),
                       kMusicFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    std::string chosen;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        chosen = dialog.selectedFiles().first().toStdString();
    // A file that does not exist is ignored; cancelling keeps the current path.
    if (chosen.empty() || !std::filesystem::is_regular_file(chosen)) return;
    // Field and project are set together; SealMerge after Commit keeps the picked path from
    // merging with later typing.
    m_music->setText(QString::fromStdString(chosen));
    Commit(m_music);
    m_doc.SealMerge();
}

// Save mode accepts a file name that does not exist yet, so unlike BrowseMusic there is no
// existence check.
void CBuildPage::BrowseOutput() {
    const std::string current = m_doc.Project().OutputPath();
    QFileDialog dialog(this, kOutputTitle, QString::fromStdString(DirectoryOf(current)),
                       kOutputFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString chosen = dialog.selectedFiles().first();
    if (chosen.isEmpty()) return;
    m_output->setText(chosen);
    Commit(m_output);
    m_doc.SealMerge();
}

// Returns false while m_worker is still joinable, which includes a worker that has ended but whose
// Finished call has not yet run. It also returns false when saving fails. SealMerge first closes
// any open typing step so it is saved.
bool CBuildPage::Build() {
    if (Building()) return false;
    m_doc.SealMerge();
    m_outcome->setText("Saving");
    // Saving may ask for file names and draws: it stays on this thread.
    if (Status s = m_doc.SaveAll(); !s.ok()) {
        // The failure is shown in both the outcome label and a message box, and no worker is
        // started.
        m_outcome->setText(QString::fromStdString("Not built: " + s.error().Describe()));
        Tell(FormatMessageText("Cannot build the screen saver: %s", s.error().Describe().c_str()));
        return false;
    }
    StartWorker(false);
    return true;
}

// The paths are copied into the thread by value, so the worker never reads the document or the
// fields. Only m_cancel and queued calls pass between the threads.
void CBuildPage::StartWorker(bool allowMissing) {
    const std::string projectPath = m_doc.Project().ProjectPath();
    const std::string output = m_doc.Project().OutputPath();
    const std::string program = programPath;
    // Cleared before every run, including the rerun from Finished, so an earlier Cancel does not
    // stop the new build.
    m_cancel = false;
    SetBuilding(true);
    m_outcome->setText("Building");
    m_worker = std::thread([this, projectPath, output, program, allowMissing] {
        Result result;
        result.output = output;
        CollectingSink sink;
        {
            // The files as saved, read by a project of its own: the document stays with the
            // UI thread.
            PackagingProject packaging(&sink);
            CProject& project = packaging.Project();
            result.status = project.OpenProject(projectPath);
            if (result.status.ok()) {
                MakeScrRequest request;
                request.programPath = program;
                request.outputPath = output;
                request.saveFirst = false;
                request.allowMissing = allowMissing;
                // MakeScr polls this from the worker; the atomic lets Cancel set it from the UI
                // thread.
                request.cancelled = [this] { return m_cancel.load(); };
                // Each step is posted to the UI thread, where OnStep runs in the order the steps
                // were posted.
                request.step = [this](std::size_t done, std::size_t total) {
                    QMetaObject::invokeMethod(
                        this, [this, done, total] { OnStep(done, total); }, Qt::QueuedConnection);
                };
                // MakeScr writes the names it cannot find here; Finished uses the list to ask the
                // user.
                request.missing = &result.missing;
                result.status = MakeScr(project, request, sink);
            }
        }
        // A cancel is recognised only by the error reason kBuildCancelled; other failures keep
        // cancelled false.
        result.cancelled = !result.status.ok() && result.status.error().reason == kBuildCancelled;
        result.messages = sink.Take();
        // The result is copied into the queued call. Nothing follows the post, so the join in
        // Finished waits only for this lambda to return.
        QMetaObject::invokeMethod(
            this, [this, result] { Finished(result); }, Qt::QueuedConnection);
    });
}

// The range is set on every step because only MakeScr knows the total; done 3 of total 12 shows a
// quarter.
void CBuildPage::OnStep(std::size_t done, std::size_t total) {
    m_progress->setRange(0, static_cast<int>(total));
    m_progress->setValue(static_cast<int>(done));
}

// Only raises the flag: the worker stops at its next poll, and Finished reports the cancel.
void CBuildPage::Cancel() {
    if (Building()) m_cancel = true;
}

// Build and Cancel are enabled in opposite states. Starting empties the bar; ending leaves it at
// the last step.
void CBuildPage::SetBuilding(bool on) {
    m_build->setEnabled(!on);
    m_cancelButton->setEnabled(on);
    if (on) {
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
    }
}

void CBuildPage::Tell(const std::string& text) {
    if (showMessage) showMessage(text);
}

// Runs on the UI thread. The join comes first because StartWorker assigns to m_worker, and
// std::thread requires that it no longer hold a joinable thread.
void CBuildPage::Finished(const Result& result) {
    if (m_worker.joinable()) m_worker.join();
    SetBuilding(false);
    if (result.cancelled) {
        m_progress->setValue(0);
        m_outcome->setText("Cancelled; nothing was written");
        return;
    }
    // Taken only when the build failed and names were missing; other failures fall through to the
    // general report.
    if (!result.status.ok() && !result.missing.empty()) {
        // Nothing was written: the user decides whether the saver goes without the files.
        std::string list;
        for (const std::string& name : result.missing) list += name + "\n";
        QMessageBox box(
            QMessageBox::Question, "Message",
            QString::fromStdString("These files the project names cannot be found:\n\n" + list +
                                   "\nBuild the screen saver without them?"),
            QMessageBox::NoButton, this);
        box.setObjectName("missing");
        QPushButton* without = box.addButton("Build Without Them", QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.exec();
        // Any other answer, including closing the box, leaves the saver unbuilt.
        if (box.clickedButton() == without) {
            StartWorker(true);
            return;
        }
        m_outcome->setText("Not built: files are missing");
        return;
    }
    // Sink messages are joined without separators, and on success the output line is appended with
    // CRLF.
    std::string text;
    for (const std::string& m : result.messages) text += m;
    if (result.status.ok()) {
        std::error_code ec;
        // The error_code overload keeps an unreadable size from throwing; the size then shows as
        // "?".
        const std::uintmax_t size = std::filesystem::file_size(result.output, ec);
        const std::string line =
            result.output + " (" + (ec ? std::string("?") : SizeText(size)) + ")";
        text += line + "\r\n";
        m_outcome->setText(QString::fromStdString("Done! " + line));
    } else {
        m_outcome->setText(
            QString::fromStdString("Not built: " + result.status.error().Describe()));
    }
    // The box appears after success and failure alike, even when the text is empty.
    Tell(text);
}

// Opening a document replaces the project, so all four fields are refilled. kPropSeveral is
// treated as possibly touching the project.
void CBuildPage::OnModelEvent(const ModelEvent& event) {
    switch (event.type) {
        case ModelEventType::kDocumentOpened:
            Fill(true);
            break;
        case ModelEventType::kPropertyChanged:
            // Undo and redo of a field's edit show again.
            if (event.item.kind == ItemKind::kProject || event.property == kPropSeveral) Fill(true);
            break;
        default:
            break;
    }
}

// Every showing refreshes the fields except the output path.
void CBuildPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    Select();
}

}  // namespace scenara
