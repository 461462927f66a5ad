/*
 * Evaluates a keyed track at a fractional key time by keeping a window of four key numbers
 * (previous, current, next, after-next) and copies of their records. Evaluate calls Refresh, which
 * reruns FindWindow only when the time leaves the window, the track is dirty or the time first
 * passes the last key. After a search the four records are copied again. Vector tracks interpolate
 * between current and next by Catmull-Rom with the outer keys as controls, colours interpolate
 * linearly, and plain tracks expose the current record through KeyInEffect. Adding or deleting
 * keys marks the track dirty so the next evaluation searches again.
 */
#include "objects/anim_track.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/block_container.h"
#include "math/d3dx_math.h"
#include "scene/context.h"

namespace scenara {
namespace {

int RecordSizeOf(TrackType type, int plainRecordSize) {
    switch (type) {
        case TrackType::kVector3:
            return kVector3KeySize;
        case TrackType::kVector2:
            return kVector2KeySize;
        case TrackType::kColour:
            return kColourKeySize;
        case TrackType::kPlain:
            // Plain records are at least the header size, so the header always fits.
            return std::max(plainRecordSize, kAnimKeyHeaderSize);
    }
    return kAnimKeyHeaderSize;
}

// Integer part of a key time, saturated so that huge or invalid times stay defined.
int TruncateKeyTime(float keyTime) {
    // NaN maps to kFreeKey, which matches no key and which RecordKey refuses as negative.
    if (std::isnan(keyTime)) return kFreeKey;
    // 2147483520 is the largest float below 2^31; converting larger floats to int is undefined, so
    // they saturate instead.
    if (keyTime >= 2147483520.0f) return INT_MAX;
    if (keyTime <= -2147483520.0f) return INT_MIN + 1;
    return static_cast<int>(keyTime);
}

}  // namespace

AnimTrack::AnimTrack(TrackType type, int plainRecordSize)
    : m_type(type), m_recordSize(RecordSizeOf(type, plainRecordSize)) {
    // Colour tracks start white; the other types keep the zero-initialised value.
    if (type == TrackType::kColour) m_value = {1.0f, 1.0f, 1.0f, 1.0f};
}

int AnimTrack::ValueCount() const {
    switch (m_type) {
        case TrackType::kVector3:
            return 3;
        case TrackType::kVector2:
            return 2;
        case TrackType::kColour:
            return 4;
        case TrackType::kPlain:
            return 0;
    }
    return 0;
}

void AnimTrack::AddKey(int keyNumber, const float* value, ModelEvents* observer) {
    // A null value passes an empty span, so no floats are encoded.
    const int count = value ? ValueCount() : 0;
    Bytes record = AnimKey::Encode(std::span<const float>(value, count), m_recordSize);
    // The encoded header is dropped because AddKeyRecord adds its own zeroed header.
    AddKeyRecord(keyNumber, ByteSpan(record).subspan(kAnimKeyHeaderSize), observer);
}

void AnimTrack::AddKeyRecord(int keyNumber, ByteSpan payload, ModelEvents* observer) {
    if (keyNumber < 0) return;            // -1 marks a free entry; no key lives below 0
    Bytes record(kAnimKeyHeaderSize, 0);  // both header words are 0
    record.insert(record.end(), payload.begin(), payload.end());
    // The list is created lazily, so a track with no keys has none.
    if (!m_list) m_list = std::make_unique<KeyList>(m_recordSize);
    m_list->Set(keyNumber, record);
    // The last key number only grows; deleting keys does not lower it.
    m_lastKey = std::max(m_lastKey, keyNumber);
    m_dirty = 1;
    if (observer) observer->KeyAdded(*this, keyNumber);
}

int AnimTrack::KeyAtOrBelow(int hi, int lo) const {
    int best = kFreeKey;
    // Scans every entry; the list must exist, which FindWindow checks before either helper is
    // called.
    for (const KeyList::Entry& e : m_list->Entries())
        if (e.key != kFreeKey && e.key >= lo && e.key <= hi && (best == kFreeKey || e.key > best))
            best = e.key;
    return best;
}

int AnimTrack::KeyAtOrAbove(int lo, int hi) const {
    int best = kFreeKey;
    for (const KeyList::Entry& e : m_list->Entries())
        if (e.key != kFreeKey && e.key >= lo && e.key <= hi && (best == kFreeKey || e.key < best))
            best = e.key;
    return best;
}

// The nearest key at or below the key time is current; previous, next and after-next are its
// neighbours (repeating the end keys). Before the first key, the first key fills all four.
int AnimTrack::FindWindow(float keyTime) {
    m_dirty = 0;
    // Every early return leaves the window all kFreeKey.
    m_window = {kFreeKey, kFreeKey, kFreeKey, kFreeKey};
    if (!m_list) return kWindowNoKey;
    const int i = TruncateKeyTime(keyTime);

    // An exact key wins, else the largest key below: with keys 0, 10 and 20, time 14.7 gives i 14,
    // current 10, previous 0, next 20 and after-next 20, the last key repeated.
    int current = m_list->Find(i) ? i : (i > 0 ? KeyAtOrBelow(i - 1, 0) : kFreeKey);
    if (current == kFreeKey) {
        // Before the first key: with keys 5 and 10 at time 2, all four slots hold 5.
        const int first = KeyAtOrAbove(i, m_lastKey);
        if (first == kFreeKey) return kWindowNoKey;
        m_window = {first, first, first, first};
        return kWindowBeforeFirstKey;
    }
    // The guards keep current - 1 from going below 0 and current + 1 from overflowing at INT_MAX.
    const int previous = current > 0 ? KeyAtOrBelow(current - 1, 0) : kFreeKey;
    const int next = current < INT_MAX ? KeyAtOrAbove(current + 1, m_lastKey) : kFreeKey;
    m_window[kPrevious] = previous != kFreeKey ? previous : current;
    m_window[kCurrent] = current;
    m_window[kNext] = next != kFreeKey ? next : current;
    const int n = m_window[kNext];
    const int afterNext = n < INT_MAX ? KeyAtOrAbove(n + 1, m_lastKey) : kFreeKey;
    m_window[kAfterNext] = afterNext != kFreeKey ? afterNext : n;
    return kWindowFound;
}

// Searches again only when the key time leaves [current, next], the end was passed or the
// track is dirty. Returns whether the window was searched.
bool AnimTrack::Refresh(float k) {
    bool changed = false;
    // The first evaluation past the last key searches once; m_pastEnd then blocks repeat searches
    // until the time comes back below the last key.
    if ((k > static_cast<float>(m_lastKey) && m_pastEnd == 0) || m_dirty) {
        FindWindow(k);
        m_pastEnd = 1;
        changed = true;
    }
    if (k < static_cast<float>(m_lastKey)) m_pastEnd = 0;
    // A time past the seek marker clears it, allowing searches again.
    if (static_cast<float>(m_seekMarker) < k) m_seekMarker = kFreeKey;
    // The window covers [current, next): at next itself the key in effect is next, which
    // matters to plain tracks (vectors give the same value either way).
    const float current = static_cast<float>(m_window[kCurrent]);
    const float next = static_cast<float>(m_window[kNext]);
    // With current 10 and next 20, time 20 counts as outside and 10 as inside; a one-key window
    // (5, 5) keeps time 5 inside.
    const bool outside = k < current || k > next || (k == next && next != current);
    // At the last key number itself a stale window must be searched again too: nothing else
    // would move it there (a jump to the end would extrapolate the old window).
    if (outside && k <= static_cast<float>(m_lastKey) && m_seekMarker == kFreeKey) {
        const int found = FindWindow(k);
        changed = true;
        if (found == kWindowBeforeFirstKey) m_seekMarker = m_window[kCurrent];
    }
    m_fetched = m_window;
    return changed;
}

void AnimTrack::ClearRecords() {
    for (int s = 0; s < 4; ++s) {
        m_records[s].clear();
        m_hasRecord[s] = false;
    }
}

const float* AnimTrack::Evaluate(float k) {
    if (!m_list) {
        ClearRecords();
        return m_value.data();
    }
    // The same time on a clean track returns the cached value without searching.
    if (k != m_lastEval || m_dirty) {
        const bool changed = Refresh(k);
        if (m_window[kCurrent] == kFreeKey) {
            ClearRecords();
            // Plain tracks reset to zeros when no key is in effect; vector and colour tracks keep
            // their last value.
            if (m_type == TrackType::kPlain) m_value = {};
        } else {
            // Records are copied only after a search, or when the current record is missing.
            if (changed || !m_hasRecord[kCurrent]) {
                for (int s = 0; s < 4; ++s) {
                    const Bytes* r = m_list->Find(m_window[s]);
                    m_hasRecord[s] = r != nullptr;
                    m_records[s] = r ? *r : Bytes();
                }
            }
            const int n = ValueCount();
            if (!m_hasRecord[kCurrent] || n == 0) {
                // Plain tracks: the key in effect is the result.
            } else if (m_window[kCurrent] == m_window[kNext] || !m_hasRecord[kNext]) {
                const AnimKey cur = AnimKey::Decode(m_records[kCurrent], n);
                std::copy_n(cur.value.begin(), n, m_value.begin());
            } else {
                const AnimKey p1 = AnimKey::Decode(m_records[kCurrent], n);
                const AnimKey p2 = AnimKey::Decode(m_records[kNext], n);
                // Missing outer records fall back to the inner keys; at the first segment previous
                // equals current, so p0 is p1.
                const AnimKey p0 =
                    m_hasRecord[kPrevious] ? AnimKey::Decode(m_records[kPrevious], n) : p1;
                const AnimKey p3 =
                    m_hasRecord[kAfterNext] ? AnimKey::Decode(m_records[kAfterNext], n) : p2;
                // With current 10, next 20 and time 14.7, s is 0.47; the divisor is non-zero
                // because current and next differ here.
                const float s = (k - static_cast<float>(m_window[kCurrent])) /
                                static_cast<float>(m_window[kNext] - m_window[kCurrent]);
                if (m_type == TrackType::kVector3) {
                    const D3DXVECTOR3 v0(p0.value.data()), v1(p1.value.data()), v2(p2.value.data()),
                        v3(p3.value.data());
                    D3DXVECTOR3 out;
                    D3DXVec3CatmullRom(&out, &v0, &v1, &v2, &v3, s);
                    m_value = {out.x, out.y, out.z, 0.0f};
                } else if (m_type == TrackType::kVector2) {
                    const D3DXVECTOR2 v0(p0.value.data()), v1(p1.value.data()), v2(p2.value.data()),
                        v3(p3.value.data());
                    D3DXVECTOR2 out;
                    D3DXVec2CatmullRom(&out, &v0, &v1, &v2, &v3, s);
                    m_value = {out.x, out.y, 0.0f, 0.0f};
                } else {  // colour: linear, component by component
                    // Colours ignore the outer keys p0 and p3.
                    for (int c = 0; c < 4; ++c)
                        m_value[c] = p1.value[c] + (p2.value[c] - p1.value[c]) * s;
                }
            }
        }
    }
    m_lastEval = k;
    return m_value.data();
}

ByteSpan AnimTrack::KeyInEffect() const {
    // A missing or too-short record gives an empty payload.
    if (!m_hasRecord[kCurrent] || m_records[kCurrent].size() < kAnimKeyHeaderSize) return {};
    return ByteSpan(m_records[kCurrent]).subspan(kAnimKeyHeaderSize);
}

void AnimTrack::DeleteKeys(int from, int to) {
    if (m_list) m_list->RemoveRange(from, to);
    // The self check keeps a track linked to itself from deleting twice.
    if (m_linked && m_linked != this) {
        if (m_linked->m_list) m_linked->m_list->RemoveRange(from, to);
        // The linked track is marked dirty so its cached window is searched again.
        m_linked->m_dirty = 1;
    }
    m_dirty = 1;
}

Bytes AnimTrack::SaveBlob() const {
    BlockContainer c;
    std::uint8_t last[4];
    // The last key is stored as the bit pattern of its int32 value.
    EncodeU32(last, static_cast<std::uint32_t>(m_lastKey));
    c.SetBlock(kTrackLastKeyBlock, last, sizeof last);
    if (m_list) c.SetBlock(kTrackKeyListBlock, m_list->Serialize());
    return c.Serialize();
}

Status AnimTrack::LoadBlob(ByteSpan block, std::string_view file) {
    BlockContainer c;
    Status parsed = c.Parse(block, file);
    if (!parsed.ok()) return parsed;

    // Without block 0, the current last key number is kept.
    int lastKey = m_lastKey;
    if (const Bytes* b = c.GetBlock(kTrackLastKeyBlock)) {
        // Errors return before any member changes, leaving the track as it was.
        if (b->size() < 4) return Error{std::string(file), "track block's last key is cut short"};
        lastKey = static_cast<std::int32_t>(DecodeU32(b->data()));
    }
    // Without a key-list block, the list stays null and the old keys are dropped.
    std::unique_ptr<KeyList> list;
    if (const Bytes* b = c.GetBlock(kTrackKeyListBlock)) {
        list = std::make_unique<KeyList>(m_recordSize);
        Status read = list->Deserialize(*b, file);
        if (!read.ok()) return read;
    }
    m_lastKey = lastKey;
    m_list = std::move(list);
    // The cache is reset so no stale window or record copy survives the new keys.
    m_seekMarker = kFreeKey;
    m_lastEval = -1.0f;
    m_pastEnd = 0;
    m_dirty = 1;
    ClearRecords();
    return Status::Ok();
}

Bytes AnimTrack::SaveStateRecord() const {
    ByteWriter w;
    for (int v : m_window) w.I32(v);
    for (int v : m_fetched) w.I32(v);
    w.I32(m_lastKey);
    w.I32(m_pastEnd);
    w.I32(m_seekMarker);
    w.F32(m_lastEval);
    w.I32(0);  // key-list reference
    w.I32(0);  // linked track reference
    w.I32(m_dirty);
    w.I32(m_recordSize);
    // Twenty zero bytes: four record references and the unused word.
    w.Zeros(4 * 4 + 4);  // window record references, then an unused word
    for (float v : m_value) w.F32(v);
    return std::move(w).Release();
}

void AnimTrack::LoadStateRecord(ByteSpan record) {
    // A short record is ignored entirely.
    if (record.size() < kTrackStateSize) return;
    ByteReader r(record);
    for (int& v : m_window) v = r.I32();
    for (int& v : m_fetched) v = r.I32();
    m_lastKey = r.I32();
    m_pastEnd = r.I32();
    m_seekMarker = r.I32();
    m_lastEval = r.F32();
    r.Skip(8);  // key-list and linked-track references mean nothing in a file
    m_dirty = r.I32();
    r.Skip(4 + 16 + 4);  // record size (the type fixes it), record references, unused word
    for (float& v : m_value) v = r.F32();
    // With the list gone, Evaluate returns the loaded value unchanged.
    m_list.reset();
    ClearRecords();
}

bool RecordKey(Context& ctx, AnimTrack& track, float time, float keyRate, const float* value) {
    if (!ctx.recording) return false;
    // Time 2.5 at key rate 24 gives key 60; negative and NaN times give a negative key and write
    // nothing.
    const int key = TruncateKeyTime(time * keyRate);
    if (key < 0) return false;
    track.AddKey(key, value, &ctx.events);
    return true;
}

std::vector<int> TrackBlockKeys(ByteSpan block) {
    BlockContainer c;
    // A block that fails to parse gives no keys.
    if (!c.Parse(block).ok()) return {};
    const Bytes* list = c.GetBlock(kTrackKeyListBlock);
    return list ? KeyListKeys(*list) : std::vector<int>{};
}

}  // namespace scenara
