// CText3D (kind 101): a line of text in a TrueType face, extruded into a mesh that becomes the
// owner's mesh, so it is lit, textured and animated like any loaded object. The mesh is
// (re)built at the next draw whenever the built flag is 0: after creation, after loading and
// after any setting changed.
//
// Saved data (kind data of the scene file, 376 bytes, little-endian):
//
//   | offset | width     | field                           |
//   |--------|-----------|---------------------------------|
//   | 0      | char[256] | text                            |
//   | 256    | float     | deviation (chordal, em units)   |
//   | 260    | float     | extrusion (depth along z)       |
//   | 264    | int32     | font height                     |
//   | 268    | char[100] | face name                       |
//   | 368    | int32     | font weight (400 normal)        |
//   | 372    | int32     | italic (0 / 1)                  |
#pragma once

#include <string>

#include "objects/obj_kind.h"

namespace scenara {

struct Context;

inline constexpr std::size_t kText3DRecordSize = 376;
inline constexpr std::size_t kText3DTextSize = 256;
inline constexpr std::size_t kText3DFaceSize = 100;

inline constexpr const char* kDefaultText3D = "Your 3D Text Here";
inline constexpr const char* kDefaultText3DFace = "Webdings";
inline constexpr float kDefaultText3DDeviation = 0.01f;
inline constexpr float kDefaultText3DExtrusion = 0.5f;
inline constexpr int kDefaultText3DHeight = 12;
inline constexpr int kDefaultText3DWeight = 400;

// Name the owner's root frame and its mesh get once the text is built.
inline constexpr const char* kText3DFrameName = "3D Text Frame";
inline constexpr const char* kText3DMeshName = "Settings";

class CText3D : public CObjKind {
public:
    explicit CText3D(Context& ctx) : m_ctx(ctx) {}

    CObjKind* GetKindObject() override { return this; }
    int GetKind() const override { return kKindText3D; }
    // Builds the mesh when it is out of date; the owner frame draws it as its mesh.
    void Render(FrameRenderer& renderer, float t, int row, int materials, int textures) override;
    Bytes SaveBlob() const override;
    Status LoadBlob(ByteSpan block) override;

    // Gives the owner the text mesh for `renderer`'s device (kept in system memory without
    // one). On failure the owner keeps no mesh data and the user is told "errfdsfds".
    void Build(FrameRenderer& renderer);

    // Settings; each marks the mesh out of date. Texts longer than their fields are cut.
    const std::string& Text() const { return m_text; }
    void SetText(std::string text);
    float Deviation() const { return m_deviation; }
    void SetDeviation(float d);
    float Extrusion() const { return m_extrusion; }
    void SetExtrusion(float e);
    int Height() const { return m_height; }
    const std::string& Face() const { return m_face; }
    int Weight() const { return m_weight; }
    int Italic() const { return m_italic; }
    void SetFont(std::string face, int height, int weight, int italic);

private:
    Context& m_ctx;
    std::string m_text = kDefaultText3D;
    float m_deviation = kDefaultText3DDeviation;
    float m_extrusion = kDefaultText3DExtrusion;
    int m_height = kDefaultText3DHeight;
    std::string m_face = kDefaultText3DFace;
    int m_weight = kDefaultText3DWeight;
    int m_italic = 0;
};

}  // namespace scenara
