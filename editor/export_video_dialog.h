// File › "Export Video…": the size, frame rate, length, format and quality of a video of the
// project, and a progress bar with "Cancel".
//
// Exporting: the UI thread saves the project first when it has unsaved changes (saving may ask
// for file names); then a worker thread exports the files as saved, on a project and a headless
// device of its own (app/video_export.h), while the editor keeps drawing its own copy. Progress
// comes back to the UI thread as queued calls. "Cancel" stops the worker at the next frame; a
// cancelled or failed export leaves no output file.
#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "common/status.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace scenara {

class Document;

class ExportVideoDialog : public QDialog {
public:
    ExportVideoDialog(Document& doc, QWidget* parent);
    // Cancels a running export and waits for its worker.
    ~ExportVideoDialog() override;

    // Fills the fields from the document: its length, and an output beside the project.
    void Fill();
    // "Export": saves if needed, then exports on the worker thread. False when nothing started.
    bool Export();
    // "Cancel": stops a running export.
    void Cancel();
    bool Exporting() const { return m_worker.joinable(); }

    // Saves the project before an export (the editor makes its device current first).
    std::function<Status()> saveProject;
    // Where a file dialog asks for the output ("" when cancelled).
    std::function<std::string(const std::string& current)> askOutput;

    QProgressBar* Progress() const { return m_progress; }
    QLabel* Outcome() const { return m_outcome; }

private:
    struct ExportOutcome {
        Status status = Status::Ok();
        bool cancelled = false;
        std::string output;
        std::string warnings;
        int frames = 0;
    };
    void FormatChanged();
    void Browse();
    void OnProgress(int done, int total);
    void Finished(const ExportOutcome& outcome);
    void SetExporting(bool on);

    Document& m_doc;
    QLineEdit* m_output = nullptr;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
    QDoubleSpinBox* m_fps = nullptr;
    QDoubleSpinBox* m_seconds = nullptr;
    QComboBox* m_format = nullptr;
    QSpinBox* m_quality = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_outcome = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
};

}  // namespace scenara
