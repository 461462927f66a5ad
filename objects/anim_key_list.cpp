/*
 * Keeps fixed-size records in a vector of entries under non-negative integer keys, where kFreeKey
 * marks a slot that Set reuses before the vector grows. Lookups and neighbour searches scan every
 * entry, so entry order only matters to serialisation. Removal marks entries free and never
 * shrinks the vector. Serialize writes the in-use count, then the keys, then the records;
 * Deserialize checks the count against the block's size before building new entries.
 */
#include "objects/anim_key_list.h"

#include <algorithm>
#include <string>

namespace scenara {

// A negative record size becomes 0; the single default entry is free because Entry's key defaults
// to kFreeKey.
KeyList::KeyList(int recordSize) : m_recordSize(std::max(recordSize, 0)), m_entries(1) {}

int KeyList::Set(int key, ByteSpan record) {
    if (key < 0) return -1;
    // The copy is padded or cut to the record size: with size 12, an 8-byte record gains 4 zero
    // bytes and a 16-byte record keeps its first 12.
    Bytes copy(static_cast<std::size_t>(m_recordSize), 0);
    std::copy_n(record.begin(), std::min(record.size(), copy.size()), copy.begin());
    int firstFree = -1;
    // The scan runs to the end even after finding a free slot, so an existing key anywhere is
    // overwritten rather than stored twice.
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].key == key) {
            m_entries[i].record = std::move(copy);
            return static_cast<int>(i);
        }
        if (firstFree < 0 && m_entries[i].key == kFreeKey) firstFree = static_cast<int>(i);
    }
    if (firstFree < 0) {
        firstFree = static_cast<int>(m_entries.size());
        m_entries.emplace_back();
    }
    m_entries[firstFree].key = key;
    m_entries[firstFree].record = std::move(copy);
    return firstFree;
}

const Bytes* KeyList::Find(int key) const {
    // Without this check, kFreeKey would match a free entry and return its empty record.
    if (key == kFreeKey) return nullptr;
    for (const Entry& e : m_entries)
        if (e.key == key) return &e.record;
    return nullptr;
}

const KeyList::Entry* KeyList::FindPrevious(int key) const {
    const Entry* best = nullptr;
    for (const Entry& e : m_entries)
        if (e.key != kFreeKey && e.key < key && (!best || e.key > best->key)) best = &e;
    return best;
}

const KeyList::Entry* KeyList::FindNext(int key) const {
    const Entry* best = nullptr;
    for (const Entry& e : m_entries)
        if (e.key != kFreeKey && e.key > key && (!best || e.key < best->key)) best = &e;
    return best;
}

void KeyList::Remove(int key) {
    RemoveRange(key, key);
}

void KeyList::RemoveRange(int from, int to) {
    if (to < 0) to = from;
    for (Entry& e : m_entries) {
        if (e.key != kFreeKey && e.key >= from && e.key <= to) {
            e.key = kFreeKey;
            // Swapping with an empty vector releases the record's storage, which clear() would
            // keep.
            Bytes().swap(e.record);
        }
    }
}

int KeyList::CountInUse() const {
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [](const Entry& e) { return e.key != kFreeKey; }));
}

Bytes KeyList::Serialize() const {
    ByteWriter w;
    w.I32(CountInUse());
    // Two passes keep the keys and the records in the same entry order, as the block layout
    // requires.
    for (const Entry& e : m_entries)
        if (e.key != kFreeKey) w.I32(e.key);
    for (const Entry& e : m_entries)
        if (e.key != kFreeKey) w.Raw(e.record);
    return std::move(w).Release();
}

Status KeyList::Deserialize(ByteSpan block, std::string_view file) {
    ByteReader r(block);
    const std::int32_t n = r.I32();
    if (!r.ok()) return Error{std::string(file), "key list is too short to hold its count"};
    // The sum is taken in 64 bits so a huge count cannot overflow: 3 keys of 20 bytes need 12 + 60
    // = 72 bytes after the count.
    const std::uint64_t need = std::uint64_t(4) * static_cast<std::uint64_t>(std::max(n, 0)) +
                               std::uint64_t(m_recordSize) * std::max(n, 0);
    if (n < 0 || need > r.remaining())
        return Error{std::string(file), "key list of " + std::to_string(n) + " keys of " +
                                            std::to_string(m_recordSize) +
                                            " bytes does not fit its " +
                                            std::to_string(block.size()) + " bytes"};
    // The new entries are built apart and only assigned once reading ends; a count of 0 leaves an
    // empty list whose LastIndex is -1.
    std::vector<Entry> entries(static_cast<std::size_t>(n));
    for (Entry& e : entries) e.key = r.I32();
    for (Entry& e : entries) {
        ByteSpan s = r.Take(static_cast<std::size_t>(m_recordSize));
        e.record.assign(s.begin(), s.end());
        // A stored -1 reads back as a free entry; it holds no record.
        if (e.key == kFreeKey) e.record.clear();
    }
    m_entries = std::move(entries);
    return Status::Ok();
}

std::vector<int> KeyListKeys(ByteSpan block) {
    std::vector<int> keys;
    ByteReader r(block);
    const std::int32_t n = r.I32();
    // Reading stops at the end of the block, so a count larger than the data yields only the keys
    // that are present.
    for (std::int32_t i = 0; i < n && r.ok() && r.remaining() >= 4; ++i) keys.push_back(r.I32());
    return keys;
}

}  // namespace scenara
