/*
 * Ties the editor together. The Editor owns the main frame, the message sink, the document and the
 * viewport navigator; it builds the docked panels and property pages, wires them to the document,
 * and binds each menu and key command it handles to a document operation. Drawing drives time:
 * each drawn frame calls AfterFrame, which advances the document by the seconds the clock has
 * moved and, while work is unsaved, autosaves it into a recovery folder that the next start offers
 * to reopen. As an observer of the document's events, it keeps the title, the Undo and Redo
 * actions and the undo-memory label current. Construction order matters: the frame exists before
 * the sink that points at it, and the document exists before the views and handlers that use it.
 */
#include "editor/editor.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTreeWidget>
#include <filesystem>
#include <map>

#include "common/message.h"
#include "common/paths.h"
#include "document/document.h"
#include "editor/caps_lock.h"
#include "editor/command_ids.h"
#include "editor/export_video_dialog.h"
#include "editor/main_frame.h"
#include "editor/material_editor.h"
#include "editor/material_views.h"
#include "editor/scene_tree.h"
#include "editor/timeline.h"
#include "editor/viewport.h"
#include "editor/viewport_navigator.h"
#include "music/music_player.h"
#include "objects/icons.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "objects/obj_kind.h"
#include "pages/build_page.h"
#include "pages/camera_page.h"
#include "pages/color_palette.h"
#include "pages/colour_swatch.h"
#include "pages/frame_page.h"
#include "pages/kind_pages.h"
#include "pages/light_page.h"
#include "pages/properties_panel.h"
#include "pages/scene_page.h"
#include "pages/texture_pages.h"
#include "pages/transform_bar.h"
#include "persist/project.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// Messages of the model go to a box titled "Message" owned by the main window.
class BoxMessageSink : public MessageSink {
public:
    // Keeps the address of the owner pointer, not the owner itself, so each box is parented to
    // whatever window that pointer names at the moment a message is shown.
    explicit BoxMessageSink(QWidget** owner) : m_owner(owner) {}
    void Show(const std::string& text) override {
        // The box is modal: Show returns only after the user closes it, so the model's work waits
        // on the message.
        QMessageBox box(QMessageBox::NoIcon, "Message", QString::fromStdString(text),
                        QMessageBox::Ok, *m_owner);
        box.exec();
    }

private:
    QWidget** m_owner;
};

// Filters for the file dialogs: the part before the parentheses is what the user sees, and the
// patterns inside select the files.
const char* const kSceneFilter = "X2-Files (*.X2)";
const char* const kProjectFilter = "P3-Files (*.P3)";
// Models: .X files first, then every format the importer reads as well (the dialog matches
// extensions without case).
const char* const kModelFilters =
    "X-Files (*.X);;Model Files (*.X *.gltf *.glb *.obj *.fbx *.dae *.3ds *.ply *.stl)";
const char* const kSkinnedModelFilters =
    "X -Files (*.X);;Model Files (*.X *.gltf *.glb *.obj *.fbx *.dae *.3ds *.ply *.stl)";

// Recovery manifest keys.
const char* const kRecoveryGroup = "recovery";

}  // namespace

Editor::Editor(EditorEnv env) : m_env(std::move(env)) {
    m_frame = std::make_unique<MainFrame>(m_env);
    // Message boxes are parented to the main frame; the sink reads this member through its address
    // each time it shows a message.
    m_ownerForMessages = m_frame.get();
    // The sink has to exist before the document, which receives it when it is made.
    m_messages = std::make_unique<BoxMessageSink>(&m_ownerForMessages);
    m_doc = std::make_unique<Document>(m_messages.get());
    m_doc->SetEditorMode(true);
    // All three bounding-box kinds start out shown; the ticks on the View menu read these same
    // bits.
    m_doc->Ctx().viewFlags = kViewObjects | kViewCamera | kViewLight;
    m_doc->NewProject();
    // The project asks the user for paths through the editor's dialogs, which start in the folder
    // last used.
    m_doc->Project().Services().askOpenPath = [this](const std::string& title,
                                                     const std::string& filter) {
        return AskOpen(title.c_str(), filter.c_str());
    };
    m_doc->Project().Services().askSavePath = [this](const std::string& title,
                                                     const std::string& filter) {
        return AskSave(title.c_str(), filter.c_str());
    };
    BuildViews();
    WireViewport();
    WireCommands();
    // The editor observes the document only once its views exist, because OnModelEvent updates the
    // transform bar and the frame's actions.
    m_doc->Events().AddObserver(this);
    // Commands may make or free device objects: the viewport's context must be current.
    m_frame->beforeCommand = [this] { DeviceCurrent(); };
    m_frame->canClose = [this] { return MaySaveChanges(); };
    // The undo-memory label in the status bar gets a minimum width taken from a wide sample text,
    // so it does not jump as the figure changes.
    m_undoMemory = new QLabel(m_frame->statusBar());
    m_undoMemory->setObjectName("undo memory");
    m_undoMemory->setMinimumWidth(
        m_undoMemory->fontMetrics().horizontalAdvance("Undo: 1023.9 bytes"));
    // Index 0 puts the label first among the status bar's permanent widgets.
    m_frame->statusBar()->insertPermanentWidget(0, m_undoMemory);
    UpdateTitle();
    // The label's text is still empty here, so ShowUndoMemory fills it rather than skipping it as
    // unchanged.
    ShowUndoMemory();
}

Editor::~Editor() {
    // An orderly end with nothing unsaved (or with the changes given up) needs no recovery.
    DropRecovery();
    // The editor stops observing before teardown, so no event reaches views that are being
    // destroyed.
    m_doc->Events().RemoveObserver(this);
    // The viewport's input is detached before the navigator that serves it is freed.
    m_frame->View()->SetInput(nullptr);
    m_frame->View()->ReleaseDevice();
    m_frame.reset();  // the views go before the document they watch
    m_navigator.reset();
    // The document is freed last, after the frame and navigator that refer to it.
    m_doc.reset();
}

// Each panel is created with the frame as its Qt parent, which owns and deletes it; the Editor
// keeps only plain pointers to them.
void Editor::BuildViews() {
    m_tree = new SceneTree(*m_doc, m_frame.get());
    m_frame->SetPanel(kSceneTreeBar, m_tree);
    m_panel = new PropertiesPanel(m_frame.get());
    m_frame->SetPanel(kPropertiesBar, m_panel);
    m_transformBar = new TransformBar(*m_doc, m_frame.get());
    m_frame->SetPanel(kTransformBar, m_transformBar);
    // Timeline: the keys, camera cuts and scene sequence.
    m_timeline = new Timeline(*m_doc, m_frame.get());
    m_frame->SetPanel(kTimelineBar, m_timeline);
    // Each tree selection goes through OnTreeSelect, which chooses both what the timeline shows
    // and which properties page appears.
    m_tree->onSelect = [this](const TreeEntry* entry, QTreeWidgetItem* item) {
        OnTreeSelect(entry, item);
    };
    m_tree->runCommand = [this](int id) { m_frame->RunCommand(id); };
    // Loading a scene from the tree makes device objects, so the viewport's context is made
    // current before the dialog opens.
    m_tree->askScenePath = [this] {
        DeviceCurrent();
        return AskOpen("Load Scene", kSceneFilter);
    };
    // Material editor, frame page, texture pages and texture view.
    m_looks = std::make_unique<MaterialViews>(BuildMaterialViews(*this));
    BuildColourAndScenePages();
}

// The palette, and the scene, camera, light and build pages in the properties panel.
void Editor::BuildColourAndScenePages() {
    auto* palette = new CColorPalette(m_frame->Palette());
    // When the palette ends a step, the document's merging of changes is sealed.
    palette->onStepEnd = [this] { m_doc->SealMerge(); };
    // The looks' swatches (material editor, frame page, texture page) open the palette.
    const ColourPicker pick = [palette](ColourSwatch* swatch, int channel, std::uint32_t colour,
                                        std::function<void(std::uint32_t)> apply) {
        // The palette is told which swatch it serves before it opens; the colour it picks goes to
        // that swatch's apply callback, and the channel argument passed back is ignored.
        palette->SetOwnerSwatch(swatch);
        palette->OpenForTarget(
            channel, [apply = std::move(apply)](int, D3DCOLOR c) { apply(c); }, colour);
    };
    m_looks->editor->Page()->pickColour = pick;
    m_looks->frame->pickColour = pick;
    // The texture page may be absent, so its picker is set only when the page exists.
    if (m_looks->texture) m_looks->texture->pickColour = pick;
    // The object kinds' pages: their swatches open the palette too.
    AddKindPages(*m_panel, *m_doc, [palette](const PaletteRequest& request) {
        palette->SetOwnerSwatch(request.swatch);
        palette->OpenForTarget(request.channel, request.setColor, request.colour);
    });
    auto* scenePage = new CScenePage(*m_doc, *palette, m_panel);
    auto* cameraPage = new CCameraPage(*m_doc, *m_panel, m_panel);
    auto* lightPage = new CLightPage(*m_doc, *palette, *m_panel, m_panel);
    auto* buildPage = new CBuildPage(*m_doc, m_panel);
    // Work on the scene and camera pages can touch the device, so the viewport's context is made
    // current first; the light and build pages get no such hook.
    scenePage->beforeDeviceWork = [this] { DeviceCurrent(); };
    cameraPage->beforeDeviceWork = [this] { DeviceCurrent(); };
    m_panel->SetPage(kScenePageKind, scenePage);
    m_panel->SetPage(kEntryCamera, cameraPage);
    m_panel->SetPage(kEntryLight, lightPage);
    m_panel->SetPage(kEntryProject, buildPage);
    // Both callbacks share one player through this holder. It is made on the first play only, so
    // stopping before any play does nothing.
    auto music = std::make_shared<std::unique_ptr<MusicPlayer>>();
    buildPage->playMusic = [this, music](const std::string& path) {
        if (!*music) *music = std::make_unique<MusicPlayer>(m_messages.get());
        (*music)->PlayMusic(path);
    };
    buildPage->stopMusic = [music] {
        if (*music) (*music)->StopMusic();
    };
    TexturePage* texturePage = m_looks->texture;
    // A context menu goes to the page that owns the entry's kind, with cameras and lights by slot
    // and textures by list index; other kinds get no menu.
    m_tree->itemMenu = [cameraPage, lightPage, texturePage](const TreeEntry& entry,
                                                            const QPoint& at) {
        if (entry.kind == kEntryCamera) cameraPage->ContextMenu(entry.item.slot, at);
        if (entry.kind == kEntryLight) lightPage->ContextMenu(entry.item.slot, at);
        if (entry.kind == kEntryTexture) texturePage->ContextMenu(entry.index, at);
    };
    m_tree->activate = [cameraPage, texturePage](const TreeEntry& entry) {
        if (entry.kind == kEntryCamera) cameraPage->Activate(entry.item.slot);
        if (entry.kind == kEntryTexture) texturePage->Activate(entry.index);
    };
}

void Editor::OnTreeSelect(const TreeEntry* entry, QTreeWidgetItem* item) {
    // A cleared selection changes nothing.
    if (!item) return;
    // The timeline follows every selection, even one that leaves the properties page as it is.
    ShowOnTimeline(entry, item);
    // The Scene group shows the scene-settings page and the Scenes group the project build page;
    // neither goes on to the transform bar.
    if (item == m_tree->Group("Scene")) {
        m_panel->ShowPage(m_panel->PageFor(kScenePageKind));
        return;
    }
    if (item == m_tree->Group("Scenes")) {
        m_panel->ShowPage(m_panel->PageFor(kEntryProject));
        return;
    }
    if (!entry) {
        // Group items other than the two above keep the shown page; scene items too.
        if (item->parent() == m_tree->Group("Scenes") || item == m_tree->Group("Cameras")) return;
        m_panel->ShowPage(nullptr);
        return;
    }
    int kind = entry->kind;
    // A frame entry at frame 0 of an object that has a kind shows that kind's page; the object's
    // other frames, or a root frame with no kind, show the frame page.
    if (kind == kEntryFrame) {
        // Object kinds have pages of their own; a frame's page otherwise.
        CScene* scene = m_doc->Scene(entry->item.scene);
        CObj* obj = scene ? scene->Object(entry->item.slot) : nullptr;
        if (obj && entry->item.frame == 0 && obj->Kind()) kind = obj->Kind()->GetKind();
    }
    QWidget* page = m_panel->PageFor(kind);
    // A kind page takes its object first; an object of another kind shows no page.
    if (!SelectKindPage(page, entry->item)) page = nullptr;
    m_panel->ShowPage(page);
    // The transform bar follows the entry itself, whatever its frame, even when no page is shown.
    m_transformBar->SetTarget(entry->item);
}

void Editor::WireViewport() {
    Viewport* view = m_frame->View();
    Viewport::Hooks hooks;
    // Once the viewport has a device, the document draws with it, gains a way to make its context
    // current, and loads its icons from the program folder.
    hooks.deviceReady = [this](gfx::Device& device) {
        m_doc->UseDevice(&device);
        m_doc->SetMakeDeviceCurrent([this] { DeviceCurrent(); });
        m_doc->Icons().LoadIcons(m_doc->Ctx(), &device, m_doc->Paths().programDir);
    };
    // Before the device goes away, the icons that live on it are invalidated, and only then does
    // the document stop using it.
    hooks.deviceClosing = [this] {
        m_doc->Icons().InvalidateIcons();
        m_doc->UseDevice(nullptr);
    };
    // Each drawn frame first advances time and runs autosave, then the document draws.
    hooks.drawFrame = [this](gfx::Device&) {
        AfterFrame();
        m_doc->DrawFrame();
    };
    view->SetHooks(std::move(hooks));
    // A caps-lock source supplied by the environment takes precedence; the X server query is the
    // default.
    if (!m_env.capsLock) m_env.capsLock = [] { return CapsLockOn(); };
    // The navigator's extra callback toggles the material editor through its command, which is
    // what the middle mouse button does in the viewport.
    m_navigator = std::make_unique<ViewportNavigator>(
        *m_doc, *view, m_env.capsLock, [this] { m_frame->RunCommand(cmd::kMaterialEditorWindow); });
    view->SetInput(m_navigator.get());
}

// Called once per drawn frame: the clock's progress drives the scene, the status bar shows
// the locks, and unsaved work is autosaved every few minutes.
void Editor::AfterFrame() {
    // Without a clock, every frame reads 0, so the scene advances by nothing.
    const double now = m_env.clock ? m_env.clock() : 0.0;
    // A negative m_lastClock means no frame has been seen yet, so the first frame only records the
    // time. Later frames advance by the difference: readings of 10.50 and then 10.53 advance the
    // scene by 0.03 seconds.
    if (m_lastClock >= 0) m_doc->Advance(static_cast<float>(now - m_lastClock));
    m_lastClock = now;
    // The caps pane is enabled while Caps Lock is on and grayed while it is off; it is checked
    // again on every frame.
    m_frame->CapsPane()->setEnabled(m_env.capsLock());
    // An autosave happens at most once per autosaveSeconds while work is unsaved. For example,
    // with 180 seconds and the last autosave at 100, the next one comes on the first modified
    // frame at or after 280.
    if (m_doc->Modified() && now - m_lastAutosave >= m_env.autosaveSeconds) {
        // The time is recorded before saving, so a failed autosave also waits a full period before
        // the next try.
        m_lastAutosave = now;
        Autosave();
    }
}

void Editor::StepFrame() {
    m_frame->View()->StepFrame();
}

void Editor::DeviceCurrent() {
    Viewport* view = m_frame->View();
    // This does nothing before the device exists or while the GL context is invalid, so callers
    // may run it at any time.
    if (view->Device() && view->isValid()) view->makeCurrent();
}

void Editor::Show(bool maximised) {
    if (maximised)
        m_frame->showMaximized();
    else
        m_frame->show();
    // The material editor window opens together with the main window.
    m_frame->MaterialEditor()->show();
    m_frame->UpdateCommandStates();
    // Recovery is offered only after the window is shown, so its question box has a visible
    // parent.
    OfferRecovery();
}

// ---------------------------------------------------------------------------------------------
// Dialogs

std::string Editor::AskOpen(const char* title, const char* filter) {
    return AskPath(title, filter, true);
}

std::string Editor::AskSave(const char* title, const char* filter) {
    return AskPath(title, filter, false);
}

std::string Editor::AskPath(const char* title, const char* filter, bool open) {
    // The dialog starts in the folder of the file last chosen or opened.
    QFileDialog dialog(m_frame.get(), title, QString::fromStdString(m_lastFolder), filter);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Opening accepts only an existing file; saving accepts any name.
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (m_env.plainDialogs) dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A path counts as chosen only when the dialog is accepted with at least one file selected.
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // The dialog's own drawing may have left another OpenGL context current: what the caller
    // loads next makes its device objects in the viewport's.
    DeviceCurrent();
    // Cancelling gives an empty path, which every caller here treats as nothing chosen.
    if (!chosen) return {};
    const std::string path = dialog.selectedFiles().first().toStdString();
    m_lastFolder = DirectoryOf(path);
    return path;
}

void Editor::ShowError(const Status& status) {
    // Success shows nothing; a failure shows its description in the message box.
    if (status.ok()) return;
    m_messages->Show(FormatMessageText("%s", status.error().Describe().c_str()));
}

Status Editor::OpenFile(const std::string& path) {
    // Opening a document loads device objects, so the viewport's context has to be current.
    DeviceCurrent();
    Status s = m_doc->Open(path);
    if (!s.ok()) {
        ShowError(s);
        return s;
    }
    // The folder is remembered only when the open succeeds.
    m_lastFolder = DirectoryOf(path);
    UpdateTitle();
    return s;
}

// ---------------------------------------------------------------------------------------------
// Commands

void Editor::WireCommands() {
    MainFrame& f = *m_frame;
    Document& d = *m_doc;
    using namespace cmd;
    // File
    f.SetHandler(kNewAll, [this] {
        if (MaySaveChanges()) m_doc->NewProject();
    });
    f.SetHandler(kOpenProject, [this] {
        if (!MaySaveChanges()) return;
        const std::string path = AskOpen("Load Project", kProjectFilter);
        if (!path.empty()) OpenFile(path);
    });
    // The current path is reused only for a project whose file still exists there; a scene
    // document, a new project or a moved file asks for a path instead.
    f.SetHandler(kSaveProject, [this] {
        std::string path = m_doc->IsProject() ? m_doc->Path() : std::string();
        if (path.empty() || !std::filesystem::exists(path))
            path = AskSave("Save Project", kProjectFilter);
        if (!path.empty()) ShowError(m_doc->SaveProject(path));
    });
    f.SetHandler(kSaveProjectAs, [this] {
        const std::string path = AskSave("Save Project", kProjectFilter);
        if (!path.empty()) ShowError(m_doc->SaveProject(path));
    });
    f.SetHandler(kSaveAll, [this] { ShowError(m_doc->SaveAll()); });
    f.SetHandler(kNewScene, [this] {
        if (!MaySaveChanges()) return;
        // A new scene replaces what the document shows, as a new scene file would.
        m_doc->NewProject();
        m_doc->Events().Post(ModelEventType::kMaterialsChanged, {});
    });
    f.SetHandler(kOpenScene, [this] {
        const std::string path = AskOpen("Load Scene", kSceneFilter);
        if (path.empty()) return;
        // A negative entry index from the document means no scene was opened.
        if (m_doc->OpenSceneIntoNewEntry(path) < 0)
            m_messages->Show(FormatMessageText("Scene not found"));
    });
    f.SetHandler(kSaveScene, [this] {
        const std::string path = AskSave("Save Scene", kSceneFilter);
        if (!path.empty()) ShowError(m_doc->SaveScene(m_doc->CurrentSceneIndex(), path));
    });
    f.SetHandler(kLoadObject, [this] {
        const std::string path = AskOpen("Load X-Files", kModelFilters);
        // The file must still exist when the dialog returns; otherwise nothing is loaded.
        if (!path.empty() && std::filesystem::exists(path)) m_doc->AddObject(path);
    });
    f.SetHandler(kLoadSkinnedMesh, [this] {
        const std::string path = AskOpen("Load Skinned Mesh", kSkinnedModelFilters);
        if (!path.empty() && std::filesystem::exists(path)) m_doc->AddSkinnedMesh(path);
    });
    f.SetHandler(kSceneAsObject, [this] { m_doc->CreateObjectOfKind(kKindSceneObject); });
    f.SetHandler(kImportScene, [this] {
        const std::string path = AskOpen("Load Old Scene", "QZS -Files (*.QZS)");
        if (!path.empty()) m_doc->ImportOldScene(path);
    });
    // Video export: one dialog, kept with the frame
    f.SetHandler(kExportVideo, [this] {
        // The dialog is looked up by its name among the frame's children; only when none is found
        // is a new one made and its callbacks set, and every call refills and raises it.
        auto* dialog = m_frame->findChild<ExportVideoDialog*>("Export Video");
        if (!dialog) {
            dialog = new ExportVideoDialog(*m_doc, m_frame.get());
            // Saving before an export runs with the viewport's context current.
            dialog->saveProject = [this] {
                DeviceCurrent();
                return m_doc->SaveAll();
            };
            dialog->askOutput = [this](const std::string&) {
                return AskSave("Export Video", "Videos (*.mp4 *.webm *.mkv)");
            };
        }
        dialog->Fill();
        dialog->show();
        dialog->raise();
    });
    // Edit
    f.SetHandler(kDelete, [this] { m_doc->DeleteSelected(); });
    f.SetHandler(kClone, [this] { m_doc->CloneSelected(); });
    f.SetHandler(kUndo, [this] { m_doc->Undo(); });
    f.SetHandler(kRedo, [this] { m_doc->Redo(); });
    // Animation
    f.SetHandler(kRecord, [this] { m_doc->Ctx().recording = !m_doc->Ctx().recording; });
    // The menu tick reads the same flag that the handler toggles, so the two stay in step.
    f.SetTickSource(kRecord, [&d] { return d.Ctx().recording; });
    // Wraps a player operation: it runs only when the project has an animation target, and a
    // time-changed event then tells the views.
    auto player = [this](auto op) {
        return [this, op] {
            if (AnimPlayer* p = m_doc->Project().AnimationTarget()) {
                op(*p);
                m_doc->Post(ModelEventType::kTimeChanged);
            }
        };
    };
    f.SetHandler(kFirstKey, player([](AnimPlayer& p) { p.FirstKey(); }));
    f.SetHandler(kPrevKey, player([](AnimPlayer& p) { p.PrevKey(); }));
    f.SetHandler(kNextKey, player([](AnimPlayer& p) { p.NextKey(); }));
    f.SetHandler(kLastKey, player([](AnimPlayer& p) { p.LastKey(); }));
    // The cmd:: prefix is spelled out because scenara has play-mode constants with the same names.
    f.SetHandler(cmd::kPlayOnce, player([](AnimPlayer& p) { p.Play(scenara::kPlayOnce); }));
    f.SetHandler(cmd::kPlayPingPong, player([](AnimPlayer& p) { p.Play(scenara::kPlayPingPong); }));
    f.SetHandler(cmd::kPlayLoop, player([](AnimPlayer& p) { p.Play(scenara::kPlayLoop); }));
    f.SetHandler(kStopContinue, player([](AnimPlayer& p) { p.Stop(); }));
    // Create
    f.SetHandler(kNewCamera, [this] { m_doc->AddCamera(); });
    f.SetHandler(cmd::kDirectionalLight, [this] { m_doc->AddLight(gfx::D3DLIGHT_DIRECTIONAL); });
    f.SetHandler(cmd::kPointLight, [this] { m_doc->AddLight(gfx::D3DLIGHT_POINT); });
    f.SetHandler(cmd::kSpotLight, [this] { m_doc->AddLight(gfx::D3DLIGHT_SPOT); });
    f.SetHandler(kParticleSystem, [this] { m_doc->CreateObjectOfKind(kKindParticleSystem); });
    f.SetHandler(kPlaneMirror, [this] { m_doc->CreateObjectOfKind(kKindPlaneMirror); });
    f.SetHandler(kText3D, [this] { m_doc->CreateObjectOfKind(kKindText3D); });
    f.SetHandler(kLensFlare, [this] { m_doc->CreateObjectOfKind(kKindLensFlare); });
    // View: the bounding-box flags
    const std::pair<int, std::uint32_t> flags[] = {
        {kBoxLight, kViewLight}, {kBoxCamera, kViewCamera}, {kBoxObjects, kViewObjects}};
    // Each bounding-box command flips its own bit, and its tick reads that bit; for example,
    // Camera turns the camera bit on or off without touching the light or object bits.
    for (auto [id, bit] : flags) {
        f.SetHandler(id, [this, bit] { m_doc->Ctx().viewFlags ^= bit; });
        // The tick captures the document by reference; the frame that holds it is destroyed before
        // the document.
        f.SetTickSource(id, [&d, bit] { return (d.Ctx().viewFlags & bit) != 0; });
    }
    // Keys
    f.SetHandler(kNextCamera, [this] {
        CScene* scene = m_doc->CurrentScene();
        if (!scene) return;
        // The next filled camera slot after the active one, wrapping round.
        for (int i = 1; i <= kMaxCameras; ++i) {
            const int slot = (scene->ActiveCamera() + i) % kMaxCameras;
            if (scene->Camera(slot)) {
                scene->SetActiveCamera(slot);
                // Changing the camera marks the document modified and tells the current scene's
                // views through a scene-settings property change.
                m_doc->MarkModified();
                m_doc->Post(ModelEventType::kPropertyChanged,
                            ItemRef::Scene(m_doc->CurrentSceneIndex()), kPropSceneSettings);
                break;
            }
        }
    });
    f.SetHandler(kToggleGrid, [this] { m_doc->SetGridShown(!m_doc->GridShown()); });
}

// ---------------------------------------------------------------------------------------------
// Unsaved work

bool Editor::SaveDocument() {
    // A project without a path is first saved as a project to a path the user chooses, and SaveAll
    // then writes everything.
    if (m_doc->IsProject()) {
        if (m_doc->Path().empty()) {
            const std::string path = AskSave("Save Project", kProjectFilter);
            if (path.empty()) return false;
            if (Status s = m_doc->SaveProject(path); !s.ok()) {
                ShowError(s);
                return false;
            }
        }
        Status s = m_doc->SaveAll();
        ShowError(s);
        // Success also requires the document to be unmodified afterwards, so a SaveAll that leaves
        // changes behind counts as not saved.
        return s.ok() && !m_doc->Modified();
    }
    std::string path = m_doc->Path();
    // A scene document without a path asks for one; cancelling counts as not saved.
    if (path.empty()) path = AskSave("Save Scene", kSceneFilter);
    if (path.empty()) return false;
    Status s = m_doc->SaveScene(m_doc->CurrentSceneIndex(), path);
    ShowError(s);
    return s.ok();
}

bool Editor::MaySaveChanges() {
    // Unmodified work needs no question.
    if (!m_doc->Modified()) return true;
    QMessageBox box(QMessageBox::Question, "Scenara",
                    "The open work has changes that are not saved. Save them first?",
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_frame.get());
    box.setObjectName("unsaved");
    box.setDefaultButton(QMessageBox::Save);
    // Save lets the caller go on only if saving succeeds, Discard lets it go on without saving,
    // and Cancel or closing the box stops it.
    switch (box.exec()) {
        case QMessageBox::Save:
            return SaveDocument();
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

void Editor::UpdateTitle() {
    const std::string name = m_doc->Path().empty() ? "Untitled" : FileNameOf(m_doc->Path());
    // The "[*]" placeholder shows Qt's modified marker only while setWindowModified is true.
    m_frame->setWindowTitle(QString::fromStdString(name) + "[*] - scnr");
    m_frame->setWindowModified(m_doc->Modified());
}

void Editor::OnModelEvent(const ModelEvent& event) {
    switch (event.type) {
        case ModelEventType::kDocumentSaved:
            // A save that leaves nothing modified makes the recovery copy obsolete.
            if (!m_doc->Modified()) DropRecovery();
            UpdateTitle();
            break;
        case ModelEventType::kModifiedChanged:
        case ModelEventType::kDocumentOpened:
            UpdateTitle();
            break;
        case ModelEventType::kSelectionChanged: {
            const ItemRef item = m_doc->ManipulatedItem();
            // A selected object puts its root frame on the transform bar; other items go on as
            // they are.
            m_transformBar->SetTarget(
                item.kind == ItemKind::kObject ? ItemRef::Frame(item.scene, item.slot, 0) : item);
            break;
        }
        default:
            break;
    }
    // Every event, of whatever type, refreshes the command states, the enabling of Undo and Redo,
    // and the memory label.
    m_frame->UpdateCommandStates();
    m_frame->Action(cmd::kUndo)->setEnabled(m_doc->Stack().CanUndo());
    m_frame->Action(cmd::kRedo)->setEnabled(m_doc->Stack().CanRedo());
    ShowUndoMemory();
}

// Below 1024 the size is shown in whole bytes, below 1024 × 1024 in kilobytes with one decimal,
// and above that in megabytes; for example, 1536 gives "1.5 KB" and 3145728 gives "3.0 MB".
static QString UndoMemoryText(std::size_t bytes) {
    if (bytes < 1024) return QString("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024) return QString("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
    return QString("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}

void Editor::ShowUndoMemory() {
    // Told after every event, frames included: only a change is shown.
    if (!m_undoMemory) return;
    const std::size_t bytes = m_doc->Stack().Memory();
    // Skips the update when the size is unchanged and the label already has text.
    if (bytes == m_shownUndoMemory && !m_undoMemory->text().isEmpty()) return;
    m_shownUndoMemory = bytes;
    const QString size = UndoMemoryText(bytes);
    m_undoMemory->setText("Undo: " + size);
    m_undoMemory->setToolTip("Memory the undo history holds");
    m_frame->Action(cmd::kUndo)->setToolTip("Undo (the undo history holds " + size + ")");
}

}  // namespace scenara

namespace scenara {

// ---------------------------------------------------------------------------------------------
// Recovery: while the document has unsaved changes, a copy of every scene is written into the
// recovery folder (never anywhere else), with a manifest naming the files they came from. The
// next start offers to open the copy; a save or a clean end removes it.

std::string Editor::RecoveryManifest() const {
    // The manifest sits in the recovery folder beside the scene copies.
    return m_env.recoveryDir + "/recovery.ini";
}

bool Editor::Autosave() {
    // There is nothing to keep when the work is unmodified or no recovery folder is configured.
    if (!m_doc->Modified() || m_env.recoveryDir.empty()) return false;
    std::error_code ec;
    // Errors go into ec and are not raised, so a folder that cannot be made shows up as failed
    // scene copies rather than an exception.
    std::filesystem::create_directories(m_env.recoveryDir, ec);
    // The folder is limited to its owner's access.
    std::filesystem::permissions(m_env.recoveryDir, std::filesystem::perms::owner_all, ec);
    QSettings manifest(QString::fromStdString(RecoveryManifest()), QSettings::IniFormat);
    // The manifest is cleared first, so entries for scenes that have since been removed do not
    // linger.
    manifest.clear();
    manifest.beginGroup(kRecoveryGroup);
    manifest.setValue("document", QString::fromStdString(m_doc->Path()));
    manifest.setValue("project", m_doc->IsProject());
    manifest.setValue("current", m_doc->CurrentSceneIndex());
    bool ok = true;
    int written = 0;
    // Each scene i is copied to scene-i.X2; for example, scene table entry 2 goes to scene-2.X2
    // and is recorded with its original path.
    for (int i = 0; i < kMaxScenes; ++i) {
        CScene* scene = m_doc->Scene(i);
        if (!scene) continue;
        const std::string file = m_env.recoveryDir + "/scene-" + std::to_string(i) + ".X2";
        // A copy: the scene's own path, the saved state and the document's path stay as they are.
        Status s = m_doc->SaveSceneCopy(i, file);
        // A failed copy is left out of the manifest and makes the autosave report failure, but the
        // other scenes are still written.
        if (!s.ok()) {
            ok = false;
            continue;
        }
        manifest.setValue(QString("scene%1/file").arg(i), QString::fromStdString(file));
        manifest.setValue(QString("scene%1/original").arg(i),
                          QString::fromStdString(scene->Path()));
        ++written;
    }
    manifest.endGroup();
    manifest.sync();
    if (ok && written > 0)
        m_frame->statusBar()->showMessage("Unsaved work kept for recovery", 3000);
    // True only when every existing scene was copied and at least one existed.
    return ok && written > 0;
}

void Editor::OfferRecovery() {
    // Without a manifest there is nothing to offer.
    if (!std::filesystem::exists(RecoveryManifest())) return;
    QSettings manifest(QString::fromStdString(RecoveryManifest()), QSettings::IniFormat);
    manifest.beginGroup(kRecoveryGroup);
    const QString document = manifest.value("document").toString();
    std::vector<std::pair<int, std::string>> files;
    std::map<int, std::string> originals;
    for (int i = 0; i < kMaxScenes; ++i) {
        const QString file = manifest.value(QString("scene%1/file").arg(i)).toString();
        // Only copies that still exist on disk are offered, while the original paths are read for
        // every index.
        if (!file.isEmpty() && QFileInfo::exists(file)) files.emplace_back(i, file.toStdString());
        originals[i] = manifest.value(QString("scene%1/original").arg(i)).toString().toStdString();
    }
    const int current = manifest.value("current", 0).toInt();
    manifest.endGroup();
    // A manifest whose copies have all gone is removed without asking.
    if (files.empty()) {
        std::filesystem::remove(RecoveryManifest());
        return;
    }
    QMessageBox box(QMessageBox::Question, "Scenara",
                    QString("Scenara ended before changes to %1 were saved. Open the recovered "
                            "copy?\n\nThe recovered scenes open as new, unsaved work; the "
                            "original files are not changed.")
                        .arg(document.isEmpty() ? "an untitled project" : document),
                    QMessageBox::Open | QMessageBox::Discard, m_frame.get());
    box.setObjectName("recovery");
    // Declining removes the whole recovery folder, copies and manifest alike.
    if (box.exec() != QMessageBox::Open) {
        std::error_code ec;
        std::filesystem::remove_all(m_env.recoveryDir, ec);
        return;
    }
    // Restoring scenes makes device objects.
    DeviceCurrent();
    // The current scene first, as the document's current scene; the others after it.
    std::stable_partition(files.begin(), files.end(),
                          [current](const auto& f) { return f.first == current; });
    // stable_partition leaves the other copies in scene-index order behind the current one.
    std::vector<Document::SceneCopy> copies;
    for (const auto& [index, file] : files) {
        // The meshes and textures a scene names are found beside its original.
        const std::string& original = originals[index];
        // A scene that had no file of its own falls back to the folder of the document's path.
        copies.push_back({file, !original.empty() ? DirectoryOf(original)
                                                  : DirectoryOf(document.toStdString())});
    }
    // Any restore error is shown; the recovery files stay until a save that leaves nothing
    // modified, or the editor's destruction, removes them.
    ShowError(m_doc->RestoreScenes(copies));
}

// Removes the manifest and every possible scene-i.X2 copy but leaves the folder itself; missing
// files are ignored through ec.
void Editor::DropRecovery() {
    std::error_code ec;
    std::filesystem::remove(RecoveryManifest(), ec);
    for (int i = 0; i < kMaxScenes; ++i)
        std::filesystem::remove(m_env.recoveryDir + "/scene-" + std::to_string(i) + ".X2", ec);
}

}  // namespace scenara

namespace scenara {

// ---------------------------------------------------------------------------------------------
// Timeline: the tree's selection decides what it shows.

void Editor::ShowOnTimeline(const TreeEntry* entry, QTreeWidgetItem* item) {
    // The Scenes group and each scene under it show the scene sequence; the Scene group shows the
    // scene tracks, Cameras the camera cuts, and a frame, object, light or camera its own tracks;
    // anything else calls ShowSceneTracks with false.
    if (item == m_tree->Group("Scenes") || item->parent() == m_tree->Group("Scenes")) {
        m_timeline->ShowSceneSequence();
    } else if (item == m_tree->Group("Scene")) {
        m_timeline->ShowSceneTracks(true);
    } else if (item == m_tree->Group("Cameras")) {
        m_timeline->ShowCameraCuts();
    } else if (entry &&
               (entry->item.kind == ItemKind::kFrame || entry->item.kind == ItemKind::kObject ||
                entry->item.kind == ItemKind::kLight || entry->item.kind == ItemKind::kCamera)) {
        m_timeline->ShowThingTracks(entry->item);
    } else {
        m_timeline->ShowSceneTracks(false);
    }
}

}  // namespace scenara
