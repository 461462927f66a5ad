/*
 * Collects the settings for a video export (output path, size, frame rate, length, container and
 * quality), saves the document as a project when needed, then runs ExportVideo on a worker thread.
 * The worker reports progress and its final outcome through queued calls, so OnProgress and
 * Finished run on the dialog's own thread and only they touch widgets from the export. m_stop is
 * the flag shared with the worker: Cancel, Close and the destructor set it and the exporter reads
 * it as its cancel request. SetExporting switches the controls between the idle and running
 * states, and Fill seeds the length and output path from the document while idle.
 */
#include "editor/export_video_dialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>
#include <vector>

#include "app/video_export.h"
#include "common/message.h"
#include "common/paths.h"
#include "document/document.h"
#include "persist/project.h"

namespace scenara {
namespace {

// The formats in the order the list shows them, with the extension each writes.
struct FormatChoice {
    const char* label;
    const char* extension;
};
// The combo box is filled in this order, so its current index picks the matching entry here in
// Fill, FormatChanged and Browse.
constexpr FormatChoice kFormats[] = {
    {"MP4 (H.264, AAC)", ".mp4"},
    {"WebM (VP9, Opus)", ".webm"},
    {"Matroska (H.264, AAC)", ".mkv"},
};

// Messages of the worker's export, kept for the UI thread.
class CollectingSink : public MessageSink {
public:
    // The sink lives on the worker's stack; its text is copied into the outcome after ExportVideo
    // returns.
    void Show(const std::string& text) override { texts += text + "\n"; }
    std::string texts;
};

}  // namespace

ExportVideoDialog::ExportVideoDialog(Document& doc, QWidget* parent) : QDialog(parent), m_doc(doc) {
    setObjectName("Export Video");
    setWindowTitle("Export Video");

    m_output = new QLineEdit(this);
    m_output->setObjectName("output");
    m_output->setMinimumWidth(360);
    auto* browse = new QPushButton("Browse…", this);
    browse->setObjectName("browse");
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(m_output, 1);
    outputRow->addWidget(browse);

    m_width = new QSpinBox(this);
    m_width->setObjectName("width");
    m_height = new QSpinBox(this);
    m_height->setObjectName("height");
    for (QSpinBox* edge : {m_width, m_height}) {
        // 4:2:0 video needs even sides.
        edge->setRange(16, 8192);
        edge->setSingleStep(2);
    }
    m_width->setValue(640);
    m_height->setValue(480);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_width);
    sizeRow->addWidget(new QLabel("×", this));
    sizeRow->addWidget(m_height);
    sizeRow->addStretch(1);

    m_fps = new QDoubleSpinBox(this);
    m_fps->setObjectName("fps");
    m_fps->setRange(1.0, 240.0);
    m_fps->setDecimals(3);
    m_fps->setValue(30.0);
    m_seconds = new QDoubleSpinBox(this);
    m_seconds->setObjectName("seconds");
    m_seconds->setRange(0.1, 86400.0);
    m_seconds->setDecimals(1);
    m_format = new QComboBox(this);
    m_format->setObjectName("format");
    for (const FormatChoice& f : kFormats) m_format->addItem(f.label);
    m_quality = new QSpinBox(this);
    m_quality->setObjectName("quality");
    m_quality->setRange(kMinVideoQuality, kMaxVideoQuality);
    m_quality->setValue(kDefaultVideoQuality);
    m_quality->setToolTip("0: smallest file, 100: best picture");

    auto* form = new QFormLayout;
    form->addRow("Output file:", outputRow);
    form->addRow("Size:", sizeRow);
    form->addRow("Frame rate:", m_fps);
    form->addRow("Seconds:", m_seconds);
    form->addRow("Format:", m_format);
    form->addRow("Quality:", m_quality);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progress");
    // A range of 0 to 1 at 0 shows an empty bar until the first progress report sets the real
    // total.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_outcome = new QLabel(this);
    m_outcome->setObjectName("outcome");
    m_outcome->setWordWrap(true);

    m_export = new QPushButton("Export", this);
    m_export->setObjectName("export");
    m_export->setDefault(true);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("cancel");
    auto* close = new QPushButton("Close", this);
    close->setObjectName("close");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    buttons->addWidget(m_cancel);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_outcome);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(m_format, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
    connect(m_export, &QPushButton::clicked, this, [this] { Export(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    // Close asks a running export to stop but does not wait; the worker ends on its own and
    // Finished still updates the hidden dialog.
    connect(close, &QPushButton::clicked, this, [this] {
        Cancel();
        hide();
    });
    // Starts idle: Export enabled, Cancel disabled, all settings editable.
    SetExporting(false);
}

ExportVideoDialog::~ExportVideoDialog() {
    // The worker captures this, so it is stopped and joined before the members it uses are
    // destroyed.
    m_stop = true;
    if (m_worker.joinable()) m_worker.join();
}

void ExportVideoDialog::Fill() {
    // Settings are disabled during an export and left as they are.
    if (Exporting()) return;
    const CProject& project = m_doc.Project();
    const float length = project.Length();
    // A project without a positive length gets 10 seconds.
    m_seconds->setValue(length > 0.0f ? length : 10.0);
    if (m_output->text().isEmpty()) {
        std::string base = m_doc.Path();
        // For example "/home/a/scene.p3" becomes "/home/a/scene.mp4" with the first format; an
        // unnamed document uses "Untitled" in the current folder.
        if (base.empty()) base = JoinPath(std::filesystem::current_path().string(), "Untitled");
        const std::string ext = ExtensionOf(base);
        base = base.substr(0, base.size() - ext.size());
        m_output->setText(
            QString::fromStdString(base + kFormats[m_format->currentIndex()].extension));
    }
    m_outcome->clear();
}

void ExportVideoDialog::FormatChanged() {
    // The output keeps its name and takes the format's extension.
    std::string path = m_output->text().toStdString();
    // An empty field stays empty instead of becoming a bare extension.
    if (path.empty()) return;
    const std::string ext = ExtensionOf(path);
    // The old extension is cut only when VideoContainerOf accepts the path; otherwise the new one
    // is appended after it, so "clip.mkv" becomes "clip.webm" but "clip.final" becomes
    // "clip.final.webm".
    if (VideoContainerOf(path)) path = path.substr(0, path.size() - ext.size());
    m_output->setText(QString::fromStdString(path + kFormats[m_format->currentIndex()].extension));
}

void ExportVideoDialog::Browse() {
    // askOutput is optional; it gets the current text and returns "" when cancelled.
    if (!askOutput) return;
    const std::string chosen = askOutput(m_output->text().toStdString());
    if (chosen.empty()) return;
    m_output->setText(QString::fromStdString(chosen));
    // The format follows a name chosen with a known extension.
    for (int i = 0; i < static_cast<int>(std::size(kFormats)); ++i) {
        // The comparison is on the lowered extension, so "Clip.MP4" selects the MP4 entry.
        if (ToLower(ExtensionOf(chosen)) == kFormats[i].extension) {
            // Blocking the signal keeps FormatChanged from rewriting the name the user just chose.
            const QSignalBlocker block(m_format);
            m_format->setCurrentIndex(i);
        }
    }
}

bool ExportVideoDialog::Export() {
    if (Exporting()) return false;
    m_doc.SealMerge();
    // The export takes the document's path as its input, so a modified, non-project or unnamed
    // document is saved first; saveProject, when set, replaces SaveAll.
    if (m_doc.Modified() || !m_doc.IsProject() || m_doc.Path().empty()) {
        m_outcome->setText("Saving");
        const Status saved = saveProject ? saveProject() : m_doc.SaveAll();
        if (!saved.ok()) {
            m_outcome->setText(QString::fromStdString("Not exported: " + saved.error().Describe()));
            return false;
        }
    }
    VideoExportRequest request;
    request.input = m_doc.Path();
    request.output = m_output->text().toStdString();
    request.width = m_width->value();
    request.height = m_height->value();
    request.fps = m_fps->value();
    request.seconds = static_cast<float>(m_seconds->value());
    request.quality = m_quality->value();
    // Settings are checked here, before any thread starts, so a bad output name or size is
    // reported at once.
    if (Status s = VideoEncoder::CheckSettings(
            request.output, {request.width, request.height, request.fps, request.quality});
        !s.ok()) {
        m_outcome->setText(QString::fromStdString("Not exported: " + s.error().Describe()));
        return false;
    }
    // Cleared so that a cancel left over from an earlier run does not stop this one.
    m_stop = false;
    SetExporting(true);
    m_outcome->setText("Exporting");
    // The request is copied into the worker; the sink, cancel flag and progress callback are
    // attached there.
    m_worker = std::thread([this, request]() mutable {
        CollectingSink sink;
        request.messages = &sink;
        request.cancel = &m_stop;
        request.onProgress = [this](int done, int total) {
            QMetaObject::invokeMethod(
                this, [this, done, total] { OnProgress(done, total); }, Qt::QueuedConnection);
        };
        ExportOutcome outcome;
        outcome.output = request.output;
        std::vector<Error> warnings;
        Result<VideoExportInfo> info = ExportVideo(request, &warnings);
        if (info.ok()) {
            outcome.frames = info->frames;
        } else {
            outcome.status = info.error();
            // A cancel is told apart from a failure by its reason, so Finished shows the cancel
            // message instead of an error.
            outcome.cancelled = info.error().reason == kVideoExportCancelled;
        }
        // Each warning takes its own line, followed by the messages the sink collected.
        for (const Error& w : warnings) outcome.warnings += w.Describe() + "\n";
        outcome.warnings += sink.texts;
        QMetaObject::invokeMethod(
            this, [this, outcome] { Finished(outcome); }, Qt::QueuedConnection);
    });
    return true;
}

void ExportVideoDialog::Cancel() {
    if (Exporting()) m_stop = true;
}

void ExportVideoDialog::OnProgress(int done, int total) {
    m_progress->setRange(0, total);
    m_progress->setValue(done);
}

void ExportVideoDialog::SetExporting(bool on) {
    m_export->setEnabled(!on);
    m_cancel->setEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{m_output, m_width, m_height, m_fps, m_seconds,
                                                      m_format, m_quality})
        w->setEnabled(!on);
    if (on) {
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
    }
}

void ExportVideoDialog::Finished(const ExportOutcome& outcome) {
    // The worker posts this call as its last step, so the join only waits for it to return;
    // without it the next Export would assign to a joinable std::thread and end the process.
    if (m_worker.joinable()) m_worker.join();
    SetExporting(false);
    if (outcome.cancelled) {
        m_progress->setValue(0);
        m_outcome->setText("Cancelled; nothing was written");
        return;
    }
    std::string text;
    if (outcome.status.ok()) {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(outcome.output, ec);
        // Integer division shows whole kilobytes, e.g. 1,500,000 bytes as 1464 KB; a size that
        // cannot be read shows 0.
        text = "Done: " + outcome.output + " (" + std::to_string(outcome.frames) + " frames, " +
               std::to_string(ec ? 0 : bytes / 1024) + " KB)";
    } else {
        text = "Not exported: " + outcome.status.error().Describe();
    }
    // Warnings follow on a new line whether the export succeeded or failed.
    if (!outcome.warnings.empty()) text += "\n" + outcome.warnings;
    m_outcome->setText(QString::fromStdString(text));
}

}  // namespace scenara
