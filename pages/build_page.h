// The screen-saver build page (template 176): the project's saver name, music file, author-info
// address and output file, and "Build".
//
// Building: the UI thread saves every scene and the project (which may ask for file names);
// then a worker thread packs the saver from the files on disk, as `scenara build` does, while
// the editor keeps drawing. A progress bar in the page follows the packed files, and "Cancel"
// stops the worker before anything is written. Files the project names that cannot be found
// are listed, and the user chooses whether to build without them. The outcome is shown in a
// box titled "Message": "Done!" with the output file and its size, or the path and the reason
// of the failure; a failed or cancelled build leaves no output file behind.
#pragma once

#include <QWidget>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/status.h"
#include "scene/model_events.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace scenara {

class Document;

class CBuildPage : public QWidget, public ModelObserver {
public:
    CBuildPage(Document& doc, QWidget* parent);
    // Cancels a running build and waits for its worker.
    ~CBuildPage() override;

    // Writes the project's name, music file and author address into the fields.
    void Select();
    // "Build": saves, then packs on the worker thread. False when nothing was started.
    bool Build();
    // "Cancel": stops a running build.
    void Cancel();
    bool Building() const { return m_worker.joinable(); }

    // The program the saver is a copy of.
    std::string programPath = "/proc/self/exe";
    // The music player's play and stop ("Play", "Stop"); empty: the buttons do nothing.
    std::function<void(const std::string& path)> playMusic;
    std::function<void()> stopMusic;
    // Shows a message box titled "Message" (tests may replace it).
    std::function<void(const std::string& text)> showMessage;

    QProgressBar* Progress() const { return m_progress; }
    QLabel* Outcome() const { return m_outcome; }

    void OnModelEvent(const ModelEvent& event) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    struct Result {
        Status status;
        std::vector<std::string> messages;
        std::vector<std::string> missing;
        std::string output;
        bool cancelled = false;
    };
    void Fill(bool withOutput);
    void Commit(QLineEdit* field);
    void BrowseMusic();
    void BrowseOutput();
    void StartWorker(bool allowMissing);
    void OnStep(std::size_t done, std::size_t total);
    void Finished(const Result& result);
    void SetBuilding(bool on);
    void Tell(const std::string& text);

    Document& m_doc;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_music = nullptr;
    QLineEdit* m_web = nullptr;
    QLineEdit* m_output = nullptr;
    QPushButton* m_build = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_outcome = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
};

}  // namespace scenara
