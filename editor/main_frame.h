// The editor's main window: the view pane with the viewport, the animation toolbar, the status
// bar, the four docking bars (scene tree, properties, transformations, timeline) and the three
// floating tool windows (palette, material editor, texture view). It builds the menus and keys
// from the command table, keeps each command's tick in step with what it shows, and saves and
// restores its arrangement in the settings file.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>

#include "editor/editor_env.h"

class QAction;
class QDockWidget;
class QDialog;
class QLabel;
class QToolBar;

namespace scenara {

class ViewPane;
class Viewport;

// The docking bars' numbers.
inline constexpr int kSceneTreeBar = 12355;
inline constexpr int kPropertiesBar = 12356;
inline constexpr int kTransformBar = 12357;
inline constexpr int kTimelineBar = 12359;

// Captions; for the popups also the names their places are saved under.
inline constexpr const char* kPaletteCaption = "Palette   ";
inline constexpr const char* kMaterialEditorCaption = "M A T E R I A L    E D I T O R       ";
inline constexpr const char* kTextureViewCaption = "View Texture";

class MainFrame : public QMainWindow {
public:
    explicit MainFrame(EditorEnv env, QWidget* parent = nullptr);
    ~MainFrame() override;

    const EditorEnv& Env() const { return m_env; }
    QAction* Action(int id) const;
    Viewport* View() const { return m_viewport; }
    ViewPane* Pane() const { return m_pane; }
    QDockWidget* Bar(int id) const;
    // Puts `panel` into bar `id` in place of what it held (the frame owns it from then on).
    void SetPanel(int id, QWidget* panel);
    QDialog* Palette() const { return m_palette; }
    QDialog* MaterialEditor() const { return m_materialEditor; }
    QDialog* TextureView() const { return m_textureView; }
    QToolBar* AnimToolBar() const { return m_toolBar; }
    bool IsFullScreenView() const { return m_fullScreen; }

    // Runs command `id` as the menu or its key would.
    void RunCommand(int id);
    // Sets the handler of a command (the editor's glue fills these).
    void SetHandler(int id, std::function<void()> handler);
    // The tick and enabled state of a command, asked whenever ticks are refreshed.
    void SetTickSource(int id, std::function<bool()> ticked);
    // Re-reads every command's tick and enabled state.
    void UpdateCommandStates();

    // Saves the arrangement under profile name `name` (bar sizes, bar places, popup places).
    void SaveArrangement(const QString& name);
    // Puts everything back where the last close left it.
    void RestoreArrangement();

    void ToggleFullScreenView();
    // Called when the frame is asked to close: false keeps it open. Set by the editor's glue
    // (unsaved work).
    std::function<bool()> canClose;
    // Runs before every command (the editor makes its device's context current).
    std::function<void()> beforeCommand;

    // The status bar's indicator panes.
    QLabel* CapsPane() const { return m_caps; }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    // Releasing Escape ends the full-screen view.
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void BuildBars();
    void BuildPopups();
    QDockWidget* MakeBar(int id, const char* caption, QWidget* panel, int fixedHeight,
                         Qt::DockWidgetAreas areas, Qt::DockWidgetArea side);
    void ToggleWindow(QWidget* w);
    void ApplyFixedSizes();
    void UpdateRecordImage();

    EditorEnv m_env;
    std::map<int, QAction*> m_actions;
    std::map<int, std::function<void()>> m_handlers;
    std::map<int, std::function<bool()>> m_ticks;
    std::map<int, QDockWidget*> m_bars;
    ViewPane* m_pane = nullptr;
    Viewport* m_viewport = nullptr;
    QToolBar* m_toolBar = nullptr;
    QDialog* m_palette = nullptr;
    QDialog* m_materialEditor = nullptr;
    QDialog* m_textureView = nullptr;
    QLabel* m_caps = nullptr;
    QLabel* m_num = nullptr;
    QLabel* m_scroll = nullptr;
    bool m_fullScreen = false;
    bool m_wasMaximized = false;
    QByteArray m_stateBeforeFullScreen;
    bool m_arrangementSaved = false;
    bool m_destroying = false;
    bool m_shownOnce = false;
    bool m_restoredState = false;
};

}  // namespace scenara
