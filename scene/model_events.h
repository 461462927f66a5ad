// Change notification: one list of observers that hears about every change of the model, with
// what changed. The editor's views (tree, pages, timeline, viewport) listen here and nowhere
// else; the document's commands, the scene's container operations and project playback post.
//
// Events are delivered synchronously, in the order they are posted. An observer may remove
// itself (or another) while an event is delivered; observers added during delivery hear the
// next event.
#pragma once

#include <cstdint>
#include <vector>

namespace scenara {

class AnimTrack;

// Which kind of thing an ItemRef names.
enum class ItemKind : std::uint8_t {
    kNone,
    kProject,
    kScene,   // scene settings: colours, fog, player, camera cuts, render target
    kObject,  // an object slot
    kFrame,   // one frame of an object (frame = tree-order number, 0 = root)
    kCamera,
    kLight,
    kMaterials,  // the scene's material set
    kTexture,    // slot = texture id
};

// Names a thing by where it lives, never by pointer, so it stays meaningful across edits,
// undo and redo. scene is the scene table entry.
struct ItemRef {
    ItemKind kind = ItemKind::kNone;
    int scene = -1;
    int slot = -1;
    int frame = -1;

    static ItemRef Project() { return {ItemKind::kProject, -1, -1, -1}; }
    static ItemRef Scene(int scene) { return {ItemKind::kScene, scene, -1, -1}; }
    static ItemRef Object(int scene, int slot) { return {ItemKind::kObject, scene, slot, -1}; }
    static ItemRef Frame(int scene, int slot, int frame) {
        return {ItemKind::kFrame, scene, slot, frame};
    }
    static ItemRef Camera(int scene, int slot) { return {ItemKind::kCamera, scene, slot, -1}; }
    static ItemRef Light(int scene, int slot) { return {ItemKind::kLight, scene, slot, -1}; }
    static ItemRef Materials(int scene) { return {ItemKind::kMaterials, scene, -1, -1}; }
    bool operator==(const ItemRef&) const = default;
};

enum class ModelEventType : std::uint8_t {
    kItemAdded,          // item: an object, camera or light slot was filled
    kItemRemoved,        // item: a slot was emptied
    kPropertyChanged,    // item, property (a document property id; 0 = several at once)
    kKeyAdded,           // track, key
    kKeyRemoved,         // track, key (-1: several keys at once)
    kSceneSwitched,      // item.scene: the scene that is now current
    kSceneTableChanged,  // item.scene: an entry of the scene table was filled or emptied
    kSelectionChanged,
    kMaterialsChanged,  // item.scene
    kTimeChanged,       // the played time moved (playback, seek)
    kDocumentOpened,
    kDocumentSaved,
    kModifiedChanged,
    kViewChanged,  // a view setting changed (the editor grid); not an edit
};

struct ModelEvent {
    ModelEventType type = ModelEventType::kPropertyChanged;
    ItemRef item;
    int property = 0;
    // The track a key event concerns: valid only while the event is delivered.
    const AnimTrack* track = nullptr;
    int key = -1;
};

class ModelObserver {
public:
    virtual ~ModelObserver() = default;
    virtual void OnModelEvent(const ModelEvent& event) = 0;
};

// The observer list. Not copied; owned by the context.
class ModelEvents {
public:
    ModelEvents() = default;
    ModelEvents(const ModelEvents&) = delete;
    ModelEvents& operator=(const ModelEvents&) = delete;

    void AddObserver(ModelObserver* observer);
    void RemoveObserver(ModelObserver* observer);
    int ObserverCount() const;

    void Post(const ModelEvent& event);
    void Post(ModelEventType type, ItemRef item = {}, int property = 0) {
        Post(ModelEvent{type, item, property, nullptr, -1});
    }
    // A key was written into `track` (recording mode, or a command).
    void KeyAdded(const AnimTrack& track, int key) {
        Post(ModelEvent{ModelEventType::kKeyAdded, {}, 0, &track, key});
    }

    // While muted nothing is delivered (a document restoring a state posts its own summary).
    void SetMuted(bool muted) { m_muted = muted; }
    bool Muted() const { return m_muted; }

private:
    std::vector<ModelObserver*> m_observers;
    int m_delivering = 0;
    bool m_muted = false;
};

}  // namespace scenara
