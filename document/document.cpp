/*
 * Holds the editor's model: the owned Parts (textures, icons, context and project), the undo
 * stack, the selection and an open gesture. Edits run through Edit, gestures and the add, delete
 * and scene calls. These apply the change first, then push a Command that undoes or redoes it,
 * either by restoring captured item state or by moving objects and scenes in and out of their
 * slots and table entries. Opening, seeking, playing and drawing go to the CProject when
 * m_isProject is set, and otherwise to the current scene. Every change is posted as a ModelEvent,
 * and ModifiedMaybeChanged posts only when the modified state flips.
 */
#include "document/document.h"

#include <cstdlib>

#include "common/block_container.h"
#include "common/file_io.h"
#include "common/message.h"
#include "common/paths.h"
#include "document/item_state.h"
#include "gfx/device.h"
#include "materials/material.h"
#include "objects/camera.h"
#include "objects/icons.h"
#include "objects/kinds/render_targets.h"
#include "objects/kinds/skinned_mesh.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "objects/obj_kind.h"
#include "persist/old_scene.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/render_pass.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {

// The extension is lowercased first, so "a.P3" and "a.p3" both match.
bool IsProjectFileName(const std::string& path) {
    return ToLower(ExtensionOf(path)) == ".p3";
}

// Declared in the order they are made; torn down in reverse: the project and the context (with
// the scene table) first.
struct Document::Parts {
    CTextureList textures;
    SceneAlphaStash stash;
    EditorIcons icons;
    // Takes the addresses of icons and textures, so it must stay declared after them.
    MeshIconDrawer iconDrawer{&icons, &textures};
    Context ctx;
    std::unique_ptr<CProject> project;
    std::function<void()> stopMusic;

    ~Parts() {
        // The context stops naming a current scene before anything is torn down. Then the project
        // goes, and last each scene is Destroy()ed and its table reference dropped.
        MakeSceneCurrent(ctx, nullptr);
        project.reset();
        for (auto& scene : ctx.scenes) {
            if (scene) scene->Destroy();
            scene.reset();
        }
    }
};

// --- edit access

CScene* EditAccess::Scene() {
    // An out-of-range scene index yields null, not a fault.
    if (m_item.scene < 0 || m_item.scene >= static_cast<int>(m_ctx.scenes.size())) return nullptr;
    return m_ctx.scenes[m_item.scene].get();
}
CObj* EditAccess::Object() {
    CScene* s = Scene();
    return s ? s->Object(m_item.slot) : nullptr;
}
CFrame* EditAccess::Frame() {
    CObj* obj = Object();
    if (!obj) return nullptr;
    // A CObj is its own top frame. A frame index below 0 falls back to frame 0.
    if (m_item.kind == ItemKind::kObject) return obj;
    return FrameByNumber(*obj, m_item.frame < 0 ? 0 : m_item.frame);
}
CCamera* EditAccess::Camera() {
    CScene* s = Scene();
    // Only a camera reference yields a camera, and likewise only a light reference yields a light
    // below.
    return s && m_item.kind == ItemKind::kCamera ? s->Camera(m_item.slot) : nullptr;
}
CLight* EditAccess::Light() {
    CScene* s = Scene();
    return s && m_item.kind == ItemKind::kLight ? s->Light(m_item.slot) : nullptr;
}
CTransform* EditAccess::Transform() {
    // Objects and frames expose their frame's transform, while cameras and lights are transforms
    // themselves.
    switch (m_item.kind) {
        case ItemKind::kObject:
        case ItemKind::kFrame:
            if (CFrame* f = Frame()) return &f->Transform();
            return nullptr;
        case ItemKind::kCamera:
            return Camera();
        case ItemKind::kLight:
            return Light();
        default:
            return nullptr;
    }
}
CProject* EditAccess::Project() {
    return m_ctx.project;
}
CMaterialManager* EditAccess::Materials() {
    CScene* s = Scene();
    // Only scenes whose material set is a SceneMaterialSet give a manager; any other gives null.
    auto* set = s ? dynamic_cast<SceneMaterialSet*>(s->Materials()) : nullptr;
    return set ? &set->Manager() : nullptr;
}

// --- commands

namespace {

std::size_t ImageMemory(const ItemImage& image) {
    std::size_t n = 0;
    // An estimate: each entry counts its buffer's capacity plus 48 bytes.
    for (const auto& [key, data] : image) n += data.capacity() + 48;
    return n;
}

// A value edit or a gesture: the item's state before and after, kept as the difference.
class StateCommand : public Command {
public:
    StateCommand(ItemRef item, int property, ItemImage before, ItemImage after)
        : m_item(item), m_property(property), m_before(std::move(before)) {
        // The delta is taken from the full before image and the after image. The after image
        // itself is kept only through KeepAfter.
        m_delta = ItemDelta::Between(item.kind, *m_before, after);
    }
    bool Empty() const { return m_delta.Empty(); }

    void Undo(Document& doc) override { Apply(doc, false); }
    void Redo(Document& doc) override { Apply(doc, true); }

    std::size_t Memory() const override {
        return sizeof(*this) + m_delta.Memory() + (m_before ? ImageMemory(*m_before) : 0) +
               Text().capacity();
    }
    bool MergeWith(Command& next) override {
        auto* n = dynamic_cast<StateCommand*>(&next);
        // Merging needs this command's before image, the next one's after image (neither may be
        // sealed), the same item and the same property.
        if (!n || !m_before || !n->m_after || !(n->m_item == m_item) || n->m_property != m_property)
            return false;
        // Measured from this command's first state to the next one's last, so a drag of many steps
        // becomes a single difference.
        m_delta = ItemDelta::Between(m_item.kind, *m_before, *n->m_after);
        return true;
    }
    // Once sealed, MergeWith refuses and Memory no longer counts the images.
    void Seal() override {
        m_before.reset();
        m_after.reset();
    }
    // Kept only while the command may still take part in a merge.
    void KeepAfter(ItemImage after) { m_after = std::move(after); }

private:
    void Apply(Document& doc, bool forward) {
        // Applies the delta to what the item is now, not to a stored image. If the item can no
        // longer be captured, nothing happens.
        std::optional<ItemImage> current = CaptureItem(doc.Ctx(), m_item);
        if (!current) return;
        const ItemImage target = m_delta.Apply(*current, forward);
        // Only the keys the delta covers are restored. A failure is shown as a message, and the
        // change event is posted either way.
        Status s = RestoreItem(doc.Ctx(), m_item, target, m_delta.Keys());
        if (!s.ok())
            doc.Ctx().messages->Show(FormatMessageText("%s", s.error().Describe().c_str()));
        doc.Post(ModelEventType::kPropertyChanged, m_item, m_property);
    }

    ItemRef m_item;
    int m_property;
    std::optional<ItemImage> m_before;
    std::optional<ItemImage> m_after;
    ItemDelta m_delta;
};

// An object, camera or light put into or taken out of its slot. The thing itself is kept while
// it is out, so undoing a delete gives back the same object with the same texture ids.
class SlotCommand : public Command {
public:
    // m_size is only the memory estimate: an object block's size for a delete, 0 for an add.
    SlotCommand(ItemRef item, bool added, std::size_t size)
        : m_item(item), m_added(added), m_size(size) {}
    // The thing a delete took out.
    void Hold(std::unique_ptr<CObj> o) { m_object = std::move(o); }
    void Hold(std::unique_ptr<CCamera> c) { m_camera = std::move(c); }
    void Hold(std::unique_ptr<CLight> l) { m_light = std::move(l); }

    // For an add, undo takes the thing out; for a delete the two directions are swapped.
    void Undo(Document& doc) override { m_added ? TakeOut(doc) : PutBack(doc); }
    void Redo(Document& doc) override { m_added ? PutBack(doc) : TakeOut(doc); }
    std::size_t Memory() const override { return sizeof(*this) + m_size; }

private:
    CScene* Scene(Document& doc) { return doc.Scene(m_item.scene); }
    void TakeOut(Document& doc) {
        CScene* scene = Scene(doc);
        if (!scene) return;
        const Selection& sel = doc.GetSelection();
        // The selection is cleared only when it points at this very slot and kind.
        if (sel.slot == m_item.slot &&
            ((m_item.kind == ItemKind::kObject && sel.what == Selection::What::kObject) ||
             (m_item.kind == ItemKind::kCamera && sel.what == Selection::What::kCamera) ||
             (m_item.kind == ItemKind::kLight && sel.what == Selection::What::kLight)))
            doc.Select(Selection::None());
        if (m_item.kind == ItemKind::kObject) m_object = scene->TakeObject(m_item.slot);
        if (m_item.kind == ItemKind::kCamera) m_camera = scene->TakeCamera(m_item.slot);
        if (m_item.kind == ItemKind::kLight) m_light = scene->TakeLight(m_item.slot);
        doc.Post(ModelEventType::kItemRemoved, m_item);
    }
    void PutBack(Document& doc) {
        CScene* scene = Scene(doc);
        if (!scene) return;
        if (m_object) {
            // A returning object rebuilds its device objects when the scene has a ready device.
            if (scene->DeviceReady()) m_object->RestoreDeviceObjects();
            // Ownership goes back to the scene and m_object is left empty.
            scene->SetObject(m_item.slot, std::move(m_object));
        }
        if (m_camera) scene->SetCamera(m_item.slot, std::move(m_camera));
        if (m_light) scene->SetLight(m_item.slot, std::move(m_light));
        doc.Post(ModelEventType::kItemAdded, m_item);
    }

    ItemRef m_item;
    bool m_added;
    std::size_t m_size;
    std::unique_ptr<CObj> m_object;
    std::unique_ptr<CCamera> m_camera;
    std::unique_ptr<CLight> m_light;
};

// A scene table entry filled (a scene opened into a new entry) or emptied.
class SceneEntryCommand : public Command {
public:
    // For an opened entry, `held` is null because the table already has the scene; TakeOut fills
    // m_scene.
    SceneEntryCommand(int index, bool added, int otherCurrent, std::shared_ptr<CScene> held)
        : m_index(index), m_added(added), m_other(otherCurrent), m_scene(std::move(held)) {}
    void Undo(Document& doc) override { m_added ? TakeOut(doc) : PutBack(doc); }
    void Redo(Document& doc) override { m_added ? PutBack(doc) : TakeOut(doc); }
    std::size_t Memory() const override { return sizeof(*this); }

private:
    void TakeOut(Document& doc) {
        Context& ctx = doc.Ctx();
        // Keeps a shared reference before the entry is reset, so the scene lives on in the
        // command.
        m_scene = ctx.scenes[m_index];
        if (!m_scene) return;
        m_wasCurrent = ctx.currentScene == m_scene.get();
        if (m_wasCurrent) {
            m_scene->ReleaseSceneDevice();
            doc.Select(Selection::None());
            int other = m_other;
            // When the remembered entry is unusable, the first other filled entry is used instead.
            if (other < 0 || other == m_index || !ctx.scenes[other]) {
                other = -1;
                for (int i = 0; i < kMaxScenes && other < 0; ++i)
                    if (i != m_index && ctx.scenes[i]) other = i;
            }
            if (other >= 0) doc.SetActiveScene(other);
        }
        ctx.scenes[m_index].reset();
        doc.Post(ModelEventType::kSceneTableChanged, ItemRef::Scene(m_index));
    }
    void PutBack(Document& doc) {
        if (!m_scene) return;
        doc.Ctx().scenes[m_index] = m_scene;
        // m_wasCurrent starts true and is set by TakeOut. An opened entry is made current again on
        // redo.
        if (m_wasCurrent || m_added) doc.SetActiveScene(m_index);
        // The table is the only holder again.
        m_scene.reset();
        doc.Post(ModelEventType::kSceneTableChanged, ItemRef::Scene(m_index));
    }

    int m_index;
    bool m_added;
    int m_other;
    bool m_wasCurrent = true;
    std::shared_ptr<CScene> m_scene;
};

// A table entry's scene replaced by another (a scene file opened into the entry, an import into
// the current scene). Redo puts the held scene into the entry and makes it current; undo puts
// the one before back and makes current what was current before.
class SceneSwapCommand : public Command {
public:
    // m_other always holds whichever of the two scenes is not in the entry; each Swap exchanges
    // them.
    SceneSwapCommand(int index, std::shared_ptr<CScene> other, int currentBefore)
        : m_index(index), m_other(std::move(other)), m_currentBefore(currentBefore) {}
    void Undo(Document& doc) override { Swap(doc, m_currentBefore); }
    void Redo(Document& doc) override { Swap(doc, m_index); }
    std::size_t Memory() const override { return sizeof(*this); }

private:
    void Swap(Document& doc, int current) {
        Context& ctx = doc.Ctx();
        doc.Select(Selection::None());
        std::shared_ptr<CScene> shown = ctx.scenes[m_index];
        // The outgoing scene drops its device resources before it leaves the entry.
        if (shown) shown->ReleaseSceneDevice();
        ctx.scenes[m_index] = m_other;
        m_other = std::move(shown);
        // The active scene changes only when the target entry is filled, so a negative
        // currentBefore leaves it as it is.
        if (current >= 0 && ctx.scenes[current]) doc.Project().SetActiveScene(current);
        doc.Post(ModelEventType::kSceneTableChanged, ItemRef::Scene(m_index));
    }

    int m_index;
    std::shared_ptr<CScene> m_other;
    int m_currentBefore;
};

// Steps that belong together (deleting a scene also drops its sequence keys).
class CompositeCommand : public Command {
public:
    void Add(std::unique_ptr<Command> c) { m_parts.push_back(std::move(c)); }
    void Undo(Document& doc) override {
        // Parts are undone in reverse order, so a later step is undone before the earlier step it
        // followed.
        for (auto it = m_parts.rbegin(); it != m_parts.rend(); ++it) (*it)->Undo(doc);
    }
    void Redo(Document& doc) override {
        for (auto& c : m_parts) c->Redo(doc);
    }
    std::size_t Memory() const override {
        std::size_t n = sizeof(*this);
        for (const auto& c : m_parts) n += c->Memory();
        return n;
    }

private:
    std::vector<std::unique_ptr<Command>> m_parts;
};

std::size_t MergeIdFor(const ItemRef& item, int property) {
    // Distinct for every item and property; never 0.
    std::size_t h = static_cast<std::size_t>(item.kind) + 1;
    for (int v : {item.scene, item.slot, item.frame, property})
        h = h * 1000003u ^ static_cast<std::size_t>(static_cast<unsigned>(v) + 7u);
    return h == 0 ? 1 : h;
}

// Turns the recording flag off for a scope.
struct NotRecording {
    Context& ctx;
    bool was;
    // The destructor restores the earlier value, so nested scopes leave the outer setting in
    // place.
    explicit NotRecording(Context& c) : ctx(c), was(c.recording) { ctx.recording = false; }
    ~NotRecording() { ctx.recording = was; }
};

}  // namespace

// --- the document

Document::Document(MessageSink* messages, SceneFiles sceneFiles) : m(std::make_unique<Parts>()) {
    // Without a sink, the context keeps the one it already has.
    if (messages) m->ctx.messages = messages;
    m->ctx.textures = &m->textures;
    m->ctx.icons = &m->icons;
    // Scene and camera targets and cube textures are drawn at the start of each frame.
    UseRenderTargets(m->ctx);

    ProjectServices services;
    services.makeScene = [this] { return MakeScene(); };
    // kNamesOnly gives each scene its path but reads no file content.
    if (sceneFiles == SceneFiles::kNamesOnly) {
        services.loadScene = [](CScene& scene, const std::string& path) {
            scene.SetPath(path);
            return Status::Ok();
        };
    } else {
        services.loadScene = [this](CScene& scene, const std::string& path) {
            return LoadScene(scene, path);
        };
    }
    services.saveScene = [this](CScene& scene, const std::string& path) {
        MakeDeviceCurrent();
        // The environment is built by a lambda called on the spot, so the scene's current material
        // manager is used.
        return SaveSceneFile(m->ctx, scene, path, [&] {
            SceneFileEnv env;
            if (auto* set = dynamic_cast<SceneMaterialSet*>(scene.Materials()))
                env.materials = &set->Manager();
            env.paths = &Paths();
            return env;
        }());
    };
    services.clearTextures = [this] { m->textures.Clear(); };
    services.stopMusic = [this] {
        if (m->stopMusic) m->stopMusic();
    };
    m->project = std::make_unique<CProject>(m->ctx, std::move(services));
    // ctx.project points at the object this Parts owns.
    m->ctx.project = m->project.get();

    SearchPaths& paths = m->project->Search();
    paths.programDir = ProgramDirectory();
    paths.lastSceneDir = paths.programDir;
    // The media folder is taken from SCENARA_MEDIA_PATH only when that variable is set.
    if (const char* media = std::getenv("SCENARA_MEDIA_PATH")) paths.mediaDir = media;
    // The texture list keeps a pointer to the project's paths, so later changes to them take
    // effect.
    m->textures.SetSearchPaths(&paths);
}

Document::~Document() = default;

Context& Document::Ctx() {
    return m->ctx;
}
const Context& Document::Ctx() const {
    return m->ctx;
}
CProject& Document::Project() {
    return *m->project;
}
CTextureList& Document::Textures() {
    return m->textures;
}
EditorIcons& Document::Icons() {
    return m->icons;
}
SearchPaths& Document::Paths() {
    return m->project->Search();
}
ModelEvents& Document::Events() {
    return m->ctx.events;
}
CScene* Document::CurrentScene() const {
    return m->ctx.currentScene;
}
int Document::CurrentSceneIndex() const {
    return SceneIndexOf(m->ctx, m->ctx.currentScene);
}
CScene* Document::Scene(int index) const {
    if (index < 0 || index >= kMaxScenes) return nullptr;
    return m->ctx.scenes[index].get();
}

void Document::UseDevice(gfx::Device* device) {
    // The same device again does nothing. Otherwise the scenes release their device resources, and
    // textures are cleared only when the device goes away entirely.
    if (device == m_device) return;
    if (m_device) {
        ReleaseSceneDevices(m->ctx);
        // Textures live on the device they were made on.
        if (!device) m->textures.Clear();
    }
    m_device = device;
    m->textures.UseDevice(device);
    // Every filled scene is switched to the new device, including null.
    for (const auto& scene : m->ctx.scenes)
        if (scene) scene->SetDevice(device);
}

void Document::UseMusic(std::shared_ptr<MusicPlayer> music, std::function<void()> stop) {
    m->ctx.music = std::move(music);
    m->stopMusic = std::move(stop);
}

void Document::SetEditorMode(bool on) {
    m->ctx.editorMode = on;
}

std::shared_ptr<CScene> Document::MakeScene() {
    auto scene = std::make_shared<CScene>(m->ctx);
    WireScene(m->ctx, *scene, &m->stash, m_device, &m->iconDrawer);
    scene->Services().selectionBox = [this](CScene& s) {
        // Only the current scene draws a selection box.
        return &s == m->ctx.currentScene ? SelectionBox(s, m_selection, m_subMeshMode) : nullptr;
    };
    return scene;
}

Status Document::LoadScene(CScene& scene, const std::string& path) {
    SceneFileEnv env;
    if (auto* set = dynamic_cast<SceneMaterialSet*>(scene.Materials()))
        env.materials = &set->Manager();
    env.paths = &Paths();
    std::vector<Error> problems;
    env.problems = &problems;
    Status loaded = LoadSceneFile(m->ctx, scene, path, env);
    // A partial load keeps what was read; each damaged part is told (to the caller that asked
    // for the list, else as a message).
    if (m_warnings)
        m_warnings->insert(m_warnings->end(), problems.begin(), problems.end());
    else
        for (const Error& e : problems) m->ctx.messages->Show(e.Describe());
    // A failure with listed problems still returns Ok. Example: a load that fails with two
    // problems returns Ok and reports both. Only a failure with no listed problems is passed on.
    if (!loaded.ok() && problems.empty()) return loaded;
    return Status::Ok();
}

void Document::AfterReplace() {
    // A replaced document starts with an empty history, no pending gesture and nothing selected.
    m_stack.Clear();
    m_navigated = false;
    m_selection = Selection::None();
    m_gesture.reset();
    Post(ModelEventType::kDocumentOpened);
    ModifiedMaybeChanged();
}

Status Document::Open(const std::string& path, const SearchPaths& folders,
                      std::vector<Error>* warnings) {
    SearchPaths& paths = Paths();
    // Only non-empty folders override the current ones.
    auto take = [](std::string& into, const std::string& from) {
        if (!from.empty()) into = from;
    };
    take(paths.saverTempDir, folders.saverTempDir);
    take(paths.lastSceneDir, folders.lastSceneDir);
    take(paths.projectDir, folders.projectDir);
    take(paths.currentSceneDir, folders.currentSceneDir);
    take(paths.programDir, folders.programDir);
    take(paths.mediaDir, folders.mediaDir);

    m_warnings = warnings;
    struct WarningsOff {
        std::vector<Error>*& w;
        // Clears m_warnings on every return path, so later loads report through messages again.
        ~WarningsOff() { w = nullptr; }
    } off{m_warnings};
    NotRecording notRecording(m->ctx);

    const std::string ext = ToLower(ExtensionOf(path));
    if (ext == ".p3") {
        if (Status s = m->project->OpenProject(path); !s.ok()) return s;
        m_isProject = true;
    } else if (ext == ".x2") {
        if (!FileExists(path)) return Error{path, "file not found"};
        // Checked before anything changes: a file that is no scene file is refused here.
        BlockContainer probe;
        // The file is probed before anything changes. It needs a scene record block of at least
        // kSceneRecordSize bytes.
        if (Status s = probe.ReadPackedFile(path); !s.ok()) return s;
        const Bytes* record = probe.GetBlock(kSceneRecordKey);
        if (!record || record->size() < kSceneRecordSize)
            return Error{path, "not a scene file (no scene record)"};

        m->project->NewProject();
        // The one scene lives in entry 0.
        CScene* current = m->ctx.currentScene;
        // Moves the current scene into entry 0 when NewProject left it elsewhere. The scene object
        // itself stays the same, so `current` remains valid.
        for (int i = 1; i < kMaxScenes; ++i) {
            if (m->ctx.scenes[i].get() == current) {
                m->ctx.scenes[0] = std::move(m->ctx.scenes[i]);
                break;
            }
        }
        paths.currentSceneDir = DirectoryOf(path);
        if (Status s = LoadScene(*current, path); !s.ok()) return s;
        m_isProject = false;
    } else {
        return Error{path, "only scene files (.X2) and project files (.P3) can be opened"};
    }
    m_path = path;
    // Seeking to 0 while in the new mode also resets every clock.
    Seek(0.0f);
    AfterReplace();
    return Status::Ok();
}

void Document::NewProject() {
    m->project->NewProject();
    m_isProject = true;
    m_path.clear();
    AfterReplace();
}

Status Document::SaveScene(int index, const std::string& path) {
    CScene* scene = Scene(index);
    if (!scene) return Error{path, "no scene in that entry"};
    SceneFileEnv env;
    if (auto* set = dynamic_cast<SceneMaterialSet*>(scene->Materials()))
        env.materials = &set->Manager();
    env.paths = &Paths();
    MakeDeviceCurrent();
    Status s = SaveSceneFile(m->ctx, *scene, path, env);
    // Only a lone-scene document takes its path and clean point from a scene save. Inside a
    // project, saving one scene leaves both alone.
    if (s.ok() && !m_isProject) {
        m_path = path;
        m_stack.SetClean();
        m_navigated = false;
        Post(ModelEventType::kDocumentSaved);
        ModifiedMaybeChanged();
    }
    return s;
}

Status Document::SaveSceneCopy(int index, const std::string& path) {
    CScene* scene = Scene(index);
    if (!scene) return Error{path, "no scene in that entry"};
    SceneFileEnv env;
    if (auto* set = dynamic_cast<SceneMaterialSet*>(scene->Materials()))
        env.materials = &set->Manager();
    // A copy of the paths, so the save cannot change the document's own.
    SearchPaths paths = Paths();
    env.paths = &paths;
    const std::string keepPath = scene->Path();
    const std::string keepName = scene->Name();
    // Without the device the writer keeps the texture marks of the last drawn frame instead of
    // drawing the scene again (a copy may be written in the middle of a frame).
    gfx::Device* device = scene->Device();
    scene->SetDevice(nullptr);
    Status s = SaveSceneFile(m->ctx, *scene, path, env);
    scene->SetDevice(device);
    // The scene's own path and name are put back, so the copy leaves them as they were.
    scene->SetPath(keepPath);
    scene->SetName(keepName);
    return s;
}

Status Document::RestoreScenes(const std::vector<SceneCopy>& scenes) {
    NewProject();
    NotRecording notRecording(m->ctx);
    SearchPaths& paths = Paths();
    const std::string keepProjectDir = paths.projectDir;
    // NewProject keeps the current scene in whatever entry it had: the first copy goes to 0.
    CScene* first = m->ctx.currentScene;
    for (int i = 1; i < kMaxScenes; ++i)
        if (m->ctx.scenes[i].get() == first) m->ctx.scenes[0] = std::move(m->ctx.scenes[i]);
    int loaded = 0;
    std::vector<Error> failed;
    for (const SceneCopy& copy : scenes) {
        // Each copy's folder becomes the project folder while that copy is opened.
        if (!copy.folder.empty()) paths.projectDir = copy.folder;
        // The first readable copy fills entry 0 (the empty scene NewProject made); the others
        // get entries of their own.
        const int index = m->project->OpenSceneInto(copy.file, loaded == 0 ? 0 : -1);
        // A copy that cannot be read is recorded and skipped, and the rest still load.
        if (index < 0) {
            failed.push_back(Error{copy.file, "cannot be read"});
            continue;
        }
        // The restored scene is not tied to the file of its copy.
        if (CScene* scene = Scene(index)) scene->SetPath("");
        ++loaded;
    }
    // What the scenes name but load later (textures) is looked for beside the current one.
    paths.projectDir =
        !scenes.empty() && !scenes.front().folder.empty() ? scenes.front().folder : keepProjectDir;
    if (loaded == 0) {
        // With nothing loaded, the result is a fresh project, and the first failure (or "nothing
        // to restore") is returned.
        NewProject();
        return failed.empty() ? Error{"", "nothing to restore"} : failed.front();
    }
    m->project->SetActiveScene(0);
    m_selection = Selection::None();
    m_stack.Clear();
    Post(ModelEventType::kDocumentOpened);
    // The restored state has not been saved, so it counts as modified. A partial restore still
    // returns the first failure.
    MarkModified();
    if (!failed.empty()) return failed.front();
    return Status::Ok();
}

void Document::SetGridShown(bool on) {
    // No change means no event.
    if ((m->icons.shown != 0) == on) return;
    m->icons.shown = on ? 1 : 0;
    Post(ModelEventType::kViewChanged);
}

bool Document::GridShown() const {
    return m->icons.shown != 0;
}

Status Document::SaveProject(const std::string& path) {
    // Unlike SaveAll, this leaves the undo stack's clean point where it was.
    Status s = m->project->SaveProject(path);
    if (s.ok()) {
        m_isProject = true;
        m_path = m->project->ProjectPath();
        Post(ModelEventType::kDocumentSaved);
    }
    return s;
}

Status Document::SaveAll() {
    Status s = m->project->SaveAll();
    if (s.ok()) {
        m_isProject = true;
        m_path = m->project->ProjectPath();
        m_stack.SetClean();
        m_navigated = false;
        Post(ModelEventType::kDocumentSaved);
        ModifiedMaybeChanged();
    }
    return s;
}

bool Document::Modified() const {
    // Modified when navigation has been marked or the history is away from its clean point.
    return m_navigated || !m_stack.IsClean();
}

void Document::MarkModified() {
    m_navigated = true;
    ModifiedMaybeChanged();
}

void Document::ModifiedMaybeChanged() {
    const bool now = Modified();
    if (now == m_lastModified) return;
    m_lastModified = now;
    Post(ModelEventType::kModifiedChanged);
}

// --- time

void Document::ResetClocks() {
    // The next advance steps from here instead of from an older clock.
    m->project->SetLastClock(-1.0f);
    for (const auto& scene : m->ctx.scenes)
        if (scene) scene->SetLastClock(-1.0f);
}

void Document::Seek(float t) {
    m->ctx.appTime = t;
    // With no project and no current scene, only appTime changes.
    if (m_isProject) {
        m->project->SeekProject(t);
    } else if (CScene* scene = m->ctx.currentScene) {
        scene->SetTime(t);
    }
    ResetClocks();
    Post(ModelEventType::kTimeChanged);
}

void Document::Play() {
    if (m_isProject) {
        m->project->SetDirection(1);
    } else if (CScene* scene = m->ctx.currentScene) {
        scene->SetDirection(1);
    }
}

void Document::Stop() {
    // Both the project and the current scene are stopped, whatever the mode.
    m->project->SetDirection(0);
    if (CScene* scene = m->ctx.currentScene) scene->SetDirection(0);
}

void Document::Advance(float dt) {
    m->ctx.appTime += dt;
}

float Document::Time() const {
    return m->ctx.appTime;
}

gfx::HRESULT Document::DrawFrame() {
    if (!m_device) return gfx::D3DERR_INVALIDCALL;
    FrameSteps steps;
    // The project is advanced only in project mode.
    if (m_isProject) steps.advanceProject = [this] { m->project->AdvanceProject(); };
    steps.updateRenderTargets = [this] { UpdateRenderTargets(m->ctx, *m_device); };
    const gfx::HRESULT hr = RenderSceneFrame(m->ctx, *m_device, steps);
    // A project tells of its time as it advances; a lone scene's played position is told here.
    if (!m_isProject) {
        const CScene* scene = m->ctx.currentScene;
        const float position = scene ? scene->Current() : 0.0f;
        // Posts a time event only when the played position differs from the last one told.
        if (position != m_lastToldPosition) {
            m_lastToldPosition = position;
            Post(ModelEventType::kTimeChanged);
        }
    }
    return hr;
}

// --- selection

void Document::Select(const Selection& selection) {
    // The open merge is sealed even when the selection does not change.
    m_stack.SealMerge();
    if (selection == m_selection) return;
    m_selection = selection;
    Post(ModelEventType::kSelectionChanged);
}

void Document::SetSubMeshMode(bool on) {
    if (on == m_subMeshMode) return;
    m_subMeshMode = on;
    Post(ModelEventType::kSelectionChanged);
}

PickHit Document::PickAt(int px, int py) {
    CScene* scene = CurrentScene();
    return scene ? scene->PickAt(px, py) : PickHit{};
}

ItemRef Document::ManipulatedItem() const {
    CScene* scene = CurrentScene();
    if (!scene) return {};
    return scenara::ManipulatedItem(CurrentSceneIndex(), *scene, m_selection, m_subMeshMode);
}

// --- steps

void Document::Post(const ModelEvent& event) {
    m->ctx.events.Post(event);
}

void Document::Post(ModelEventType type, const ItemRef& item, int property) {
    m->ctx.events.Post(type, item, property);
}

void Document::PushApplied(std::unique_ptr<Command> command) {
    m_stack.Push(std::move(command));
    ModifiedMaybeChanged();
}

void Document::Undo() {
    // Ending the gesture first pushes its command, so this undo takes back the gesture itself.
    if (m_gesture) EndGesture();
    m_stack.Undo(*this);
    ModifiedMaybeChanged();
}

void Document::Redo() {
    if (m_gesture) EndGesture();
    m_stack.Redo(*this);
    ModifiedMaybeChanged();
}

bool Document::Edit(const ItemRef& item, int property,
                    const std::function<void(EditAccess&)>& change, EditMerge merge,
                    const std::string& text) {
    // The item is captured before and after `change`. A capture that fails on either side, or a
    // change with no difference, pushes nothing and returns false.
    std::optional<ItemImage> before = CaptureItem(m->ctx, item);
    if (!before) return false;
    EditAccess access(m->ctx, item);
    change(access);
    std::optional<ItemImage> after = CaptureItem(m->ctx, item);
    if (!after) return false;
    // The command gets a copy of `after`; the merge path then moves the original into it.
    auto command = std::make_unique<StateCommand>(item, property, std::move(*before), *after);
    if (command->Empty()) return false;
    command->SetText(text);
    if (merge == EditMerge::kMerge) {
        command->SetMergeId(MergeIdFor(item, property));
        command->KeepAfter(std::move(*after));
    } else {
        // A new step is sealed at once, so nothing merges into it and its images are freed.
        command->Seal();
    }
    PushApplied(std::move(command));
    Post(ModelEventType::kPropertyChanged, item, property);
    return true;
}

bool Document::SetPosition(const ItemRef& item, const D3DXVECTOR3& p, EditMerge merge) {
    return Edit(
        item, kPropPosition,
        [&](EditAccess& a) {
            if (CTransform* t = a.Transform()) t->SetPosition(a.Ctx(), p.x, p.y, p.z);
        },
        merge, "Position");
}

bool Document::SetScale(const ItemRef& item, const D3DXVECTOR3& s, EditMerge merge) {
    return Edit(
        item, kPropScale,
        [&](EditAccess& a) {
            if (CTransform* t = a.Transform()) t->SetScale(a.Ctx(), s.x, s.y, s.z);
        },
        merge, "Scale");
}

bool Document::SetDirectionAngles(const ItemRef& item, float yaw, float pitch, float roll,
                                  EditMerge merge) {
    return Edit(
        item, kPropDirectionAngles,
        [&](EditAccess& a) {
            if (CTransform* t = a.Transform()) t->SetDirectionAngles(a.Ctx(), yaw, pitch, roll);
        },
        merge, "Direction");
}

bool Document::SetPivot(const ItemRef& item, const D3DXVECTOR3& p, EditMerge merge) {
    return Edit(
        item, kPropPivot,
        [&](EditAccess& a) {
            if (CTransform* t = a.Transform()) t->SetPivot(p);
        },
        merge, "Pivot");
}

bool Document::SetName(const ItemRef& item, const std::string& name) {
    return Edit(
        item, kPropName,
        [&](EditAccess& a) {
            // Objects and frames are named through the frame, cameras and lights through their
            // transform.
            if (item.kind == ItemKind::kFrame || item.kind == ItemKind::kObject) {
                if (CFrame* f = a.Frame()) f->SetName(name);
            } else if (CTransform* t = a.Transform()) {
                t->SetName(name);
            }
        },
        EditMerge::kNewStep, "Name");
}

bool Document::DeleteKeys(const ItemRef& item, int track, int from, int to) {
    return Edit(
        item, kPropKeys,
        [&](EditAccess& a) {
            TrackListing listing;
            if (CCamera* c = a.Camera()) {
                c->ListTracks(listing);
            } else if (CLight* l = a.Light()) {
                l->ListTracks(listing);
            } else if (CTransform* t = a.Transform()) {
                t->ListTracks(listing);
            }
            // An out-of-range track changes nothing, so Edit sees no difference and returns false.
            if (track >= 0 && track < listing.Count()) {
                listing.tracks[track]->DeleteKeys(from, to);
                Post(ModelEvent{ModelEventType::kKeyRemoved, item, 0, listing.tracks[track],
                                from == to || to < 0 ? from : -1});
            }
        },
        EditMerge::kNewStep, "Delete Keys");
}

void Document::BeginGesture(const ItemRef& item) {
    if (m_gesture) EndGesture();
    m_stack.SealMerge();
    std::optional<ItemImage> before = CaptureItem(m->ctx, item);
    if (!before) return;
    Gesture g;
    g.item = item;
    // The pending command holds the press state with an empty after image until EndGesture
    // completes it.
    g.pending = std::make_unique<StateCommand>(item, kPropGesture, std::move(*before), ItemImage{});
    m_gesture = std::move(g);
}

bool Document::InGesture(const std::function<void(EditAccess&)>& change) {
    if (!m_gesture) return false;
    EditAccess access(m->ctx, m_gesture->item);
    // Changes made during a gesture are applied directly and recorded only when the gesture ends.
    change(access);
    return true;
}

void Document::EndGesture() {
    if (!m_gesture) return;
    Gesture g = std::move(*m_gesture);
    // The gesture is taken out and cleared first, so nothing that follows sees it as still open.
    m_gesture.reset();
    std::optional<ItemImage> after = CaptureItem(m->ctx, g.item);
    if (!after) return;
    // The pending command holds the press state; the release state completes it.
    auto* pending = static_cast<StateCommand*>(g.pending.get());
    const ItemRef item = g.item;
    {
        // Merging a release-state probe computes the difference from the press state.
        StateCommand probe(item, kPropGesture, ItemImage{}, ItemImage{});
        probe.KeepAfter(std::move(*after));
        // The probe has the same item and property and carries the release state, so this merge
        // recomputes the delta from press to release.
        pending->MergeWith(probe);
    }
    pending->Seal();
    // A gesture that changed nothing leaves no step.
    if (pending->Empty()) return;
    pending->SetText("Move");
    PushApplied(std::move(g.pending));
    Post(ModelEventType::kPropertyChanged, item, kPropGesture);
}

int Document::AddThing(ItemKind kind, const std::function<int(CScene&)>& add, const char* text) {
    CScene* scene = CurrentScene();
    if (!scene) return -1;
    NotRecording notRecording(m->ctx);
    MakeDeviceCurrent();
    const int slot = add(*scene);
    if (slot < 0) return -1;
    // Frame −1 refers to the object as a whole.
    const ItemRef item{kind, CurrentSceneIndex(), slot, -1};
    auto command = std::make_unique<SlotCommand>(item, true, 0);
    command->SetText(text);
    PushApplied(std::move(command));
    return slot;
}

int Document::AddObject(const std::string& path) {
    return AddThing(
        ItemKind::kObject, [&](CScene& s) { return s.AddObject(path); }, "Load Object");
}

int Document::AddLight(int type) {
    return AddThing(
        ItemKind::kLight, [&](CScene& s) { return s.AddLight(type); }, "Add Light");
}

int Document::AddCamera() {
    return AddThing(
        ItemKind::kCamera, [&](CScene& s) { return s.AddCamera(); }, "Add Camera");
}

int Document::CreateObjectOfKind(int kind) {
    return AddThing(
        ItemKind::kObject, [&](CScene& s) { return s.CreateObjectOfKind(kind); }, "Create Object");
}

int Document::AddSkinnedMesh(const std::string& path) {
    Error why;
    const int slot = AddThing(
        ItemKind::kObject,
        [&](CScene& s) {
            const int made = s.CreateObjectOfKind(kKindSkinnedMesh);
            CObj* obj = s.Object(made);
            auto* skin = obj ? dynamic_cast<CSkinnedMesh*>(obj->Kind()) : nullptr;
            if (!skin) {
                // The half-made object is removed, so a failure leaves no slot filled.
                if (made >= 0) s.DeleteObject(made);
                why = Error{path, "no skinned mesh object could be made"};
                return -1;
            }
            if (gfx::Failed(skin->LoadHierarchy(path, &why))) {
                s.DeleteObject(made);
                return -1;
            }
            // Models come in at a third of their size, standing up.
            obj->Transform().SetScale(m->ctx, 0.3f, 0.3f, 0.3f);
            // Models are set to 0.3 scale and given a fixed orientation, so each new skinned model
            // starts the same way.
            obj->Transform().SetOrientation(m->ctx, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 1));
            return made;
        },
        "Load Skinned Mesh");
    if (slot < 0) {
        // If the failing step left the error's file empty, it is filled with the path.
        if (why.file.empty()) why.file = path;
        m->ctx.messages->Show(why.Describe());
    }
    return slot;
}

bool Document::ImportOldScene(const std::string& path) {
    CScene* old = CurrentScene();
    const int index = CurrentSceneIndex();
    if (!old || index < 0) return false;
    // Checked before the scene goes: a file that cannot be imported leaves it as it is.
    Result<Bytes> data = ReadWholeFile(path);
    if (!data.ok()) {
        m->ctx.messages->Show(FormatMessageText("Scene not found"));
        return false;
    }
    // The file is read and decoded before the current scene is touched.
    if (!DecodeOldScene(*data, path).ok()) {
        m->ctx.messages->Show(FormatMessageText("ERR"));
        return false;
    }
    NotRecording notRecording(m->ctx);
    Select(Selection::None());
    auto command = std::make_unique<SceneSwapCommand>(index, MakeScene(), index);
    command->Redo(*this);  // the new, empty scene takes the entry and becomes current
    if (!scenara::ImportOldScene(m->ctx, path)) {
        // A failed import swaps the old scene back and pushes nothing.
        command->Undo(*this);
        return false;
    }
    command->SetText("Import Scene");
    PushApplied(std::move(command));
    return true;
}

bool Document::DeleteSelected() {
    CScene* scene = CurrentScene();
    if (!scene) return false;
    const Selection sel = m_selection;
    const int sceneIndex = CurrentSceneIndex();
    std::unique_ptr<SlotCommand> command;
    switch (sel.what) {
        case Selection::What::kObject: {
            CObj* obj = scene->Object(sel.slot);
            if (!obj) return false;
            // The object's saved block size serves as the command's memory estimate.
            const std::size_t size = SaveObjectBlock(*obj).size();
            command =
                std::make_unique<SlotCommand>(ItemRef::Object(sceneIndex, sel.slot), false, size);
            // The object leaves the scene before the selection is cleared and the command is
            // pushed.
            command->Hold(scene->TakeObject(sel.slot));
            break;
        }
        case Selection::What::kCamera: {
            std::unique_ptr<CCamera> camera = scene->TakeCamera(sel.slot);
            if (!camera) return false;
            command = std::make_unique<SlotCommand>(ItemRef::Camera(sceneIndex, sel.slot), false,
                                                    sizeof(CCamera));
            command->Hold(std::move(camera));
            break;
        }
        case Selection::What::kLight: {
            std::unique_ptr<CLight> light = scene->TakeLight(sel.slot);
            if (!light) return false;
            command = std::make_unique<SlotCommand>(ItemRef::Light(sceneIndex, sel.slot), false,
                                                    sizeof(CLight));
            command->Hold(std::move(light));
            break;
        }
        default:
            return false;
    }
    command->SetText("Delete");
    Select(Selection::None());
    PushApplied(std::move(command));
    // Posted here because SlotCommand posts only from its own Undo and Redo.
    Post(ModelEventType::kItemRemoved,
         ItemRef{sel.what == Selection::What::kObject   ? ItemKind::kObject
                 : sel.what == Selection::What::kCamera ? ItemKind::kCamera
                                                        : ItemKind::kLight,
                 sceneIndex, sel.slot, -1});
    return true;
}

int Document::CloneSelected() {
    CScene* scene = CurrentScene();
    if (!scene || m_selection.what != Selection::What::kObject) return -1;
    const int source = m_selection.slot;
    return AddThing(
        ItemKind::kObject,
        [&](CScene& s) {
            // The clone is a round trip through the object's saved block, keeping its source path.
            return s.CloneObject(source, [&](CObj& original) -> std::unique_ptr<CObj> {
                Result<std::unique_ptr<CObj>> copy = LoadObjectFromBlock(
                    m->ctx, s, SaveObjectBlock(original), original.SourcePath());
                return copy.ok() ? std::move(copy.value()) : nullptr;
            });
        },
        "Clone");
}

int Document::OpenSceneIntoNewEntry(const std::string& path) {
    const int previous = CurrentSceneIndex();
    NotRecording notRecording(m->ctx);
    const int index = m->project->OpenSceneInto(path, -1);
    if (index < 0) return -1;
    Select(Selection::None());
    // The project already put the scene in the entry, so the command holds nothing yet.
    auto command = std::make_unique<SceneEntryCommand>(index, true, previous, nullptr);
    command->SetText("Open Scene");
    PushApplied(std::move(command));
    return index;
}

bool Document::OpenSceneIntoEntry(int index, const std::string& path) {
    if (!Scene(index)) return false;
    if (!FileExists(path)) {
        m->ctx.messages->Show(FormatMessageText("Scene not found"));
        return false;
    }
    NotRecording notRecording(m->ctx);
    auto fresh = MakeScene();
    fresh->NewScene();
    // Undo makes current again whatever entry was current before the open.
    auto command = std::make_unique<SceneSwapCommand>(index, std::move(fresh), CurrentSceneIndex());
    command->Redo(*this);  // the new scene takes the entry and becomes current
    if (m->project->OpenSceneInto(path, index) < 0) {
        // A failed open swaps the previous scene back and pushes nothing.
        command->Undo(*this);
        return false;
    }
    command->SetText("Open Scene");
    PushApplied(std::move(command));
    return true;
}

void Document::DeleteScene(int index) {
    CScene* scene = Scene(index);
    if (!scene) return;
    // The only scene is reset rather than removed: that is no table change to undo.
    int filled = 0;
    for (const auto& s : m->ctx.scenes) filled += s ? 1 : 0;
    // With a single filled entry the project resets it, and the history is cleared rather than
    // recorded.
    if (filled <= 1) {
        m->project->DeleteScene(index);
        m_stack.Clear();
        Select(Selection::None());
        ModifiedMaybeChanged();
        return;
    }
    Select(Selection::None());
    // The project state is captured before the removal, so the dropped sequence keys can be
    // restored.
    std::optional<ItemImage> before = CaptureItem(m->ctx, ItemRef::Project());
    const int current = CurrentSceneIndex();
    std::shared_ptr<CScene> held = m->ctx.scenes[index];
    held->ReleaseSceneDevice();
    // The table operation destroys the scene; keep our own copy alive by taking it out first
    // and letting the project drop its sequence keys.
    auto entry =
        std::make_unique<SceneEntryCommand>(index, false, current == index ? -1 : current, nullptr);
    // For a delete, Redo is TakeOut; the command now holds the scene.
    entry->Redo(*this);  // takes the scene out (switching away when it was current)
    // Drop the sequence keys that showed it, as the project's own delete does.
    std::vector<int> gone;
    for (const auto& e : m->project->Sequence().Entries())
        if (e.key != kFreeKey && !e.record.empty() &&
            static_cast<std::int8_t>(e.record[0]) == index)
            gone.push_back(e.key);
    for (int key : gone) m->project->Sequence().Remove(key);
    std::optional<ItemImage> after = CaptureItem(m->ctx, ItemRef::Project());
    auto composite = std::make_unique<CompositeCommand>();
    composite->Add(std::move(entry));
    // The project-state step is added only when both captures worked. Undo restores it first, then
    // puts the scene back.
    if (before && after)
        composite->Add(std::make_unique<StateCommand>(ItemRef::Project(), kPropProjectSettings,
                                                      std::move(*before), std::move(*after)));
    composite->SetText("Delete Scene");
    PushApplied(std::move(composite));
}

void Document::SetActiveScene(int index) {
    // The selection is cleared first, so it never names something in the scene being left.
    Select(Selection::None());
    m->project->SetActiveScene(index);
}

}  // namespace scenara
