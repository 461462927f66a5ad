/*
 * Builds the editor's main window from the command table and keeps its command ticks and window
 * arrangement in step. Actions are built first because the menus and toolbar look them up in
 * m_actions by id, and the bars and popups must exist before RestoreArrangement moves and sizes
 * them. A triggered action calls RunCommand, which runs beforeCommand, the registered handler,
 * then UpdateCommandStates; ticks are also refreshed when a menu opens, a bar's visibility
 * changes, or a filtered toolbar, status bar or popup is shown or hidden. The arrangement goes to
 * an INI settings file under two profile names on close, or from the destructor when no close
 * saved it.
 */
#include "editor/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/about_box.h"
#include "editor/command_ids.h"
#include "editor/command_table.h"
#include "editor/icons.h"
#include "editor/view_pane.h"
#include "editor/viewport.h"

namespace scenara {
namespace {

// Profile names of the arrangement.
const char* const kBarStateName = "BarState";
const char* const kDefaultName = "default";

// An empty panel (a page or a window that a later part of the editor fills).
QWidget* Placeholder(const char* number, QWidget* parent) {
    // Parented to `parent`, so it lives until its owner goes or SetPanel deletes it in favour of a
    // real panel.
    auto* w = new QWidget(parent);
    w->setObjectName(number);
    return w;
}

// A tool window floats over its owner and is non-modal, so the main window keeps working while it
// is open; it stays hidden until shown.
QDialog* MakePopup(const char* number, const char* caption, QWidget* owner) {
    auto* d = new QDialog(owner, Qt::Tool);
    d->setObjectName(number);
    d->setWindowTitle(caption);
    d->setModal(false);
    return d;
}

}  // namespace

MainFrame::MainFrame(EditorEnv env, QWidget* parent) : QMainWindow(parent), m_env(std::move(env)) {
    setObjectName("128");
    setWindowTitle("scnr");
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
    m_pane = new ViewPane(this);
    setCentralWidget(m_pane);
    m_viewport = new Viewport({}, m_env.manualFrames, m_pane);
    m_pane->SetViewport(m_viewport);

    BuildActions();
    BuildMenus();
    BuildStatusBar();
    BuildToolBar();
    BuildBars();
    BuildPopups();
    RestoreArrangement();
    // Runs last so every tick matches the restored arrangement before the window is first shown.
    UpdateCommandStates();
}

MainFrame::~MainFrame() {
    // Destroying the window keeps the arrangement too (a close has saved it already).
    if (!m_arrangementSaved) SaveArrangement(kDefaultName);
    // From here UpdateCommandStates and eventFilter do nothing; the filters come off the popups so
    // Show and Hide events sent while Qt destroys the child windows after this body no longer
    // reach the frame.
    m_destroying = true;
    for (QDialog* d : {m_palette, m_materialEditor, m_textureView}) d->removeEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Commands

void MainFrame::BuildActions() {
    for (const CommandEntry& entry : CommandTable()) {
        // Entries with id 0 are menu separators and get no action.
        if (entry.id == 0) continue;
        auto* a = new QAction(this);
        a->setObjectName(QString::number(entry.id));
        a->setData(entry.id);
        if (entry.text) a->setText(QString::fromUtf8(entry.text));
        a->setCheckable(entry.checkable);
        if (entry.grayed) a->setEnabled(false);
        QList<QKeySequence> keys;
        // The key string lists shortcuts separated by ';', so "Ctrl+S;F2" gives two shortcuts and
        // an empty string none.
        for (const QString& k : QString::fromUtf8(entry.keys).split(';', Qt::SkipEmptyParts))
            keys << QKeySequence(k);
        a->setShortcuts(keys);
        // Keys reach the frame from every child; a focused text field still keeps the keys it
        // edits with (Ctrl+C, Ctrl+Z, Ctrl+V, typed capitals), as Qt's shortcut override lets it.
        a->setShortcutContext(Qt::WindowShortcut);
        const int id = entry.id;
        // id is captured by value, so each action runs its own command.
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
        // Adding the action to the frame makes its shortcut work even when it sits in no visible
        // menu or toolbar.
        addAction(a);
        m_actions[entry.id] = a;
    }
    // The frame handles only its window commands here; every other command gets its handler
    // through SetHandler, and until then its action only runs beforeCommand and refreshes ticks.
    SetHandler(cmd::kExit, [this] { close(); });
    SetHandler(cmd::kAbout, [this] {
        AboutBox box(this);
        box.exec();
    });
    SetHandler(cmd::kFullScreen, [this] { ToggleFullScreenView(); });
    SetHandler(cmd::kStatusBar, [this] { ToggleWindow(statusBar()); });
    SetHandler(cmd::kAnimToolBar, [this] { ToggleWindow(m_toolBar); });
    SetHandler(cmd::kPaletteWindow, [this] { ToggleWindow(m_palette); });
    SetHandler(cmd::kMaterialEditorWindow, [this] { ToggleWindow(m_materialEditor); });
    SetHandler(cmd::kPropertiesWindow, [this] { ToggleWindow(Bar(kPropertiesBar)); });
    SetHandler(cmd::kTransformWindow, [this] { ToggleWindow(Bar(kTransformBar)); });
    SetHandler(cmd::kSceneTreeWindow, [this] { ToggleWindow(Bar(kSceneTreeBar)); });
    // Each tick source reads live visibility, so a tick also follows a window closed by its own
    // title-bar button.
    SetTickSource(cmd::kStatusBar, [this] { return statusBar()->isVisible(); });
    SetTickSource(cmd::kAnimToolBar, [this] { return m_toolBar->isVisible(); });
    SetTickSource(cmd::kPaletteWindow, [this] { return m_palette->isVisible(); });
    SetTickSource(cmd::kMaterialEditorWindow, [this] { return m_materialEditor->isVisible(); });
    SetTickSource(cmd::kPropertiesWindow, [this] { return Bar(kPropertiesBar)->isVisible(); });
    SetTickSource(cmd::kTransformWindow, [this] { return Bar(kTransformBar)->isVisible(); });
    SetTickSource(cmd::kSceneTreeWindow, [this] { return Bar(kSceneTreeBar)->isVisible(); });
}

void MainFrame::BuildMenus() {
    std::map<QString, QMenu*> menus;
    // Top-level menus are created up front in MenuOrder's order, so the menu bar's order does not
    // depend on the table's.
    for (const char* name : MenuOrder()) menus[name] = menuBar()->addMenu(name);
    for (const CommandEntry& entry : CommandTable()) {
        if (!entry.menu) continue;
        QString path = QString::fromUtf8(entry.menu);
        // operator[] yields null for a path not seen yet, which is how a submenu path is detected;
        // "A/B" makes submenu "B" under "A" the first time and reuses the stored one after. Only
        // the first two parts are used, and "A" must come from MenuOrder.
        QMenu* menu = menus[path];
        if (!menu) {  // a submenu "Top/Sub"
            const QStringList parts = path.split('/');
            menu = menus[parts[0]]->addMenu(parts[1]);
            menus[path] = menu;
        }
        if (entry.id == 0)
            menu->addSeparator();
        else
            menu->addAction(m_actions[entry.id]);
    }
    for (auto& [name, menu] : menus) {
        menu->setObjectName("menu " + name);
        // Every menu, submenus included, refreshes ticks just before it opens.
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });
    }
}

QAction* MainFrame::Action(int id) const {
    // find instead of operator[], so an unknown id returns null without adding an entry.
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void MainFrame::SetHandler(int id, std::function<void()> handler) {
    // A later call for the same id replaces the earlier handler.
    m_handlers[id] = std::move(handler);
}

void MainFrame::SetTickSource(int id, std::function<bool()> ticked) {
    m_ticks[id] = std::move(ticked);
}

void MainFrame::RunCommand(int id) {
    // beforeCommand runs even for an id with no handler; ticks are refreshed after the handler
    // returns, so a command that shows or hides a window is reflected at once.
    if (beforeCommand) beforeCommand();
    auto it = m_handlers.find(id);
    if (it != m_handlers.end() && it->second) it->second();
    UpdateCommandStates();
}

void MainFrame::UpdateCommandStates() {
    if (m_destroying) return;
    for (auto& [id, tick] : m_ticks) {
        QAction* a = Action(id);
        // Only checkable actions are ticked; a tick source for a non-checkable action is never
        // called.
        if (a && a->isCheckable()) a->setChecked(tick());
    }
    UpdateRecordImage();
}

void MainFrame::UpdateRecordImage() {
    QAction* record = Action(cmd::kRecord);
    if (!record) return;
    // Record checked picks image 8 (on), unchecked image 6 (off).
    const int image = record->isChecked() ? kRecordOnImage : kRecordOffImage;
    // The "image" property holds the index drawn last (BuildToolBar sets it too), so the pixmap is
    // repainted only when the state flips or the icon is missing.
    if (record->property("image").toInt() != image || record->icon().isNull()) {
        record->setIcon(QIcon(ToolImagePixmap(image)));
        record->setProperty("image", image);
    }
}

// ---------------------------------------------------------------------------------------------
// Windows

void MainFrame::BuildToolBar() {
    m_toolBar = new QToolBar("Animation", this);
    m_toolBar->setObjectName("59392");
    m_toolBar->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    struct Button {
        int id;
        int image;
        const char* tip;
    };
    // Each button reuses the command's action, so toolbar, menu and shortcut share one enabled and
    // checked state.
    const Button buttons[] = {
        {cmd::kFirstKey, 0, "First Key"},
        {cmd::kPrevKey, 1, "Prev. Key"},
        {cmd::kPlayOnce, 2, "Play Once"},
        {cmd::kStopContinue, 3, "Stop\\Continue"},
        {cmd::kNextKey, 4, "Next Key"},
        {cmd::kLastKey, 5, "Last Key"},
        {cmd::kRecord, kRecordOffImage, "Record Animation"},
    };
    for (const Button& b : buttons) {
        QAction* a = m_actions[b.id];
        a->setIcon(QIcon(ToolImagePixmap(b.image)));
        a->setProperty("image", b.image);
        a->setToolTip(b.tip);
        m_toolBar->addAction(a);
    }
    // The filter lets the toolbar's Show and Hide events refresh the tick of cmd::kAnimToolBar.
    m_toolBar->installEventFilter(this);
}

void MainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("59393");
    m_caps = new QLabel("CAP", bar);
    m_num = new QLabel("NUM", bar);
    m_scroll = new QLabel("SCRL", bar);
    m_caps->setObjectName("indicator CAP");
    m_num->setObjectName("indicator NUM");
    m_scroll->setObjectName("indicator SCRL");
    for (QLabel* l : {m_caps, m_num, m_scroll}) {
        l->setEnabled(false);  // shown grayed while the lock is off
        bar->addPermanentWidget(l);
    }
    bar->showMessage("Ready");
    // Same for the status bar and the tick of cmd::kStatusBar.
    bar->installEventFilter(this);
}

QDockWidget* MainFrame::MakeBar(int id, const char* caption, QWidget* panel, int fixedHeight,
                                Qt::DockWidgetAreas areas, Qt::DockWidgetArea side) {
    auto* bar = new QDockWidget(caption, this);
    bar->setObjectName(QString::number(id));
    bar->setAllowedAreas(areas);
    bar->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                     QDockWidget::DockWidgetClosable);
    // The panel goes into a holder widget with a QVBoxLayout; SetPanel depends on that layout to
    // swap panels later.
    auto* holder = new QWidget(bar);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(2, 2, 2, 2);  // the panel sits 2 pixels inside the bar
    layout->addWidget(panel);
    bar->setWidget(holder);
    // Stored as a dynamic property and applied by ApplyFixedSizes, because the caption's height is
    // known only after the window is shown.
    if (fixedHeight > 0) bar->setProperty("fixedHeight", fixedHeight);
    addDockWidget(side, bar);
    m_bars[id] = bar;
    // A bar shown, hidden, closed or tabbed away refreshes the ticks.
    connect(bar, &QDockWidget::visibilityChanged, this, [this] { UpdateCommandStates(); });
    return bar;
}

void MainFrame::BuildBars() {
    auto* treePanel = Placeholder("133", this);
    auto* tree = new QTreeWidget(treePanel);
    tree->setObjectName("1000");
    tree->setHeaderHidden(true);
    // Zero margins let the tree fill its panel.
    auto* treeLayout = new QVBoxLayout(treePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->addWidget(tree);
    MakeBar(kSceneTreeBar, "Scene Objects Window", treePanel, 0, Qt::AllDockWidgetAreas,
            Qt::LeftDockWidgetArea);
    MakeBar(kPropertiesBar, "Properties Window", Placeholder("143", this), 150,
            Qt::AllDockWidgetAreas, Qt::LeftDockWidgetArea);
    MakeBar(kTransformBar, "T R A N S F O R M A T I O N S     [ x,y,z ]",
            Placeholder("14406", this), 0, Qt::AllDockWidgetAreas, Qt::TopDockWidgetArea);
    // The timeline may dock only at the top or bottom; 150 and 80 are the fixed heights of the
    // properties and timeline bars.
    MakeBar(kTimelineBar, "Timeline Window", Placeholder("167", this), 80,
            Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea, Qt::BottomDockWidgetArea);
}

void MainFrame::ApplyFixedSizes() {
    // The bars with a fixed height keep it (their caption included); the others share what
    // is left. Properties pages taller than the bar scroll inside it.
    if (!m_restoredState) resizeDocks({Bar(kSceneTreeBar)}, {240}, Qt::Horizontal);
    for (auto& [id, bar] : m_bars) {
        const int h = bar->property("fixedHeight").toInt();
        if (h <= 0 || !bar->widget()) continue;
        // caption is the bar's height minus its content's; e.g. a 170-pixel bar over a 150-pixel
        // holder has a 20-pixel caption, so fixedHeight 150 fixes the holder at 130, and max keeps
        // it at least 1.
        const int caption = bar->height() - bar->widget()->height();
        bar->widget()->setFixedHeight(std::max(1, h - caption));
    }
}

void MainFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Only the first show sizes the bars; later shows keep whatever sizes the user has set.
    if (m_shownOnce) return;
    m_shownOnce = true;
    // The dock layout exists only once the window is shown.
    QTimer::singleShot(0, this, [this] { ApplyFixedSizes(); });
}

void MainFrame::BuildPopups() {
    m_palette = MakePopup("151", kPaletteCaption, this);
    m_materialEditor = MakePopup("14403", kMaterialEditorCaption, this);
    m_textureView = MakePopup("141", kTextureViewCaption, this);
    m_palette->resize(260, 300);
    m_materialEditor->resize(300, 420);
    m_textureView->resize(280, 280);
    // The filter makes each popup's Show and Hide refresh its tick.
    for (QDialog* d : {m_palette, m_materialEditor, m_textureView}) d->installEventFilter(this);
}

void MainFrame::SetPanel(int id, QWidget* panel) {
    QDockWidget* bar = Bar(id);
    // For an unknown id nothing happens and the panel keeps its current parent.
    if (!bar) return;
    // The static_cast holds because MakeBar gave every holder a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(bar->widget()->layout());
    // Each old widget, such as a placeholder, is deleted with its layout item; the new panel is
    // then reparented to the holder, which owns it from then on.
    while (QLayoutItem* old = layout->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    panel->setParent(bar->widget());
    layout->addWidget(panel);
}

QDockWidget* MainFrame::Bar(int id) const {
    auto it = m_bars.find(id);
    return it == m_bars.end() ? nullptr : it->second;
}

void MainFrame::ToggleWindow(QWidget* w) {
    if (!w) return;
    w->setVisible(!w->isVisible());
}

bool MainFrame::eventFilter(QObject* watched, QEvent* e) {
    if (!m_destroying && (e->type() == QEvent::Show || e->type() == QEvent::Hide))
        UpdateCommandStates();
    // The event is not consumed; the base filter's result is returned so the watched window still
    // gets it.
    return QMainWindow::eventFilter(watched, e);
}

void MainFrame::keyReleaseEvent(QKeyEvent* e) {
    // Acting on release and skipping auto-repeat means holding Escape leaves full screen once;
    // outside full screen Escape goes to the base class.
    if (m_fullScreen && e->key() == Qt::Key_Escape && !e->isAutoRepeat()) {
        ToggleFullScreenView();
        return;
    }
    QMainWindow::keyReleaseEvent(e);
}

void MainFrame::ToggleFullScreenView() {
    if (!m_fullScreen) {
        // The dock and toolbar layout and the maximized flag are saved before anything is hidden,
        // so leaving full screen can put both back.
        m_stateBeforeFullScreen = saveState();
        m_wasMaximized = isMaximized();
        for (auto& [id, bar] : m_bars) bar->hide();
        m_toolBar->hide();
        menuBar()->hide();
        statusBar()->hide();
        m_pane->SetFillMode(true);
        // Set before showFullScreen, so anything reacting to the resulting events already sees
        // full-screen mode.
        m_fullScreen = true;
        showFullScreen();
    } else {
        m_fullScreen = false;
        menuBar()->show();
        statusBar()->show();
        m_pane->SetFillMode(false);
        // restoreState brings back the bars and toolbar as saved; the menu bar and status bar are
        // shown explicitly above because they are not part of that state.
        restoreState(m_stateBeforeFullScreen);
        if (m_wasMaximized)
            showMaximized();
        else
            showNormal();
    }
    UpdateCommandStates();
}

// ---------------------------------------------------------------------------------------------
// Arrangement

void MainFrame::SaveArrangement(const QString& name) {
    QSettings s(QString::fromStdString(m_env.settingsPath), QSettings::IniFormat);
    for (auto& [id, bar] : m_bars) {
        // Each bar gets its own group, e.g. "default-SCBar-12355" for the scene tree under the
        // default profile, and only the size for its current placement is written: floating,
        // docked top or bottom (Horz), or left or right (Vert).
        s.beginGroup(QString("%1-SCBar-%2").arg(name).arg(id));
        const QSize size = bar->size();
        const bool horizontal = dockWidgetArea(bar) == Qt::TopDockWidgetArea ||
                                dockWidgetArea(bar) == Qt::BottomDockWidgetArea;
        if (bar->isFloating()) {
            s.setValue("sizeFloatCX", size.width());
            s.setValue("sizeFloatCY", size.height());
        } else if (horizontal) {
            s.setValue("sizeHorzCX", size.width());
            s.setValue("sizeHorzCY", size.height());
        } else {
            s.setValue("sizeVertCX", size.width());
            s.setValue("sizeVertCY", size.height());
        }
        s.endGroup();
    }
    s.beginGroup(name);
    // Window state and geometry go under the profile's own group; RestoreArrangement reads them
    // only from the default profile.
    s.setValue("QtWindowState", saveState());
    s.setValue("QtWindowGeometry", saveGeometry());
    // Only the palette and the material editor are saved, keyed by caption plus X, Y or V (1
    // visible, 0 hidden); the texture view is not.
    for (QDialog* popup : {m_palette, m_materialEditor}) {
        const QString caption = popup->windowTitle();
        const QPoint at = popup->pos();
        s.setValue(caption + "X", at.x());
        s.setValue(caption + "Y", at.y());
        s.setValue(caption + "V", popup->isVisible() ? 1 : 0);
    }
    s.endGroup();
}

void MainFrame::RestoreArrangement() {
    QSettings s(QString::fromStdString(m_env.settingsPath), QSettings::IniFormat);
    // Bar sizes from "BarState", places from "default".
    for (auto& [id, bar] : m_bars) {
        s.beginGroup(QString("%1-SCBar-%2").arg(kBarStateName).arg(id));
        // Only the left or right docked width and the top or bottom docked height are read; a
        // missing or zero value leaves the bar's size alone.
        const int vw = s.value("sizeVertCX", 0).toInt();
        const int hh = s.value("sizeHorzCY", 0).toInt();
        s.endGroup();
        if (vw > 0) resizeDocks({bar}, {vw}, Qt::Horizontal);
        if (hh > 0) resizeDocks({bar}, {hh}, Qt::Vertical);
    }
    s.beginGroup(kDefaultName);
    const QByteArray geometry = s.value("QtWindowGeometry").toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    const QByteArray state = s.value("QtWindowState").toByteArray();
    // Records whether restoreState succeeded; ApplyFixedSizes skips the default scene tree width
    // when it did.
    if (!state.isEmpty()) m_restoredState = restoreState(state);
    // The popups keep their sizes; the visibility is recorded but not applied: the palette
    // starts hidden and the material editor shown.
    for (QDialog* popup : {m_palette, m_materialEditor}) {
        const QString caption = popup->windowTitle();
        // A missing key falls back to the popup's current position, so with no saved profile a
        // popup stays where it is.
        const QPoint at(s.value(caption + "X", popup->x()).toInt(),
                        s.value(caption + "Y", popup->y()).toInt());
        popup->move(at);
    }
    s.endGroup();
}

void MainFrame::closeEvent(QCloseEvent* e) {
    if (canClose && !canClose()) {
        // A refusal ignores the event, so the window stays open and nothing is saved.
        e->ignore();
        return;
    }
    // Full screen ends first so the saved state is the normal layout, not the hidden bars.
    if (m_fullScreen) ToggleFullScreenView();
    // The same arrangement goes under both profiles because RestoreArrangement reads bar sizes
    // from BarState and everything else from default.
    SaveArrangement(kBarStateName);
    SaveArrangement(kDefaultName);
    // Keeps the destructor from saving a second time.
    m_arrangementSaved = true;
    // Hidden only after saving, so the recorded visibility is the popups' state before the close.
    m_palette->hide();
    m_materialEditor->hide();
    m_textureView->hide();
    QMainWindow::closeEvent(e);
}

}  // namespace scenara
