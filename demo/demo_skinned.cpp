/*
 * Builds the text of the demo's skinned model as a DirectX .X file. MakeStalk makes a tapering
 * tube mesh, and WriteSwayingStalkX writes it with WriteXText. It then cuts that text's closing
 * lines so the SkinWeights blocks land inside the Mesh object, and puts the closing back. After
 * the mesh come a chain of nested bone frames and one animation set of rotation keys per bone. All
 * text goes through the `add` lambda, which formats into a fixed 200-byte buffer.
 */
#include "demo/demo_skinned.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demo/demo_meshes.h"

namespace scenara::demo {

namespace {

constexpr float kPiF = 3.14159265f;
constexpr int kTicksPerSecond = 4800;
constexpr int kRingsPerBone = 4;
constexpr int kSides = 12;
constexpr int kKeysPerPeriod = 8;
// Largest turn of one bone, radians.
constexpr float kSwayAngle = 0.28f;

// Makes rings+1 rings of kSides+1 vertices each. The seam vertex is repeated so u runs from 0 to 1
// without wrapping. Normals point straight out sideways and ignore the taper.
MeshData MakeStalk(float radius, float height, int rings) {
    MeshData m;
    for (int r = 0; r <= rings; ++r) {
        const float f = static_cast<float>(r) / static_cast<float>(rings);
        // The radius shrinks linearly with height: at the top (f = 1) it is 0.1 × radius, not
        // zero.
        const float ringRadius = radius * (1.0f - 0.9f * f);
        for (int s = 0; s <= kSides; ++s) {
            const float a = 2 * kPiF * static_cast<float>(s) / kSides;
            MeshVertex v;
            v.position =
                D3DXVECTOR3(ringRadius * std::cos(a), height * f, ringRadius * std::sin(a));
            v.normal = D3DXVECTOR3(std::cos(a), 0.0f, std::sin(a));
            v.u = static_cast<float>(s) / kSides;
            v.v = f;
            m.vertices.push_back(v);
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < kSides; ++s) {
            // a and b are neighbours on ring r, and c and d sit above them on ring r+1. Each quad
            // becomes two triangles, for example r=0, s=0 gives a=0, b=1, c=13, d=14.
            const std::uint32_t a = r * (kSides + 1) + s, b = a + 1, c = a + kSides + 1, d = c + 1;
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    }
    m.colour[0] = 0.35f, m.colour[1] = 0.85f, m.colour[2] = 0.55f;
    return m;
}

}  // namespace

std::string WriteSwayingStalkX(float radius, float height, int bones, float period) {
    // At least one bone, so `length` and the weight range below stay defined.
    bones = std::max(bones, 1);
    const int rings = bones * kRingsPerBone;
    const MeshData mesh = MakeStalk(radius, height, rings);
    const float length = height / static_cast<float>(bones);
    // Any single formatted piece longer than 200 bytes would be cut short by snprintf.
    char buf[200];
    std::string out;
    auto add = [&out, &buf](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        out += buf;
    };

    // The mesh as any demo model, then its skin inside the Mesh object.
    std::string body = WriteXText(mesh, "Body");
    const std::string tail = " }\n}\n";
    body.resize(body.size() - tail.size());
    out += body;
    // The header values are: at most two weights per vertex, at most two per face, then the bone
    // count.
    add("  XSkinMeshHeader {\n   2;\n   2;\n   %d;\n  }\n", bones);
    const std::size_t nv = mesh.vertices.size();
    for (int b = 0; b < bones; ++b) {
        std::vector<std::pair<std::size_t, float>> weights;
        for (std::size_t i = 0; i < nv; ++i) {
            // Between the middles of two bones the weight passes from one to the next.
            const float f = std::clamp(mesh.vertices[i].position.y / length - 0.5f, 0.0f,
                                       static_cast<float>(bones - 1));
            // Example with 3 bones and height 3 (length 1): y = 1.2 gives f = 0.7, lo = 0 and t =
            // 0.7, so Bone0 gets 0.3 and Bone1 gets 0.7. Vertices below y = 0.5 belong only to
            // Bone0, and the tip (f clamped to 2) only to Bone2.
            const int lo = std::min(static_cast<int>(f), bones - 1);
            const float t = f - static_cast<float>(lo);
            const float w = b == lo ? 1.0f - t : (b == lo + 1 ? t : 0.0f);
            // Zero weights are left out, so each vertex is listed under at most two bones and its
            // weights sum to 1.
            if (w > 0.0f) weights.emplace_back(i, w);
        }
        add("  SkinWeights {\n   \"Bone%d\";\n   %zu;\n", b, weights.size());
        for (std::size_t k = 0; k < weights.size(); ++k)
            add("   %zu%s\n", weights[k].first, k + 1 < weights.size() ? "," : ";");
        for (std::size_t k = 0; k < weights.size(); ++k)
            add("   %.4f%s\n", weights[k].second, k + 1 < weights.size() ? "," : ";");
        // Mesh space to the bone's own: the bone starts b lengths up.
        add("   1,0,0,0,0,1,0,0,0,0,1,0,0,%.5f,0,1;;\n  }\n", -length * static_cast<float>(b));
    }
    out += tail;

    // The bones: a chain, each one length above its parent.
    for (int b = 0; b < bones; ++b)
        add("%*sFrame Bone%d {\n%*s FrameTransformMatrix {\n%*s  1,0,0,0,0,1,0,0,0,0,1,0,0,%.5f,0,"
            "1;;\n%*s }\n",
            b, "", b, b, "", b, "", b == 0 ? 0.0f : length, b, "");
    // Closes the frames innermost first. Each frame was opened b spaces deep, so the indentation
    // matches.
    for (int b = bones - 1; b >= 0; --b) add("%*s}\n", b, "");

    add("AnimTicksPerSecond {\n %d;\n}\n", kTicksPerSecond);
    out += "AnimationSet Sway {\n";
    // Ticks between keys. For example, a period of 4 s gives 4·4800/8 = 2400, so the keys sit at
    // 0, 2400, …, 19200.
    const int step = static_cast<int>(std::lround(period * kTicksPerSecond / kKeysPerPeriod));
    for (int b = 0; b < bones; ++b) {
        // Key type 0 means rotation quaternions. Nine keys are written so the last (phase 2π)
        // repeats the first and the loop has no jump.
        add(" Animation {\n  { Bone%d }\n  AnimationKey {\n   0;\n   %d;\n", b, kKeysPerPeriod + 1);
        for (int k = 0; k <= kKeysPerPeriod; ++k) {
            const float phase = 2 * kPiF * static_cast<float>(k) / kKeysPerPeriod;
            // Each bone lags 0.7 rad behind the one below it, so the bend travels up the stalk.
            const float angle = kSwayAngle * std::sin(phase - 0.7f * static_cast<float>(b));
            // The quaternion is written as w,x,y,z = cos(a/2),0,0,sin(a/2), which is a turn of
            // `angle` about z.
            add("   %d;4;%.6f,0,0,%.6f;;%s\n", k * step, std::cos(angle / 2), std::sin(angle / 2),
                k < kKeysPerPeriod ? "," : ";");
        }
        out += "  }\n }\n";
    }
    out += "}\n";
    return out;
}

}  // namespace scenara::demo
