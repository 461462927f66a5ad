// A sparse list of fixed-size records under integer key numbers: the storage of an animation
// track's keys and of the key-frame lists of camera cuts and scene sequences.
//
// Key-list block (stored inside keyed block containers):
//
//   | offset   | width           | field                                       |
//   |----------|-----------------|---------------------------------------------|
//   | 0        | int32           | n, number of entries in use                 |
//   | 4        | n x int32       | key numbers, in entry order                 |
//   | 4 + 4n   | n x record size | the records, in the same order              |
//
// Free entries are skipped when writing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

inline constexpr int kFreeKey = -1;

class KeyList {
public:
    struct Entry {
        int key = kFreeKey;  // kFreeKey marks a free entry
        Bytes record;        // record size bytes while in use, empty when free
    };

    // A new list has one free entry.
    explicit KeyList(int recordSize);

    int RecordSize() const { return m_recordSize; }

    // Stores `record` under `key` (key >= 0): overwrites the record of an existing key, else
    // fills the first free entry, else appends an entry. The record is cut or zero-filled to
    // the record size. Returns the entry index, or -1 for a negative key.
    int Set(int key, ByteSpan record);

    // The record under `key`, or null.
    const Bytes* Find(int key) const;
    // The entry in use with the largest key below `key` / the smallest key above it, or null.
    const Entry* FindPrevious(int key) const;
    const Entry* FindNext(int key) const;

    // Frees the entry of `key`.
    void Remove(int key);
    // Frees every entry with from <= key <= to; a negative `to` means `to` = `from`.
    void RemoveRange(int from, int to);

    // The key-list block.
    Bytes Serialize() const;
    // Replaces the contents with a key-list block. A count that does not fit the block's bytes
    // (or is negative) is refused: the list is left unchanged and the error names `file`.
    Status Deserialize(ByteSpan block, std::string_view file = {});

    // Entries in use and free, in entry order.
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Index of the last entry (-1 for an empty list read from a block).
    int LastIndex() const { return static_cast<int>(m_entries.size()) - 1; }
    int CountInUse() const;

private:
    int m_recordSize;
    std::vector<Entry> m_entries;
};

// The key numbers of a key-list block in entry order, whatever its record size: as many of the
// counted keys as the block holds (none for a negative count).
std::vector<int> KeyListKeys(ByteSpan block);

}  // namespace scenara
