// What the timeline reads and changes in the document: the groups of key tracks it lists (by the
// place of their owner, never by pointer), the key rate each shown thing keeps its keys at, and
// its edits (a deleted span of keys, painted camera cuts and scene cuts, the animation timing).
// Every edit here is one step on the undo stack; painting a run of cells with the mouse is one
// step from press to release.
//
//   TimelineStep step(doc, {ItemRef::Scene(0)}, "Camera Cuts");
//   SetCameraCut(doc, 0, 12, 3);     // the key and its notification
//   SetCameraCut(doc, 0, 13, 3);
//   step.Finish();                   // one step: undo takes both keys back
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/item_state.h"
#include "objects/anim_track.h"
#include "scene/model_events.h"

namespace scenara {

class Document;
class CScene;
struct Context;

// A group of tracks the timeline shows as one listing, named by its owner's place.
struct TrackGroupRef {
    enum class Kind : std::uint8_t {
        kNone,
        kScene,       // the scene's colour and fog tracks ("Scene"); item = the scene
        kTransform,   // a frame's, camera's or light's transform ("Transformation")
        kColours,     // a frame's material-colours override ("Material")
        kObjectKind,  // the object kind on an object's root frame
        kLight,       // a light's colour track ("Light")
        kCamera,      // a camera's lens tracks ("Camera")
        kPass,        // a material pass ("Shader"); item = the scene's materials
    };
    Kind kind = Kind::kNone;
    ItemRef item;
    // kPass: the material slot and the pass row.
    int material = -1;
    int row = -1;
    bool operator==(const TrackGroupRef&) const = default;
};

// Fills `out` with the group's tracks as they are now; 0 (and `out` empty) when the owner is
// gone. The track pointers are valid until the next change of the document.
int ListTrackGroup(Context& ctx, const TrackGroupRef& group, TrackListing& out);
// The undo item that holds the group's keys.
ItemRef GroupItem(const TrackGroupRef& group);

// The float a shown thing keeps its key rate in (keys per second).
struct KeyRateRef {
    enum class Kind : std::uint8_t {
        kNone,
        kScene,      // item = the scene
        kProject,    //
        kTransform,  // item = a frame, camera or light: its transform's rate
        kLight,      // item = a light: its colour tracks' rate
        kCamera,     // item = a camera: its lens tracks' rate
    };
    Kind kind = Kind::kNone;
    ItemRef item;
    bool operator==(const KeyRateRef&) const = default;
};

// The rate as stored; nothing when the owner is gone or there is no source.
std::optional<float> ReadKeyRate(Context& ctx, const KeyRateRef& source);
// Writes the rate straight into the model: no step, no modification (the timeline's clamping).
bool WriteKeyRate(Context& ctx, const KeyRateRef& source, float rate);
// The undo item that holds the rate.
ItemRef KeyRateItem(const KeyRateRef& source);
// The rate the timeline works with: [1, 100]; NaN gives 1.
float ClampKeyRate(float rate);

// A state step over a few items (the owners of painted cuts, the timing the Anim Setup dialog
// changes): their state when it is made and when it finishes form one undo step. Changes
// between the two are made straight on the model (and told to the views as they happen).
// Finishing with nothing changed pushes nothing; a step that is destroyed unfinished finishes.
class TimelineStep {
public:
    TimelineStep(Document& doc, std::vector<ItemRef> items, std::string text);
    ~TimelineStep();
    TimelineStep(const TimelineStep&) = delete;
    TimelineStep& operator=(const TimelineStep&) = delete;
    // Pushes the step; true when anything changed.
    bool Finish();

private:
    Document& m_doc;
    std::vector<ItemRef> m_items;
    std::vector<std::optional<ItemImage>> m_before;
    std::string m_text;
    bool m_finished = false;
};

// Deletes keys from..to (inclusive, from <= to) of the group's track number `track`, as one
// step. False when there was nothing to delete.
bool DeleteGroupKeys(Document& doc, const TrackGroupRef& group, int track, int from, int to);

// The camera-cut key `key` of scene table entry `scene` := camera slot `camera` (0..19), told
// to the views as a new key. Not a step of its own: run it inside a TimelineStep.
bool SetCameraCut(Document& doc, int scene, int key, int camera);
// The scene-sequence key `key` := scene table entry `entry` (0..49). Not a step of its own.
bool SetSceneCut(Document& doc, int key, int entry);

// The camera in effect at every key of [first, first + count): the last camera-cut value at or
// before the key; values outside 0..19 or naming an empty slot keep the one before (0 at the
// start). Used to paint the camera-cut row.
std::vector<int> CameraCutsOver(CScene& scene, int first, int count);
// The same for the project's scene sequence (values outside 0..49 or naming an empty entry keep
// the one before, which starts as the first filled entry).
std::vector<int> SceneCutsOver(const Context& ctx, int first, int count);

}  // namespace scenara
