// CAlphaStash: frames whose drawing was deferred because they are translucent (a colour
// override with diffuse alpha below 1, or a blended first pass). After the scene's three object
// passes it draws them farthest from the active camera first, with standard alpha blending.
// Entry records are made once and reused every frame; the list grows past its usual 1000
// entries rather than dropping a frame.
#pragma once

#include <memory>
#include <vector>

#include "math/types.h"

namespace scenara {

class CFrame;
class FrameRenderer;
struct MaterialBinding;

inline constexpr int kAlphaStashSlots = 1000;

class CAlphaStash {
public:
    struct Entry {
        CFrame* frame = nullptr;
        MaterialBinding* parentBinding = nullptr;
        int materials = 0;
        int textures = 0;
        float distance = -1.0f;
    };

    CAlphaStash();

    void Add(CFrame& frame, MaterialBinding* parentBinding, int materials, int textures);
    // Forgets the entries (the records stay for reuse).
    void Clear();
    // Distances from `camera` to each frame's world origin, then farthest first (a stable order
    // for equal distances). Without a camera nothing changes.
    void Sort(const D3DXVECTOR3* camera);
    // Sort, switch on standard alpha blending, draw every entry alone (single = 1: its tree, no
    // siblings, never stashed again), then Clear.
    void Flush(FrameRenderer& renderer, float time, const D3DXVECTOR3* camera);

    int Count() const { return m_count; }
    const Entry& At(int i) const { return *m_order[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::unique_ptr<Entry>> m_records;  // owned, reused
    std::vector<Entry*> m_order;                    // the first m_count are in use
    int m_count = 0;
};

}  // namespace scenara
