/*
 * TextureWrap moves a texture stage's coordinates through a chain of matrices: a base for tiling
 * and origin, a yaw-pitch-roll direction, an optional rotation and an optional translation from
 * velocity or offset. The setters rebuild the cached matrices they touch, and Apply inverts the
 * combined transform and programs one device stage with it and with a coordinate source chosen by
 * mode. Save and Load carry the vectors in one keyed block, and ApplyWraps runs the wraps of one
 * binding row over the first stages.
 */
#include "objects/texture_wrap.h"

#include "common/block_container.h"
#include "common/json.h"
#include "gfx/device.h"
#include "math/d3dx_math.h"
#include "objects/device_matrix.h"
#include "objects/frame.h"

namespace scenara {

using namespace gfx;

namespace {

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXMATRIX YawPitchRoll(const D3DXVECTOR3& angles) {
    D3DXMATRIX m;
    // Angles are taken as x pitch, y yaw, z roll.
    D3DXMatrixRotationYawPitchRoll(&m, angles.y, angles.x, angles.z);
    return m;
}

D3DXMATRIX Translation(const D3DXVECTOR3& v) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, v.x, v.y, v.z);
    return m;
}

D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &a, &b);
    return m;
}

void WriteVec(ByteWriter& w, const float* v, int n) {
    for (int i = 0; i < n; ++i) w.F32(v[i]);
}

void ReadVec(ByteReader& r, float* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = r.F32();
}

}  // namespace

TextureWrap::TextureWrap(const D3DXVECTOR3* size)
    : m_base(Identity()),
      m_directionMatrix(Identity()),
      m_rotationMatrix(Identity()),
      m_offsetMatrix(Identity()),
      m_sizeLink(size) {
    // The vectors are declared after the matrices, so the matrices are made from them here.
    m_directionMatrix = YawPitchRoll(m_direction);
    RebuildBase();
}

// base = Scaling(sx, sy, 1) x Translation(origin x size); the environment mode tiles over the
// unit sphere of normals, the others over the object's size.
void TextureWrap::RebuildBase() {
    // Example: size (4, 2), tile (2, 1) and origin (0.5, 0) outside environment mode give scale
    // (2, 2) and translation (2, 0, 0).
    const D3DXVECTOR3 size = Size();
    float sx, sy;
    if (m_mode == kWrapEnvironment) {
        sx = 1.0f / m_tile.x;
        sy = 1.0f / m_tile.y;
    } else {
        sx = size.x / m_tile.x;
        sy = size.y / m_tile.y;
    }
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, sx, sy, 1.0f);
    m_base =
        Multiply(scaling, Translation(D3DXVECTOR3(m_origin.x * size.x, m_origin.y * size.y, 0.0f)));
}

void TextureWrap::SetDirection(float x, float y, float z) {
    m_direction = D3DXVECTOR3(x, y, z);
    // Only the direction and base matrices are rebuilt; a velocity offset already set keeps the
    // direction it was turned by.
    m_directionMatrix = YawPitchRoll(m_direction);
    RebuildBase();
}

void TextureWrap::SetRotation(float x, float y, float z) {
    m_rotation = D3DXVECTOR3(x, y, z);
    // Any non-zero angle turns the rotation on; all zero leaves it out of Transform.
    m_rotationOn = (x != 0 || y != 0 || z != 0) ? 1 : 0;
    m_rotationMatrix = YawPitchRoll(m_rotation);
}

void TextureWrap::SetWrapVelocity(float u, float v) {
    m_velocity = D3DXVECTOR2(u, v);
    m_velocityOn = (u != 0 || v != 0) ? 1 : 0;
    // v is negated and the pair turned by the direction matrix as it is now. Example: (0.1, 0.2)
    // with zero direction gives offset (0.1, -0.2, 0).
    const D3DXVECTOR3 uv(u, -v, 0.0f);
    D3DXVec3TransformNormal(&m_velocityOffset, &uv, &m_directionMatrix);
    m_offsetMatrix = Translation(m_velocityOffset);
}

void TextureWrap::SetOffset(float x, float y, float z) {
    // The offset shares the velocity flag and offset matrix with SetWrapVelocity, so whichever is
    // called last decides the translation; the stored velocity vectors stay as they were.
    m_velocityOn = (x != 0 || y != 0 || z != 0) ? 1 : 0;
    m_offsetMatrix = Translation(D3DXVECTOR3(x, y, z));
}

void TextureWrap::SetOrigin(float x, float y) {
    m_origin = D3DXVECTOR2(x, y);
    RebuildBase();
}

void TextureWrap::SetTile(float x, float y) {
    // A zero tile is replaced by kMinWrapTile before RebuildBase divides by it.
    m_tile = D3DXVECTOR2(x == 0 ? kMinWrapTile : x, y == 0 ? kMinWrapTile : y);
    RebuildBase();
}

D3DXMATRIX TextureWrap::Transform(const D3DXMATRIX& world, const D3DXMATRIX& view) const {
    // Order: direction, then rotation, then offset, all after the base; projected mode then
    // appends world × view.
    D3DXMATRIX s = m_directionMatrix;
    if (m_rotationOn) s = Multiply(s, m_rotationMatrix);
    if (m_velocityOn) s = Multiply(s, m_offsetMatrix);
    D3DXMATRIX t = Multiply(m_base, s);
    if (m_mode == kWrapProjected) t = Multiply(t, Multiply(world, view));
    return t;
}

// Device calls: mode 0 resets the stage (transform, flags, index); mode 4 first selects
// reflection vectors with three coordinates; modes 1..4 then set the inverted transform, and
// modes 1..3 two coordinates and their coordinate source.
void TextureWrap::Apply(Device& device, int stage) const {
    const DWORD st = static_cast<DWORD>(stage);
    if (m_mode == kWrapOriginal) {
        const D3DMATRIX id = ToDeviceMatrix(Identity());
        device.SetTransform(D3DTS_TEXTURE0 + st, &id);
        device.SetTextureStageState(st, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device.SetTextureStageState(st, D3DTSS_TEXCOORDINDEX, 0);
        return;
    }
    if (m_mode == kWrapCubeMapping) {
        device.SetTextureStageState(st, D3DTSS_TEXCOORDINDEX,
                                    D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        device.SetTextureStageState(st, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    }
    D3DXMATRIX world = Identity(), view = Identity();
    // Projected mode reads the device's current world and view, so those must be set before Apply.
    if (m_mode == kWrapProjected) {
        D3DMATRIX w{}, v{};
        device.GetTransform(D3DTS_WORLD, &w);
        device.GetTransform(D3DTS_VIEW, &v);
        world = FromDeviceMatrix(w);
        view = FromDeviceMatrix(v);
    }
    const D3DXMATRIX t = Transform(world, view);
    D3DXMATRIX inverse;
    // A singular transform, such as one scaled by a zero size, falls back to identity.
    if (!D3DXMatrixInverse(&inverse, nullptr, &t)) inverse = Identity();
    const D3DMATRIX m = ToDeviceMatrix(inverse);
    device.SetTransform(D3DTS_TEXTURE0 + st, &m);
    // Cube mapping keeps its three coordinates: two would drop the reflection's depth.
    if (m_mode == kWrapCubeMapping) return;
    device.SetTextureStageState(st, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // Environment mode uses camera-space normals, the other two-coordinate modes camera-space
    // positions.
    device.SetTextureStageState(
        st, D3DTSS_TEXCOORDINDEX,
        m_mode == kWrapEnvironment ? D3DTSS_TCI_CAMERASPACENORMAL : D3DTSS_TCI_CAMERASPACEPOSITION);
}

Bytes TextureWrap::Save() const {
    ByteWriter w;
    w.I16(m_mode);
    w.I16(m_reserved);
    // The size written is what Size() reports at save time.
    const D3DXVECTOR3 size = Size();
    WriteVec(w, size, 3);
    WriteVec(w, m_direction, 3);
    WriteVec(w, m_rotation, 3);
    // Layout: two 16-bit fields, four 3-float vectors, three 2-float vectors and two 32-bit flags,
    // 84 bytes in all.
    WriteVec(w, m_velocityOffset, 3);
    WriteVec(w, m_origin, 2);
    WriteVec(w, m_tile, 2);
    WriteVec(w, m_velocity, 2);
    w.I32(m_rotationOn);
    w.I32(m_velocityOn);
    BlockContainer c;
    c.SetBlock(kWrapRecordKey, w.bytes());
    return c.Serialize();
}

Status TextureWrap::Load(ByteSpan block, std::string_view file) {
    BlockContainer c;
    if (Status st = c.Parse(block, file); !st) return st;
    const Bytes* rec = c.GetBlock(kWrapRecordKey);
    // A missing block or short record returns an error before any field changes.
    if (!rec || rec->size() < kWrapRecordSize)
        return Error{std::string(file), "texture wrap record is missing or too short"};
    ByteReader r(*rec);
    m_mode = r.I16();
    m_reserved = r.I16();
    ReadVec(r, m_size, 3);
    // The loaded size replaces any link, so the wrap no longer follows a linked size.
    m_sizeLink = nullptr;
    ReadVec(r, m_direction, 3);
    ReadVec(r, m_rotation, 3);
    ReadVec(r, m_velocityOffset, 3);
    ReadVec(r, m_origin, 2);
    ReadVec(r, m_tile, 2);
    ReadVec(r, m_velocity, 2);
    m_rotationOn = r.I32();
    m_velocityOn = r.I32();
    m_directionMatrix = YawPitchRoll(m_direction);
    m_rotationMatrix = YawPitchRoll(m_rotation);
    // The matrices are rebuilt from the stored vectors; the velocity offset is taken as stored,
    // not recomputed from velocity and direction.
    m_offsetMatrix = Translation(m_velocityOffset);
    RebuildBase();
    return Status::Ok();
}

void TextureWrap::WriteJson(JsonWriter& w, ByteSpan block) {
    TextureWrap wrap;
    // Parsed into a temporary wrap; a block that fails to load writes no fields.
    if (!wrap.Load(block).ok()) return;
    auto vec3 = [&w](std::string_view name, const D3DXVECTOR3& v) {
        w.Key(name).BeginArray().Double(v.x).Double(v.y).Double(v.z).EndArray();
    };
    auto vec2 = [&w](std::string_view name, const D3DXVECTOR2& v) {
        w.Key(name).BeginArray().Double(v.x).Double(v.y).EndArray();
    };
    w.Field("mode", static_cast<int>(wrap.m_mode));
    w.Field("option", static_cast<int>(wrap.m_reserved));
    vec3("size", wrap.m_size);
    vec3("direction", wrap.m_direction);
    vec3("rotation", wrap.m_rotation);
    vec3("velocity_offset", wrap.m_velocityOffset);
    vec2("origin", wrap.m_origin);
    vec2("tile", wrap.m_tile);
    vec2("velocity", wrap.m_velocity);
    w.Field("rotation_on", wrap.m_rotationOn);
    w.Field("velocity_on", wrap.m_velocityOn);
}

void ApplyWraps(Device& device, const MaterialBinding& binding, int row) {
    // Rows outside the binding, null rows and null stage entries are skipped, and stages from
    // kAppliedWrapStages on are never applied.
    if (row < 0 || row >= kBindingPassRows) return;
    const auto& wrapRow = binding.wraps[static_cast<std::size_t>(row)];
    if (!wrapRow) return;
    for (int stage = 0; stage < kAppliedWrapStages; ++stage)
        if (const auto& wrap = (*wrapRow)[static_cast<std::size_t>(stage)])
            wrap->Apply(device, stage);
}

}  // namespace scenara
