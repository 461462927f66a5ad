/*
 * Turns a change to an object's kind into an undo step. It saves the kind's data before and after
 * the caller's change, splits each save into keyed blocks and keeps only the delta between the
 * two. EditKind drives this: it saves, runs the change, saves again, then builds a KindCommand and
 * pushes it. Undo and redo read the kind's current data, apply the delta backward or forward, and
 * load the result back into the same kind object. In merge mode a command keeps its before image
 * and takes a later command's after image, so a run of edits becomes one step; Seal drops both
 * images.
 */
#include "document/kind_edits.h"

#include <optional>
#include <vector>

#include "common/block_container.h"
#include "common/message.h"
#include "document/item_state.h"
#include "objects/obj.h"
#include "objects/obj_kind.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// The kind data as blocks: kinds that keep a keyed container are split into its blocks, the
// others are one block under key 0. Blocks of equal size change word by word, so that undo
// puts back only the words the edit wrote and leaves what playback moved since (a player's
// position, the emitter's place) alone; other blocks (tracks that grew a key) change whole.
using KindBlocks = ItemImage;
ItemDelta KindDelta(const KindBlocks& before, const KindBlocks& after) {
    // The predicate returns true for every key, so no block is left out of the delta.
    return ItemDelta::Between(before, after, [](std::int32_t) { return true; });
}

// Only these three kinds have their data parsed as a block container; every other kind's data is
// one opaque block.
bool KeepsContainer(int kind) {
    return kind == kKindParticleSystem || kind == kKindSkinnedMesh || kind == kKindSceneObject;
}

// Returns nullopt only when a container kind's data fails to parse. Empty data for such a kind
// gives an empty map, not an error.
std::optional<KindBlocks> Split(int kind, const Bytes& data) {
    KindBlocks blocks;
    if (!KeepsContainer(kind)) {
        blocks[0] = data;
        return blocks;
    }
    BlockContainer c;
    if (data.empty()) return blocks;
    if (!c.Parse(data).ok()) return std::nullopt;
    for (const auto& e : c.Entries())
        if (e.key != kFreeBlockKey) blocks[e.key] = e.data;
    return blocks;
}

// The inverse of Split. A non-container kind gets its key-0 block, or empty bytes when there is
// none. A container kind gets a fresh container built from every block, so free blocks that Split
// dropped are not written back.
Bytes Join(int kind, const KindBlocks& blocks) {
    if (!KeepsContainer(kind)) {
        auto it = blocks.find(0);
        return it == blocks.end() ? Bytes{} : it->second;
    }
    BlockContainer c;
    for (const auto& [key, data] : blocks) c.SetBlock(key, data);
    return c.Serialize();
}

std::size_t KindMergeId(const ItemRef& object, int property) {
    // Apart from the document's own ids by the salt; never 0.
    std::size_t h = 0x6b696e64u;
    // Each value is offset and folded in with a multiply and an xor, so the same object and
    // property always give the same id.
    for (int v : {object.scene, object.slot, property})
        h = h * 1000003u ^ static_cast<std::size_t>(static_cast<unsigned>(v) + 11u);
    return h == 0 ? 1 : h;
}

// Drops the frame number, so a frame ref and an object ref of the same scene and slot become one
// identity for the command, the merge id and the posted event.
ItemRef ObjectRef(const ItemRef& item) {
    return ItemRef::Object(item.scene, item.slot);
}

class KindCommand : public Command {
public:
    // The delta is computed here. The before image is kept until Seal; the after image is kept
    // only if KeepAfter is called.
    KindCommand(ItemRef object, int property, int kind, KindBlocks before, const KindBlocks& after)
        : m_object(object),
          m_property(property),
          m_kind(kind),
          m_before(std::move(before)),
          m_delta(KindDelta(*m_before, after)) {}
    // True when the change left every block equal; EditKind then drops the command.
    bool Empty() const { return m_delta.Empty(); }
    // Only needed for merging: MergeWith reads the after image of the next command.
    void KeepAfter(KindBlocks after) { m_after = std::move(after); }

    void Undo(Document& doc) override { Apply(doc, false); }
    void Redo(Document& doc) override { Apply(doc, true); }
    // The estimate counts the delta, the text, and each stored block's capacity plus a fixed
    // per-entry allowance. Once a command is sealed, only the delta and text remain.
    std::size_t Memory() const override {
        std::size_t n = sizeof(*this) + m_delta.Memory() + Text().capacity();
        for (const std::optional<KindBlocks>* side : {&m_before, &m_after})
            if (*side)
                for (const auto& [key, data] : **side) n += data.capacity() + 48;
        return n;
    }
    // Accepts only a later KindCommand for the same object, property and kind, and only while this
    // one still holds its before image and the next one holds its after image.
    bool MergeWith(Command& next) override {
        auto* n = dynamic_cast<KindCommand*>(&next);
        if (!n || !m_before || !n->m_after || !(n->m_object == m_object) ||
            n->m_property != m_property || n->m_kind != m_kind)
            return false;
        // The delta is rebuilt from this step's first before image to the next step's after image,
        // rather than composed from two deltas, so one undo reverts the whole run.
        m_delta = KindDelta(*m_before, *n->m_after);
        return true;
    }
    // After this, MergeWith always returns false.
    void Seal() override {
        m_before.reset();
        m_after.reset();
    }

private:
    // Looks the kind up again by ref and skips silently if the object is gone or its kind code
    // changed. The delta is applied to the data as it is now, so blocks the delta does not touch
    // keep their current values. A load failure is shown, and the event is still posted.
    void Apply(Document& doc, bool forward) {
        CObjKind* kind = KindOf(doc, m_object);
        if (!kind || kind->GetKind() != m_kind) return;
        std::optional<KindBlocks> current = Split(m_kind, kind->SaveBlob());
        if (!current) return;
        const Bytes data = Join(m_kind, m_delta.Apply(std::move(*current), forward));
        Status s = kind->LoadBlob(data);
        if (!s.ok())
            doc.Ctx().messages->Show(FormatMessageText("%s", s.error().Describe().c_str()));
        doc.Post(ModelEventType::kPropertyChanged, m_object, m_property);
    }

    ItemRef m_object;
    int m_property;
    int m_kind;
    std::optional<KindBlocks> m_before;
    std::optional<KindBlocks> m_after;
    ItemDelta m_delta;
};

}  // namespace

CObjKind* KindOf(Document& doc, const ItemRef& object) {
    // Only object and frame refs resolve. The lookup uses scene and slot only, so any frame number
    // is ignored.
    if (object.kind != ItemKind::kObject && object.kind != ItemKind::kFrame) return nullptr;
    CScene* scene = doc.Scene(object.scene);
    CObj* obj = scene ? scene->Object(object.slot) : nullptr;
    return obj ? obj->Kind() : nullptr;
}

bool EditKind(Document& doc, const ItemRef& object, int property,
              const std::function<void(CObjKind&)>& change, EditMerge merge,
              const std::string& text) {
    CObjKind* kind = KindOf(doc, object);
    if (!kind) return false;
    const int code = kind->GetKind();
    // If the data cannot be split here, the change is never run.
    std::optional<KindBlocks> before = Split(code, kind->SaveBlob());
    if (!before) return false;
    change(*kind);
    std::optional<KindBlocks> after = Split(code, kind->SaveBlob());
    // At this point the change has already run; a split failure returns false and pushes no step.
    if (!after) return false;
    const ItemRef ref = ObjectRef(object);
    // The before image is moved, but the after image is copied because the merge branch may still
    // keep it.
    auto command = std::make_unique<KindCommand>(ref, property, code, std::move(*before), *after);
    // A change that altered nothing leaves no undo step and posts no event.
    if (command->Empty()) return false;
    command->SetText(text);
    // In merge mode the step gets the object-and-property merge id and keeps its after image.
    // Otherwise it is sealed at once, which keeps it out of any merge.
    if (merge == EditMerge::kMerge) {
        command->SetMergeId(KindMergeId(ref, property));
        command->KeepAfter(std::move(*after));
    } else {
        command->Seal();
    }
    // The change has already been made on the model when the step is pushed.
    doc.PushApplied(std::move(command));
    doc.Post(ModelEventType::kPropertyChanged, ref, property);
    return true;
}

bool EventTouchesObject(const ModelEvent& event, const ItemRef& object) {
    switch (event.type) {
        case ModelEventType::kPropertyChanged:
            // A change carrying kPropSeveral counts whatever item it names.
            if (event.property == kPropSeveral) return true;
            // Object and frame refs both count when their scene and slot match; the frame number
            // is not compared.
            return (event.item.kind == ItemKind::kObject || event.item.kind == ItemKind::kFrame) &&
                   event.item.scene == object.scene && event.item.slot == object.slot;
        // Structural events may add, remove or swap objects, so they always count.
        case ModelEventType::kItemAdded:
        case ModelEventType::kItemRemoved:
        case ModelEventType::kSceneSwitched:
        case ModelEventType::kSceneTableChanged:
        case ModelEventType::kDocumentOpened:
            return true;
        default:
            return false;
    }
}

}  // namespace scenara
