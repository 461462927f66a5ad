/*
 * Implements CAlphaStash. Add fills reused Entry records through m_order, and Flush sorts them by
 * camera distance, draws each with alpha blending and resets the count for the next frame.
 */
#include "objects/alpha_stash.h"

#include <algorithm>

#include "gfx/device.h"
#include "math/d3dx_math.h"
#include "objects/frame.h"

namespace scenara {

CAlphaStash::CAlphaStash() {
    m_records.reserve(kAlphaStashSlots);
    m_order.reserve(kAlphaStashSlots);
}

void CAlphaStash::Add(CFrame& frame, MaterialBinding* parentBinding, int materials, int textures) {
    // Every record is in use, so a new one is made and the stash grows past kAlphaStashSlots
    // rather than dropping a frame.
    if (m_count == static_cast<int>(m_order.size())) {
        m_records.push_back(std::make_unique<Entry>());
        m_order.push_back(m_records.back().get());
    }
    Entry& e = *m_order[static_cast<std::size_t>(m_count)];
    e.frame = &frame;
    e.parentBinding = parentBinding;
    e.materials = materials;
    e.textures = textures;
    ++m_count;
}

void CAlphaStash::Clear() {
    // Resets distances on every record, including unused ones.
    for (Entry* e : m_order) e->distance = -1.0f;
    m_count = 0;
}

void CAlphaStash::Sort(const D3DXVECTOR3* camera) {
    if (!camera) return;
    for (int i = 0; i < m_count; ++i) {
        Entry& e = *m_order[static_cast<std::size_t>(i)];
        const D3DXMATRIX& m = e.frame->Transform().Combined();
        // Elements _41 to _43 of the combined matrix hold the frame's world translation.
        D3DXVECTOR3 d(camera->x - m._41, camera->y - m._42, camera->z - m._43);
        e.distance = D3DXVec3Length(&d);
    }
    // Only the first m_count entries are sorted; descending distance draws far before near.
    std::stable_sort(m_order.begin(), m_order.begin() + m_count,
                     [](const Entry* a, const Entry* b) { return a->distance > b->distance; });
}

void CAlphaStash::Flush(FrameRenderer& renderer, float time, const D3DXVECTOR3* camera) {
    Sort(camera);
    // Without a device the blend states are skipped, but the frames are still rendered.
    if (gfx::Device* dev = renderer.Device()) {
        dev->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
        dev->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
    }
    // Drawing an entry never adds to the stash (single = 1), so the count stays put.
    for (int i = 0; i < m_count; ++i) {
        Entry& e = *m_order[static_cast<std::size_t>(i)];
        e.frame->RenderFrames(renderer, time, e.parentBinding, e.materials, e.textures, 1);
    }
    Clear();
}

}  // namespace scenara
