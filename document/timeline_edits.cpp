/*
 * Lists and edits animation tracks, key rates, and camera and scene cuts for the timeline.
 * TimelineStep captures each named item when it is constructed and again at Finish; every change
 * made in between, by any route, becomes one MultiStateCommand of per-item deltas. TrackGroupRef
 * and KeyRateRef name where tracks or a rate live. ListTrackGroup, ReadKeyRate and WriteKeyRate
 * resolve them through EditAccess, while GroupItem and KeyRateItem map them to the item whose
 * image holds them, for steps and events. The cut functions turn sorted key records into one value
 * per frame.
 */
#include "document/timeline_edits.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/message.h"
#include "document/document.h"
#include "materials/material.h"
#include "materials/material_colors.h"
#include "objects/camera.h"
#include "objects/frame.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "objects/obj_kind.h"
#include "persist/project.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// The differences of a few items between two moments, undone and redone item by item.
class MultiStateCommand : public Command {
public:
    struct Part {
        ItemRef item;
        ItemDelta delta;
    };
    explicit MultiStateCommand(std::vector<Part> parts) : m_parts(std::move(parts)) {}
    void Undo(Document& doc) override { Apply(doc, false); }
    void Redo(Document& doc) override { Apply(doc, true); }
    std::size_t Memory() const override {
        std::size_t n = sizeof(*this) + Text().capacity();
        for (const Part& p : m_parts) n += sizeof(Part) + p.delta.Memory();
        return n;
    }

private:
    // Each item is captured as it is now, the delta is applied to that, and only the delta's keys
    // are restored. Items that cannot be captured are skipped; a failed restore is shown and the
    // remaining items are still restored.
    void Apply(Document& doc, bool forward) {
        for (const Part& p : m_parts) {
            std::optional<ItemImage> current = CaptureItem(doc.Ctx(), p.item);
            if (!current) continue;
            const ItemImage target = p.delta.Apply(*current, forward);
            Status s = RestoreItem(doc.Ctx(), p.item, target, p.delta.Keys());
            if (!s.ok())
                doc.Ctx().messages->Show(FormatMessageText("%s", s.error().Describe().c_str()));
        }
        // Events go out only after every part is restored, so views never see a half-applied step.
        for (const Part& p : m_parts)
            doc.Post(ModelEventType::kPropertyChanged, p.item,
                     p.item.kind == ItemKind::kProject ? kPropProjectSettings : kPropKeys);
    }

    std::vector<Part> m_parts;
};

CScene* SceneAt(Context& ctx, int index) {
    // Out-of-range indices give null, and so does an empty entry.
    if (index < 0 || index >= static_cast<int>(ctx.scenes.size())) return nullptr;
    return ctx.scenes[index].get();
}

// Where a camera-cut record keeps its camera: after the 8-byte key header.
constexpr std::size_t kCameraCutValueOffset = 8;

// The sorted (key, value) pairs of a key list whose records carry their value at `offset`.
std::vector<std::pair<int, int>> SortedValues(const KeyList* list, std::size_t offset) {
    std::vector<std::pair<int, int>> out;
    if (!list) return out;
    for (const KeyList::Entry& e : list->Entries()) {
        // Free records are skipped, and so are records too short to hold a byte at `offset`.
        if (e.key == kFreeKey || e.record.size() <= offset) continue;
        // The byte is read as signed, so byte 200 becomes -56, which the callers' validity checks
        // reject.
        out.emplace_back(e.key, static_cast<std::int8_t>(e.record[offset]));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Sweeps the sorted keys over [first, first + count), keeping the last value `valid` accepts.
template <typename Valid>
std::vector<int> ValuesOver(const std::vector<std::pair<int, int>>& keys, int first, int count,
                            int start, Valid valid) {
    // The key index only moves forward, since keys and frames both rise. The first frame consumes
    // every key up to it. An invalid value keeps the previous one. With keys (0,2), (5,9 invalid)
    // and (7,1), first 4 and count 5 give 2, 2, 2, 1, 1. A negative count gives an empty result.
    std::vector<int> out(static_cast<std::size_t>(std::max(count, 0)));
    int value = start;
    std::size_t i = 0;
    for (int k = 0; k < count; ++k) {
        const int key = first + k;
        for (; i < keys.size() && keys[i].first <= key; ++i)
            if (valid(keys[i].second)) value = keys[i].second;
        out[static_cast<std::size_t>(k)] = value;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Listings

int ListTrackGroup(Context& ctx, const TrackGroupRef& group, TrackListing& out) {
    // The listing is reset first, so a failed lookup leaves it empty and returns 0.
    out = TrackListing{};
    EditAccess a(ctx, group.item);
    switch (group.kind) {
        case TrackGroupRef::Kind::kScene:
            if (CScene* s = a.Scene()) return s->ListTracks(out);
            return 0;
        case TrackGroupRef::Kind::kTransform:
            if (CTransform* t = a.Transform()) return t->ListTracks(out);
            return 0;
        case TrackGroupRef::Kind::kColours: {
            CFrame* f = a.Frame();
            if (f && f->Binding() && f->Binding()->colours)
                return f->Binding()->colours->ListTracks(out);
            return 0;
        }
        case TrackGroupRef::Kind::kObjectKind: {
            CObj* obj = a.Object();
            // The kind's ListTracks result is not used; the count comes from the listing.
            if (obj && obj->Kind()) obj->Kind()->ListTracks(out);
            return out.Count();
        }
        case TrackGroupRef::Kind::kLight:
            if (CLight* l = a.Light()) return l->ListTracks(out);
            return 0;
        case TrackGroupRef::Kind::kCamera:
            if (CCamera* c = a.Camera()) return c->ListTracks(out);
            return 0;
        case TrackGroupRef::Kind::kPass: {
            CMaterialManager* materials = a.Materials();
            CMaterial* m = materials ? materials->Material(group.material) : nullptr;
            CShader* pass = m ? m->Pass(group.row) : nullptr;
            // Only passes that are TrackOwners have tracks.
            if (auto* owner = dynamic_cast<TrackOwner*>(pass)) return owner->ListTracks(out);
            return 0;
        }
        case TrackGroupRef::Kind::kNone:
            return 0;
    }
    return 0;
}

ItemRef GroupItem(const TrackGroupRef& group) {
    switch (group.kind) {
        case TrackGroupRef::Kind::kColours:
            // Colour tracks live on the picked frame; -1 becomes the root frame 0.
            return ItemRef::Frame(group.item.scene, group.item.slot, std::max(group.item.frame, 0));
        case TrackGroupRef::Kind::kObjectKind:
            // Kind tracks, and below, an object's transform, live in the root frame's image.
            return ItemRef::Frame(group.item.scene, group.item.slot, 0);
        case TrackGroupRef::Kind::kTransform:
            if (group.item.kind == ItemKind::kObject)
                return ItemRef::Frame(group.item.scene, group.item.slot, 0);
            return group.item;
        default:
            return group.item;
    }
}

// ---------------------------------------------------------------------------------------------
// Key rates

float ClampKeyRate(float rate) {
    // The negated test also catches NaN: NaN and anything below 1 give 1, and 250 gives 100.
    if (!(rate >= 1.0f)) return 1.0f;
    return std::min(rate, 100.0f);
}

std::optional<float> ReadKeyRate(Context& ctx, const KeyRateRef& source) {
    EditAccess a(ctx, source.item);
    switch (source.kind) {
        case KeyRateRef::Kind::kScene:
            if (CScene* s = a.Scene()) return s->KeyRate();
            break;
        case KeyRateRef::Kind::kProject:
            if (ctx.project) return ctx.project->KeyRate();
            break;
        case KeyRateRef::Kind::kTransform:
            if (CTransform* t = a.Transform()) return t->KeyRate();
            break;
        case KeyRateRef::Kind::kLight:
            // Lights report their colour key rate and cameras their lens key rate.
            if (CLight* l = a.Light()) return l->ColourKeyRate();
            break;
        case KeyRateRef::Kind::kCamera:
            if (CCamera* c = a.Camera()) return c->LensKeyRate();
            break;
        case KeyRateRef::Kind::kNone:
            break;
    }
    // Nullopt when the target does not resolve or there is no project.
    return std::nullopt;
}

// Writes straight to the model with no clamping and no undo step or event of its own. Returns true
// when the target resolved.
bool WriteKeyRate(Context& ctx, const KeyRateRef& source, float rate) {
    EditAccess a(ctx, source.item);
    switch (source.kind) {
        case KeyRateRef::Kind::kScene:
            if (CScene* s = a.Scene()) {
                s->SetKeyRate(rate);
                return true;
            }
            break;
        case KeyRateRef::Kind::kProject:
            if (ctx.project) {
                ctx.project->SetKeyRate(rate);
                return true;
            }
            break;
        case KeyRateRef::Kind::kTransform:
            if (CTransform* t = a.Transform()) {
                t->SetKeyRate(rate);
                return true;
            }
            break;
        case KeyRateRef::Kind::kLight:
            if (CLight* l = a.Light()) {
                // The light's rate is set by copying its record, changing it, and storing it back.
                LightRecord r = l->LightState();
                r.keyRate = rate;
                l->SetLightState(r);
                return true;
            }
            break;
        case KeyRateRef::Kind::kCamera:
            if (CCamera* c = a.Camera()) {
                c->SetLensKeyRate(rate);
                return true;
            }
            break;
        case KeyRateRef::Kind::kNone:
            break;
    }
    return false;
}

ItemRef KeyRateItem(const KeyRateRef& source) {
    if (source.kind == KeyRateRef::Kind::kProject) return ItemRef::Project();
    // Object rates are held by the root frame's image.
    if (source.item.kind == ItemKind::kObject)
        return ItemRef::Frame(source.item.scene, source.item.slot, 0);
    return source.item;
}

// ---------------------------------------------------------------------------------------------
// Steps

TimelineStep::TimelineStep(Document& doc, std::vector<ItemRef> items, std::string text)
    : m_doc(doc), m_text(std::move(text)) {
    // Sealing first closes any open merge run, so earlier edits cannot join this step.
    doc.SealMerge();
    for (const ItemRef& item : items) {
        // Duplicate items are skipped, so each has one before image. A failed capture is stored as
        // nullopt and skipped at Finish.
        if (std::find(m_items.begin(), m_items.end(), item) != m_items.end()) continue;
        m_items.push_back(item);
        m_before.push_back(CaptureItem(doc.Ctx(), item));
    }
}

TimelineStep::~TimelineStep() {
    // A step that goes out of scope unfinished still records its changes.
    if (!m_finished) Finish();
}

bool TimelineStep::Finish() {
    // Runs only once; any later call returns false.
    if (m_finished) return false;
    m_finished = true;
    std::vector<MultiStateCommand::Part> parts;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // An item becomes a part only if it was captured both times and its delta is not empty.
        if (!m_before[i]) continue;
        std::optional<ItemImage> after = CaptureItem(m_doc.Ctx(), m_items[i]);
        if (!after) continue;
        ItemDelta delta = ItemDelta::Between(m_items[i].kind, *m_before[i], *after);
        if (!delta.Empty()) parts.push_back({m_items[i], std::move(delta)});
    }
    // If nothing changed, no step is pushed and no events are posted.
    if (parts.empty()) return false;
    std::vector<ItemRef> changed;
    for (const auto& part : parts) changed.push_back(part.item);
    auto command = std::make_unique<MultiStateCommand>(std::move(parts));
    command->SetText(m_text);
    m_doc.PushApplied(std::move(command));
    for (const ItemRef& item : changed)
        m_doc.Post(ModelEventType::kPropertyChanged, item,
                   item.kind == ItemKind::kProject ? kPropProjectSettings : kPropKeys);
    return true;
}

bool DeleteGroupKeys(Document& doc, const TrackGroupRef& group, int track, int from, int to) {
    // The range is ordered, so from 5 to 3 deletes keys 3 to 5.
    if (from > to) std::swap(from, to);
    return doc.Edit(
        GroupItem(group), kPropKeys,
        [&](EditAccess& a) {
            TrackListing listing;
            // Tracks are listed again inside the edit, and a track index outside the listing
            // changes nothing.
            ListTrackGroup(a.Ctx(), group, listing);
            if (track < 0 || track >= listing.Count()) return;
            listing.tracks[track]->DeleteKeys(from, to);
            // The event names the deleted key for a single key, and -1 for a range.
            doc.Post(ModelEvent{ModelEventType::kKeyRemoved, GroupItem(group), 0,
                                listing.tracks[track], from == to ? from : -1});
        },
        EditMerge::kNewStep, "Delete Keys");
}

bool SetCameraCut(Document& doc, int scene, int key, int camera) {
    CScene* s = SceneAt(doc.Ctx(), scene);
    if (!s || key < 0 || camera < 0 || camera >= kMaxCameras) return false;
    const std::uint8_t value = static_cast<std::uint8_t>(camera);
    // Writes straight into the camera-cut track and passes the document's events along; no undo
    // step is made here. The value is one byte.
    s->CameraCutTrack().AddKeyRecord(key, ByteSpan(&value, 1), &doc.Events());
    return true;
}

bool SetSceneCut(Document& doc, int key, int entry) {
    CProject* project = doc.Ctx().project;
    if (!project || key < 0 || entry < 0 || entry >= kMaxScenes) return false;
    const std::uint8_t value = static_cast<std::uint8_t>(entry);
    // The sequence is set directly, and the key event is posted here.
    project->Sequence().Set(key, ByteSpan(&value, 1));
    doc.Post(ModelEvent{ModelEventType::kKeyAdded, ItemRef::Project(), kPropProjectSettings,
                        nullptr, key});
    return true;
}

std::vector<int> CameraCutsOver(CScene& scene, int first, int count) {
    const auto keys = SortedValues(scene.CameraCutTrack().Keys(), kCameraCutValueOffset);
    // Frames before any valid key show camera 0. Keys naming a camera the scene lacks are skipped.
    return ValuesOver(keys, first, count, 0, [&](int v) {
        return v >= 0 && v < kMaxCameras && scene.Camera(v) != nullptr;
    });
}

std::vector<int> SceneCutsOver(const Context& ctx, int first, int count) {
    // Without a project, every frame gets -1.
    if (!ctx.project) return std::vector<int>(static_cast<std::size_t>(std::max(count, 0)), -1);
    const auto keys = SortedValues(&ctx.project->Sequence(), 0);
    // The sweep starts from the project's first filled entry, and only scene entries that exist
    // are accepted.
    return ValuesOver(keys, first, count, ctx.project->FirstFilledEntry(), [&](int v) {
        return v >= 0 && v < kMaxScenes && v < static_cast<int>(ctx.scenes.size()) &&
               ctx.scenes[v] != nullptr;
    });
}

}  // namespace scenara
