// Document: one open project (or scene file) with everything that edits and plays it. It owns
// the program's context, the texture registry, the alpha stash, the editor icons, the project
// with its scene table, the file search's folders, the selection, the undo stack and the
// modified flag. The device and the music player are given from outside; the document knows
// neither GL nor Qt nor the audio libraries.
//
// Views read through the const accessors and learn of changes from Events(); every change goes
// through a method below, each of which is one step on the undo stack (or merges into the one on
// top). Navigation (flying the active camera), recording mode, play, stop and seek are not steps.
//
//   Document doc;
//   doc.UseDevice(device);
//   doc.Open("garden.X2");
//   int slot = doc.AddObject("cube.x");          // one step
//   doc.SetPosition(ItemRef::Frame(doc.CurrentSceneIndex(), slot, 0), {0, 1, 0});
//   doc.Undo();                                   // position back
//   doc.Undo();                                   // the cube is gone
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "document/command_stack.h"
#include "document/selection.h"
#include "gfx/d3d8.h"
#include "math/d3dx_math.h"
#include "scene/file_search.h"
#include "scene/model_events.h"

namespace scenara {

namespace gfx {
class Device;
}
struct Context;
class CProject;
class CScene;
class CObj;
class CFrame;
class CTransform;
class CCamera;
class CLight;
class CTextureList;
class CMaterialManager;
class EditorIcons;
class MessageSink;
class MusicPlayer;

// Property ids carried by kPropertyChanged events and used as merge keys. Pages may add their
// own above kFirstPageProperty.
enum DocumentProperty : int {
    kPropSeveral = 0,
    kPropPosition = 1,
    kPropScale,
    kPropOrientation,
    kPropDirectionAngles,
    kPropPivot,
    kPropWorldSpin,
    kPropObjectSpin,
    kPropVelocity,
    kPropName,
    kPropAnimate,
    kPropKeys,
    kPropGesture,
    kPropMaterials,
    kPropSceneSettings,
    kPropProjectSettings,
    kFirstPageProperty = 1000,
};

// How a value edit joins the step before it.
enum class EditMerge { kNewStep, kMerge };

// Mutable access to one item, handed to an edit while it runs. Pointers are valid only inside
// the edit.
class EditAccess {
public:
    EditAccess(Context& ctx, const ItemRef& item) : m_ctx(ctx), m_item(item) {}
    Context& Ctx() { return m_ctx; }
    const ItemRef& Item() const { return m_item; }
    CScene* Scene();
    CObj* Object();
    CFrame* Frame();
    // The item's transform: a frame's, a camera or a light.
    CTransform* Transform();
    CCamera* Camera();
    CLight* Light();
    CProject* Project();
    CMaterialManager* Materials();

private:
    Context& m_ctx;
    ItemRef m_item;
};

// How a document treats the scene files its project names.
enum class SceneFiles {
    kLoad,       // read them (editing, playing)
    kNamesOnly,  // only remember their paths (packing a saver: the files go in as they are)
};

class Document {
public:
    // Messages go to `messages` (standard error when null).
    explicit Document(MessageSink* messages = nullptr, SceneFiles scenes = SceneFiles::kLoad);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // --- the parts (read access for views; the model's own operations for players)
    Context& Ctx();
    const Context& Ctx() const;
    CProject& Project();
    CTextureList& Textures();
    EditorIcons& Icons();
    SearchPaths& Paths();
    ModelEvents& Events();
    CScene* CurrentScene() const;
    int CurrentSceneIndex() const;
    CScene* Scene(int index) const;

    // --- given from outside
    // Draws on `device` (not owned); null detaches (the scenes release their device objects).
    void UseDevice(gfx::Device* device);
    gfx::Device* Device() const { return m_device; }
    // Makes the device's context current, for work on the device outside the view's own drawing
    // (saving draws the scene to mark the textures it uses; new objects make device objects).
    void SetMakeDeviceCurrent(std::function<void()> makeCurrent) {
        m_makeDeviceCurrent = std::move(makeCurrent);
    }
    // The program's music player, and what stops it (the project stops the music when it is
    // replaced).
    void UseMusic(std::shared_ptr<MusicPlayer> music, std::function<void()> stop);
    // True in the editor: the start and idle steps of editing, the icons.
    void SetEditorMode(bool on);

    // --- files
    // Opens a ".X2" or ".P3" (by extension), replacing the document; see ProjectSession::Open.
    Status Open(const std::string& path, const SearchPaths& folders = {},
                std::vector<Error>* warnings = nullptr);
    // An empty project with one new scene.
    void NewProject();
    bool IsProject() const { return m_isProject; }
    const std::string& Path() const { return m_path; }
    // Saves a scene of the table as a scene file. Nothing else changes: the current scene, the
    // selection, the played time and the device state stay as they were.
    Status SaveScene(int index, const std::string& path);
    // Writes a scene of the table to `path` as a copy (the autosave's): the document's path,
    // its saved state and the scene's own path and name stay as they were, and nothing is
    // drawn.
    Status SaveSceneCopy(int index, const std::string& path);
    Status SaveProject(const std::string& path);
    // Every scene, then the project (scenes never saved need paths from the project's dialog
    // service).
    Status SaveAll();
    bool Modified() const;
    // Opens copies of scene files (recovered work) as a new, unsaved project: the first file
    // in entry 0 as the current scene, the others after it in order. Meshes and textures are
    // looked for in each one's `folder` (where its original lived). The scenes keep no path,
    // so that saving asks where; the undo stack starts empty and the document is modified.
    // Fails, leaving a new empty project, when none of the files could be read.
    struct SceneCopy {
        std::string file;
        std::string folder;
    };
    Status RestoreScenes(const std::vector<SceneCopy>& scenes);
    // A change that is not an undo step but is saved (flying the active camera).
    void MarkModified();

    // --- time (not undo steps)
    void Seek(float t);
    void Play();
    void Stop();
    void Advance(float dt);
    float Time() const;
    // Draws one frame of the current scene (Present is the caller's).
    gfx::HRESULT DrawFrame();

    // --- view settings (not undo steps, not saved with the document; views hear kViewChanged)
    // The editor grid under the scene.
    void SetGridShown(bool on);
    bool GridShown() const;

    // --- selection (not an undo step; it closes a merging step)
    const Selection& GetSelection() const { return m_selection; }
    void Select(const Selection& selection);
    // Caps Lock: picks and boxes show sub-meshes.
    void SetSubMeshMode(bool on);
    bool SubMeshMode() const { return m_subMeshMode; }
    // What the view ray through pixel (px, py) hits in the current scene; changes nothing.
    PickHit PickAt(int px, int py);
    // The item viewport manipulation works on (ManipulatedItem of the selection).
    ItemRef ManipulatedItem() const;

    // --- edits: each is one undo step
    // Object, light and camera slots. The new slot, or -1 (with the scene's message).
    int AddObject(const std::string& path);
    int AddLight(int type);
    int AddCamera();
    int CreateObjectOfKind(int kind);
    // A skinned-mesh object with the model of the .X file at `path` loaded into it. The new
    // slot, or -1 with a message when the file cannot be read as a model (nothing is added).
    int AddSkinnedMesh(const std::string& path);
    // Replaces the current scene with the objects of an old scene file (".QZS"), as one step
    // that undo takes back to the scene before. The file is checked first: a missing file
    // ("Scene not found") or one that is no importable scene ("ERR") changes nothing. True
    // when imported.
    bool ImportOldScene(const std::string& path);
    // Deletes / copies the selected thing; false / -1 when there is none.
    bool DeleteSelected();
    int CloneSelected();
    // Loads a scene file into a new table entry (the scene becomes current); the entry or -1.
    int OpenSceneIntoNewEntry(const std::string& path);
    // Loads a scene file into table entry `index` in place of the scene there (which undo puts
    // back); the entry becomes current. False, changing nothing, when the entry is empty or the
    // file does not exist ("Scene not found").
    bool OpenSceneIntoEntry(int index, const std::string& path);
    // Empties a table entry (keys that showed it go too).
    void DeleteScene(int index);
    // Switches the current scene (not an undo step).
    void SetActiveScene(int index);

    // Any value of one item: `change` runs with mutable access and calls the model's setters
    // (which write keys in recording mode); the step records what changed. With kMerge, an
    // edit of the same item and property as the open step on top joins it. False when the
    // item does not exist or nothing changed.
    bool Edit(const ItemRef& item, int property, const std::function<void(EditAccess&)>& change,
              EditMerge merge = EditMerge::kNewStep, const std::string& text = "");
    // Typed edits of a transform item (frame, camera or light).
    bool SetPosition(const ItemRef& item, const D3DXVECTOR3& p,
                     EditMerge merge = EditMerge::kMerge);
    bool SetScale(const ItemRef& item, const D3DXVECTOR3& s, EditMerge merge = EditMerge::kMerge);
    bool SetDirectionAngles(const ItemRef& item, float yaw, float pitch, float roll,
                            EditMerge merge = EditMerge::kMerge);
    bool SetPivot(const ItemRef& item, const D3DXVECTOR3& p, EditMerge merge = EditMerge::kMerge);
    bool SetName(const ItemRef& item, const std::string& name);
    // Deletes keys from..to of the item's track number `track` (as ListTracks numbers them).
    bool DeleteKeys(const ItemRef& item, int track, int from, int to);

    // A gesture (a viewport drag, a held key): the state at Begin and at End make one step;
    // undo restores the first, redo the second, without running the setters again.
    void BeginGesture(const ItemRef& item);
    bool GestureOpen() const { return m_gesture.has_value(); }
    // Changes the gesture's item as part of the open gesture (speeds set by a drag, the keys
    // written on release); no step of its own. False without an open gesture.
    bool InGesture(const std::function<void(EditAccess&)>& change);
    void EndGesture();

    // --- undo
    CommandStack& Stack() { return m_stack; }
    const CommandStack& Stack() const { return m_stack; }
    void Undo();
    void Redo();
    // Closes a merging step (the field lost focus, Enter was pressed).
    void SealMerge() { m_stack.SealMerge(); }

    // Runs `command` (already applied) onto the stack and tells the views about the new state.
    void PushApplied(std::unique_ptr<Command> command);
    // Posts an event to the views.
    void Post(const ModelEvent& event);
    void Post(ModelEventType type, const ItemRef& item = {}, int property = 0);

private:
    struct Parts;
    struct Gesture {
        ItemRef item;
        std::unique_ptr<Command> pending;
    };
    std::shared_ptr<CScene> MakeScene();
    Status LoadScene(CScene& scene, const std::string& path);
    void ResetClocks();
    void ModifiedMaybeChanged();
    void AfterReplace();
    int AddThing(ItemKind kind, const std::function<int(CScene&)>& add, const char* text);

    std::unique_ptr<Parts> m;
    gfx::Device* m_device = nullptr;
    std::function<void()> m_makeDeviceCurrent;
    void MakeDeviceCurrent() const {
        if (m_device && m_makeDeviceCurrent) m_makeDeviceCurrent();
    }
    bool m_isProject = false;
    std::string m_path;
    std::vector<Error>* m_warnings = nullptr;
    Selection m_selection;
    bool m_subMeshMode = false;
    CommandStack m_stack;
    bool m_navigated = false;
    bool m_lastModified = false;
    float m_lastToldPosition = -1.0f;
    std::optional<Gesture> m_gesture;
};

bool IsProjectFileName(const std::string& path);

}  // namespace scenara
