// Keyed values: an AnimTrack holds AnimKey records in a KeyList under integer key numbers
// (time x key rate) and evaluates them at a fractional key time: Catmull-Rom for vectors,
// linear for colours, the key in effect for plain records.
//
// Track block (a flattened keyed block container):
//
//   | key | block                                              |
//   |-----|----------------------------------------------------|
//   | 0   | int32 last key number                              |
//   | 10  | the key-list block; absent when the track has none |
//
// Track state record (100 bytes; the in-memory form a material pass stores for its
// texture-factor colour track, keys not included):
//
//   | offset | width     | field                                                   |
//   |--------|-----------|---------------------------------------------------------|
//   | 0      | 4 x int32 | window: previous, current, next, after-next key numbers |
//   | 16     | 4 x int32 | the window as used by the last value fetch              |
//   | 32     | int32     | last key number                                         |
//   | 36     | int32     | past end                                                |
//   | 40     | int32     | seek marker                                             |
//   | 44     | float     | last evaluated key time                                 |
//   | 48     | int32     | key-list reference: 0 when written, ignored when read   |
//   | 52     | int32     | linked track reference: 0 when written, ignored         |
//   | 56     | int32     | dirty                                                   |
//   | 60     | int32     | record size                                             |
//   | 64     | 4 x int32 | window record references: 0 when written, ignored       |
//   | 80     | int32     | 0                                                       |
//   | 84     | 4 x float | value (r, g, b, a for a colour track)                   |
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "math/types.h"
#include "objects/anim_key.h"
#include "objects/anim_key_list.h"

namespace scenara {

struct Context;
class ModelEvents;

enum class TrackType { kVector3, kVector2, kColour, kPlain };

// Blocks of the track block.
inline constexpr std::int32_t kTrackLastKeyBlock = 0;
inline constexpr std::int32_t kTrackKeyListBlock = 10;
inline constexpr std::size_t kTrackStateSize = 100;

// Results of the window search.
inline constexpr int kWindowFound = 1;
inline constexpr int kWindowBeforeFirstKey = 2;
inline constexpr int kWindowNoKey = 5;

class AnimTrack {
public:
    // Window slots.
    enum Slot { kPrevious = 0, kCurrent = 1, kNext = 2, kAfterNext = 3 };

    // A vector-3, vector-2 or colour track (colour tracks start white, the others at zero),
    // or a plain track of `plainRecordSize`-byte records (the 8-byte key header included).
    explicit AnimTrack(TrackType type, int plainRecordSize = 0);

    // A track owns its keys; its linked track is a reference into its owner, so tracks are
    // neither copied nor moved.
    AnimTrack(const AnimTrack&) = delete;
    AnimTrack& operator=(const AnimTrack&) = delete;

    TrackType Type() const { return m_type; }
    int RecordSize() const { return m_recordSize; }
    // Floats in the value: 3, 2, 4, or 0 for plain tracks.
    int ValueCount() const;

    // Writes a key at `keyNumber` (the list is created by the first key). `value` holds
    // ValueCount() floats. Raises the last key number, marks the track dirty and posts
    // the new key to `observer`, when given.
    void AddKey(int keyNumber, const float* value, ModelEvents* observer = nullptr);
    // For plain tracks: a key whose record is the header followed by `payload`.
    void AddKeyRecord(int keyNumber, ByteSpan payload, ModelEvents* observer = nullptr);

    // The value at fractional key time `keyTime`. Without keys the stored value is returned
    // unchanged and no key is in effect. Plain tracks return zeros; their result is
    // KeyInEffect(). The pointer stays valid for the life of the track.
    const float* Evaluate(float keyTime);
    // Typed forms of Evaluate for vector tracks.
    D3DXVECTOR3 EvaluateVector3(float keyTime) { return D3DXVECTOR3(Evaluate(keyTime)); }
    D3DXVECTOR2 EvaluateVector2(float keyTime) { return D3DXVECTOR2(Evaluate(keyTime)); }

    // After Evaluate: whether a key is in effect, and the payload (bytes after the header)
    // of the key in effect, empty when none.
    bool HasKeyInEffect() const { return m_hasRecord[kCurrent]; }
    ByteSpan KeyInEffect() const;

    // The interpolated value as last evaluated (colour tracks start white).
    const float* Value() const { return m_value.data(); }

    // Deletes keys from <= key <= to (to < 0: just `from`) here and on the linked track.
    void DeleteKeys(int from, int to);

    // The direction track of a transform links its up track: deleting keys from it deletes the
    // same keys there. Not owned.
    void SetLinkedTrack(AnimTrack* track) { m_linked = track; }
    AnimTrack* LinkedTrack() const { return m_linked; }

    // Forces the next evaluation to search the keys again.
    void MarkDirty() { m_dirty = 1; }
    bool IsDirty() const { return m_dirty != 0; }

    // The track block. Loading replaces the keys (a block without a key list drops them) and
    // resets the evaluation cache; a damaged block is refused and leaves the track unchanged.
    Bytes SaveBlob() const;
    Status LoadBlob(ByteSpan block, std::string_view file = {});

    // The 100-byte state record. Loading takes over the window, cache and value and leaves
    // the track with no keys.
    Bytes SaveStateRecord() const;
    void LoadStateRecord(ByteSpan record);

    const KeyList* Keys() const { return m_list.get(); }
    int LastKeyNumber() const { return m_lastKey; }
    int WindowKey(Slot slot) const { return m_window[slot]; }
    float LastEvaluatedTime() const { return m_lastEval; }

    // The window search at key time `keyTime`; returns kWindowFound, kWindowBeforeFirstKey or
    // kWindowNoKey. Public for the timeline's key navigation and for tests.
    int FindWindow(float keyTime);

private:
    bool Refresh(float keyTime);
    // Largest key k in use with lo <= k <= hi, or kFreeKey.
    int KeyAtOrBelow(int hi, int lo) const;
    // Smallest key k in use with lo <= k <= hi, or kFreeKey.
    int KeyAtOrAbove(int lo, int hi) const;
    void ClearRecords();

    TrackType m_type;
    std::array<int, 4> m_window{kFreeKey, kFreeKey, kFreeKey, kFreeKey};
    std::array<int, 4> m_fetched{kFreeKey, kFreeKey, kFreeKey, kFreeKey};
    int m_lastKey = 0;
    int m_pastEnd = 0;
    int m_seekMarker = kFreeKey;
    float m_lastEval = -1.0f;
    std::unique_ptr<KeyList> m_list;
    AnimTrack* m_linked = nullptr;
    int m_dirty = 0;
    int m_recordSize;
    // Copies of the window's four records (a removed key cannot leave a dangling record).
    std::array<Bytes, 4> m_records;
    std::array<bool, 4> m_hasRecord{};
    std::array<float, 4> m_value{};
};

// Writes a key at key number = integer part of (time x keyRate) when recording is on, telling
// the context's change notification. Callers check their own animate flag first. True when written.
bool RecordKey(Context& ctx, AnimTrack& track, float time, float keyRate, const float* value);

// What the timeline shows for an animated thing: a title and named tracks.
struct TrackListing {
    std::string title;
    std::vector<std::string> names;
    std::vector<AnimTrack*> tracks;

    void Add(std::string name, AnimTrack* track) {
        names.push_back(std::move(name));
        tracks.push_back(track);
    }
    int Count() const { return static_cast<int>(tracks.size()); }
};

// Anything whose tracks the timeline can show.
class TrackOwner {
public:
    virtual ~TrackOwner() = default;
    // Fills `out` and returns the number of tracks.
    virtual int ListTracks(TrackListing& out) = 0;
};

// The key numbers of a stored track block, whatever its record size (none when the block is
// not a container or holds no key list).
std::vector<int> TrackBlockKeys(ByteSpan block);

}  // namespace scenara
