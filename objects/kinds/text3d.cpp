/*
 * Builds CText3D's extruded-text mesh and reads and writes its saved record. Setters and LoadBlob
 * only store settings and clear m_built; the next Render sees the 0 and calls Build, which creates
 * the text mesh through D3DX and installs it in the owner's CMeshObj, making one when the owner
 * has none. SaveBlob and LoadBlob handle the fields in the same order with fixed-width strings:
 * 256 + 4 + 4 + 4 + 100 + 4 + 4 = 376 bytes, the record size LoadBlob requires.
 */
#include "objects/kinds/text3d.h"

#include "d3dx/text.h"
#include "objects/load_x.h"
#include "objects/mesh_obj.h"
#include "objects/obj.h"
#include "scene/context.h"

namespace scenara {

namespace {

// What the user is told when no mesh could be made from the text.
constexpr const char* kTextBuildFailed = "errfdsfds";

// Keeps at most field - 1 characters, leaving room in the fixed field for a terminator; with field
// 100 a 150-character face name keeps 99.
std::string Cut(std::string s, std::size_t field) {
    if (s.size() > field - 1) s.resize(field - 1);
    return s;
}

}  // namespace

void CText3D::Render(FrameRenderer& renderer, float, int, int, int) {
    // Build sets m_built to 1 even when creation fails, so a failing text is tried once per
    // settings change, not on every frame.
    if (!m_built) Build(renderer);
}

void CText3D::Build(FrameRenderer& renderer) {
    if (!m_owner) return;
    // A mesh of another type is not reused; a new CMeshObj replaces it through SetMesh.
    auto* mesh = dynamic_cast<CMeshObj*>(m_owner->Mesh());
    if (!mesh) {
        auto made = std::make_unique<CMeshObj>("Mesh Object");
        mesh = made.get();
        m_owner->SetMesh(std::move(made));
    }
    gfx::Device* device = renderer.Device();
    const d3dx::TextFont font{m_face, m_height, m_weight, m_italic};
    std::unique_ptr<d3dx::Mesh> text;
    Error why;
    if (gfx::Succeeded(d3dx::D3DXCreateText(device, font, m_text, m_deviation, m_extrusion, &text,
                                            nullptr, &why))) {
        mesh->SetSystemMesh(device, std::move(text));
        // Without a device the mesh is not restored and stays in system memory only.
        if (device) mesh->RestoreDeviceObjects(device);
        mesh->SetMaterialCount(1);
    } else {
        // On failure the old text's mesh data is cleared rather than left showing.
        mesh->Destroy();
        DebugLog("3D text \"%s\" in \"%s\": %s", m_text.c_str(), m_face.c_str(),
                 why.reason.c_str());
        m_ctx.messages->Show(FormatMessageText("%s", kTextBuildFailed));
    }
    // The boxes are recomputed on both paths, so an emptied mesh also updates the owner's bounds.
    mesh->ComputeBox();
    ComputeObjectBox(*m_owner);
    m_built = 1;
    m_owner->SetName(kText3DFrameName);
    mesh->SetName(kText3DMeshName);
}

Bytes CText3D::SaveBlob() const {
    ByteWriter w;
    w.FixedString(m_text, kText3DTextSize);
    w.F32(m_deviation);
    w.F32(m_extrusion);
    w.I32(m_height);
    w.FixedString(m_face, kText3DFaceSize);
    w.I32(m_weight);
    w.I32(m_italic);
    return std::move(w).Release();
}

Status CText3D::LoadBlob(ByteSpan block) {
    // A short record is rejected before any field changes, so the previous settings survive;
    // longer blocks are accepted and the extra bytes ignored.
    if (block.size() < kText3DRecordSize)
        return Error{"", "3D text record holds " + std::to_string(block.size()) + " of " +
                             std::to_string(kText3DRecordSize) + " bytes"};
    ByteReader r(block);
    m_text = r.FixedString(kText3DTextSize);
    m_deviation = r.F32();
    m_extrusion = r.F32();
    m_height = r.I32();
    m_face = r.FixedString(kText3DFaceSize);
    m_weight = r.I32();
    m_italic = r.I32();
    // Loaded settings always trigger a rebuild at the next draw.
    m_built = 0;
    return Status::Ok();
}

void CText3D::SetText(std::string text) {
    m_text = Cut(std::move(text), kText3DTextSize);
    m_built = 0;
}

void CText3D::SetDeviation(float d) {
    m_deviation = d;
    m_built = 0;
}

void CText3D::SetExtrusion(float e) {
    m_extrusion = e;
    m_built = 0;
}

void CText3D::SetFont(std::string face, int height, int weight, int italic) {
    m_face = Cut(std::move(face), kText3DFaceSize);
    m_height = height;
    m_weight = weight;
    m_italic = italic;
    m_built = 0;
}

}  // namespace scenara
