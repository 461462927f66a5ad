// The editor: one object that holds everything the editing process shares (the document, the
// main window and its views, the viewport input, the file dialogs' last folder, the autosave)
// and binds the commands of the menus and keys to the document. Nothing else in the editor
// keeps process-wide state.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "common/status.h"
#include "editor/editor_env.h"
#include "scene/model_events.h"

class QLabel;
class QTreeWidgetItem;
class QWidget;

namespace scenara {

class Document;
class MainFrame;
class SceneTree;
class TransformBar;
class Timeline;
class PropertiesPanel;
class ViewportNavigator;
class MessageSink;
struct TreeEntry;
struct MaterialViews;

class Editor : public ModelObserver {
public:
    explicit Editor(EditorEnv env);
    ~Editor() override;

    Document& Doc() { return *m_doc; }
    MainFrame& Frame() { return *m_frame; }
    SceneTree& Tree() { return *m_tree; }
    TransformBar& Transforms() { return *m_transformBar; }
    PropertiesPanel& Panel() { return *m_panel; }
    ViewportNavigator& Navigator() { return *m_navigator; }
    // The timeline window; the material editor shows a pass's tracks with ShowPassTracks.
    Timeline& TimelineView() { return *m_timeline; }
    // The material editor, frame page, texture pages and texture view.
    MaterialViews& Looks() { return *m_looks; }

    // Shows the window (maximised unless told otherwise), the material editor beside it, and
    // offers to restore unsaved work an earlier run left behind.
    void Show(bool maximised = true);
    // Opens a ".P3" or ".X2" file as the document; a failure is shown and returned.
    Status OpenFile(const std::string& path);

    // One frame: the clock's progress goes to the document, then the viewport draws (tests
    // call this; the program's viewport draws continuously).
    void StepFrame();

    // Asks to save a modified document: true when the caller may go on (saved, or the user
    // chose not to), false when the user cancelled or saving failed.
    bool MaySaveChanges();
    // Writes the recovery copy of unsaved work now; false when there was nothing to write or
    // writing failed.
    bool Autosave();
    // Offers the recovery copy of an earlier run, if there is one.
    void OfferRecovery();
    // Where the recovery copy lives.
    std::string RecoveryManifest() const;

    void OnModelEvent(const ModelEvent& event) override;

    // The file dialogs: the chosen path, or "" when cancelled.
    std::string AskOpen(const char* title, const char* filter);
    std::string AskSave(const char* title, const char* filter);

private:
    void BuildViews();
    void BuildColourAndScenePages();
    void WireViewport();
    void WireCommands();
    void OnTreeSelect(const TreeEntry* entry, QTreeWidgetItem* item);
    // What the timeline shows for a tree item.
    void ShowOnTimeline(const TreeEntry* entry, QTreeWidgetItem* item);
    // A file dialog for opening (an existing file) or saving; "" when cancelled.
    std::string AskPath(const char* title, const char* filter, bool open);
    void ShowError(const Status& status);
    bool SaveDocument();
    void UpdateTitle();
    // The undo history's memory in the status bar and the Undo command's tooltip.
    void ShowUndoMemory();
    void AfterFrame();
    void DropRecovery();
    // Makes the viewport's GL context current (the document may make device objects).
    void DeviceCurrent();

    EditorEnv m_env;
    QWidget* m_ownerForMessages = nullptr;
    std::unique_ptr<MessageSink> m_messages;
    std::unique_ptr<Document> m_doc;
    std::unique_ptr<MainFrame> m_frame;
    SceneTree* m_tree = nullptr;
    TransformBar* m_transformBar = nullptr;
    PropertiesPanel* m_panel = nullptr;
    Timeline* m_timeline = nullptr;
    std::unique_ptr<ViewportNavigator> m_navigator;
    std::unique_ptr<MaterialViews> m_looks;
    QLabel* m_undoMemory = nullptr;
    std::size_t m_shownUndoMemory = 0;
    // The folder of the last file chosen in any file dialog.
    std::string m_lastFolder;
    double m_lastClock = -1;
    double m_lastAutosave = 0;
};

}  // namespace scenara
