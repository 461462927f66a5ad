// Snapshots of single editable things for undo, in the stored form of the scene and project
// files, and the difference between two snapshots.
//
// A snapshot (ItemImage) is a flat map of blocks: the thing's stored blocks, with a nested
// transform block spread out under kTransformBase + its own keys, so that a position edit
// touches the transform record and nothing else. A delta keeps only the blocks that differ:
// fixed-size records word by word (so undo writes back only the words the edit changed and
// leaves values that playback moved since, such as a spinning object's direction, alone),
// everything else (tracks, names, blobs) whole.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "scene/model_events.h"

namespace scenara {

struct Context;
class CScene;

// Where the spread-out transform block's keys start in a frame, camera or light image.
inline constexpr std::int32_t kImageTransformBase = 1000;

using ItemImage = std::map<std::int32_t, Bytes>;

// Reads the state of `item` (kProject, kScene, kFrame / kObject (its root frame), kCamera,
// kLight, kMaterials). Null when the item does not exist.
std::optional<ItemImage> CaptureItem(Context& ctx, const ItemRef& item);

// Puts `image` into the existing `item`. Blocks absent from the image are reset where the
// stored form says so (a colour override, a wrap). `changedKeys` limits the expensive parts
// (kind data, which rebuilds the kind) to blocks that really changed; empty means all.
Status RestoreItem(Context& ctx, const ItemRef& item, const ItemImage& image,
                   const std::vector<std::int32_t>& changedKeys = {});

// The difference between two images of one item.
class ItemDelta {
public:
    // Records (fixed layouts) of `kind` are compared word by word, other blocks whole.
    static ItemDelta Between(ItemKind kind, const ItemImage& before, const ItemImage& after);
    // The same, with `isRecord` telling which keys hold records.
    static ItemDelta Between(const ItemImage& before, const ItemImage& after,
                             const std::function<bool(std::int32_t key)>& isRecord);

    bool Empty() const { return m_changes.empty(); }
    // `current` with the changes applied towards the after state (forward) or back to the
    // before state.
    ItemImage Apply(const ItemImage& current, bool forward) const;
    std::vector<std::int32_t> Keys() const;
    // Heap bytes held.
    std::size_t Memory() const;

private:
    struct Word {
        std::uint32_t offset;
        std::uint32_t before;
        std::uint32_t after;
    };
    struct Change {
        std::int32_t key;
        // Same-size records: the words that differ. Otherwise the whole blocks (absent =
        // no block on that side).
        std::vector<Word> words;
        std::optional<Bytes> before;
        std::optional<Bytes> after;
        bool wordwise = false;
    };
    std::vector<Change> m_changes;
};

}  // namespace scenara
