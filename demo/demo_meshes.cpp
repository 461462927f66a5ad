/*
 * Builds the demo's solids as plain vertex and triangle lists and writes them as text .X files.
 * Each Make function pushes vertices on a grid of parameters, with seam columns repeated so
 * texture coordinates can run past 1, and then joins neighbours with Quad or fans. Append merges
 * parts into one MeshData. WriteXText orients every triangle by its vertex normals and emits
 * positions, faces, normals, texture coordinates and a single-material list.
 */
#include "demo/demo_meshes.h"

#include <cmath>
#include <cstdio>

namespace scenara::demo {
namespace {

constexpr float kPi = 3.14159265358979f;

// Values this close to zero are written as 0 (no "-1.2e-08" in the files).
double Tidy(float v) {
    // For example, -1.2e-8 is written as 0.
    return std::fabs(v) < 1e-5f ? 0.0 : static_cast<double>(v);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Two triangles, (a,b,c) and (a,c,d), that share the diagonal a–c.
void Quad(MeshData* m, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    for (std::uint32_t i : {a, b, c, a, c, d}) m->indices.push_back(i);
}

std::uint32_t Push(MeshData* m, const D3DXVECTOR3& p, const D3DXVECTOR3& n, float u, float v) {
    m->vertices.push_back({p, n, u, v});
    return static_cast<std::uint32_t>(m->vertices.size() - 1);
}

// A disc cap at height y facing `up` (+1) or down (-1).
void Cap(MeshData* m, float radius, float y, int segments, float up) {
    const D3DXVECTOR3 n(0, up, 0);
    const std::uint32_t centre = Push(m, {0, y, 0}, n, 0.5f, 0.5f);
    const std::uint32_t first = static_cast<std::uint32_t>(m->vertices.size());
    for (int i = 0; i <= segments; ++i) {
        const float a = 2 * kPi * i / segments;
        Push(m, {radius * std::cos(a), y, radius * std::sin(a)}, n, 0.5f + 0.5f * std::cos(a),
             0.5f + 0.5f * std::sin(a));
    }
    for (int i = 0; i < segments; ++i) {
        m->indices.push_back(centre);
        m->indices.push_back(first + i);
        m->indices.push_back(first + i + 1);
    }
}

}  // namespace

MeshData MakeGrid(float size, int cells, float repeat) {
    MeshData m;
    const D3DXVECTOR3 up(0, 1, 0);
    // (cells + 1)² vertices stored row by row along z. For cell (x, z), a = z·(cells + 1) + x and
    // b is the vertex one row further; with cells = 2, cell (1, 0) has a = 1 and b = 4.
    for (int z = 0; z <= cells; ++z) {
        for (int x = 0; x <= cells; ++x) {
            const float fx = static_cast<float>(x) / cells, fz = static_cast<float>(z) / cells;
            Push(&m, {(fx - 0.5f) * size, 0, (fz - 0.5f) * size}, up, fx * repeat, fz * repeat);
        }
    }
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            const std::uint32_t a = z * (cells + 1) + x, b = a + cells + 1;
            Quad(&m, a, b, b + 1, a + 1);
        }
    }
    return m;
}

MeshData MakeCylinder(float radius, float height, int segments) {
    MeshData m;
    // Two vertices per angle, bottom at even and top at odd indices. Step i = segments repeats i =
    // 0 with u = 2, so u runs 0..2 without jumping back at the seam.
    for (int i = 0; i <= segments; ++i) {
        const float a = 2 * kPi * i / segments;
        const D3DXVECTOR3 n(std::cos(a), 0, std::sin(a));
        const float u = static_cast<float>(i) / segments * 2;
        Push(&m, {radius * n.x, 0, radius * n.z}, n, u, 1);
        Push(&m, {radius * n.x, height, radius * n.z}, n, u, 0);
    }
    for (int i = 0; i < segments; ++i) {
        const std::uint32_t a = 2 * i;
        Quad(&m, a, a + 1, a + 3, a + 2);
    }
    // The caps push their own vertices with axial normals, so the rim keeps sharp edges against
    // the side.
    Cap(&m, radius, height, segments, 1);
    Cap(&m, radius, 0, segments, -1);
    return m;
}

MeshData MakeSphere(float radius, int slices, int stacks, bool inward, float repeat) {
    MeshData m;
    // theta runs from the +y pole (0) to the -y pole (π). The position is taken from the outward
    // normal before any flip. v reaches ceil(repeat / 2): 2 for repeat = 3, and 1 for repeat = 1.
    for (int s = 0; s <= stacks; ++s) {
        const float theta = kPi * s / stacks;
        for (int i = 0; i <= slices; ++i) {
            const float phi = 2 * kPi * i / slices;
            D3DXVECTOR3 n(std::sin(theta) * std::cos(phi), std::cos(theta),
                          std::sin(theta) * std::sin(phi));
            const D3DXVECTOR3 p = n * radius;
            if (inward) n = -n;
            Push(&m, p, n, repeat * i / slices, std::ceil(repeat / 2) * s / stacks);
        }
    }
    for (int s = 0; s < stacks; ++s) {
        for (int i = 0; i < slices; ++i) {
            const std::uint32_t a = s * (slices + 1) + i, b = a + slices + 1;
            Quad(&m, a, b, b + 1, a + 1);
        }
    }
    return m;
}

MeshData MakeTorus(float major, float minor, int rings, int sides) {
    MeshData m;
    for (int r = 0; r <= rings; ++r) {
        const float a = 2 * kPi * r / rings;
        const D3DXVECTOR3 centre(major * std::cos(a), 0, major * std::sin(a));
        for (int s = 0; s <= sides; ++s) {
            const float b = 2 * kPi * s / sides;
            // Unit direction from the tube's centre circle; the vertex sits minor along it, and u
            // wraps 4 times around the ring.
            const D3DXVECTOR3 n(std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a));
            Push(&m, centre + n * minor, n, static_cast<float>(r) / rings * 4,
                 static_cast<float>(s) / sides);
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < sides; ++s) {
            const std::uint32_t a = r * (sides + 1) + s, b = a + sides + 1;
            Quad(&m, a, b, b + 1, a + 1);
        }
    }
    return m;
}

MeshData MakeGem(float radius, float crown, float pavilion, int facets) {
    MeshData m;
    const D3DXVECTOR3 top(0, crown, 0), bottom(0, -pavilion, 0);
    // The table (a smaller ring) sits under the tip so the crown reads as cut facets.
    for (int i = 0; i < facets; ++i) {
        const float a0 = 2 * kPi * i / facets, a1 = 2 * kPi * (i + 1) / facets;
        const D3DXVECTOR3 g0(radius * std::cos(a0), 0, radius * std::sin(a0));
        const D3DXVECTOR3 g1(radius * std::cos(a1), 0, radius * std::sin(a1));
        // Each facet triangle pushes its own three vertices with one shared normal, so no vertex
        // is shared and shading is flat.
        for (const D3DXVECTOR3& apex : {top, bottom}) {
            D3DXVECTOR3 e1 = g0 - apex, e2 = g1 - apex, n;
            D3DXVec3Cross(&n, &e1, &e2);
            n = Normalized(n);
            const D3DXVECTOR3 mid = (g0 + g1 + apex) * (1.0f / 3);
            // A normal pointing toward the origin (its dot product with the triangle's centroid is
            // negative) is flipped, so every facet faces outward.
            if (D3DXVec3Dot(&n, &mid) < 0) n = -n;
            const float v = apex.y > 0 ? 0.0f : 1.0f;
            const std::uint32_t a = Push(&m, apex, n, (i + 0.5f) / facets, v);
            const std::uint32_t b = Push(&m, g0, n, static_cast<float>(i) / facets, 0.5f);
            const std::uint32_t c = Push(&m, g1, n, static_cast<float>(i + 1) / facets, 0.5f);
            m.indices.insert(m.indices.end(), {a, b, c});
        }
    }
    return m;
}

MeshData MakeRingBand(float inner, float outer, int segments) {
    MeshData m;
    // Each side pushes its own vertex rows with a ±y normal and the same index order; v repeats 8
    // times around the band.
    for (float side : {1.0f, -1.0f}) {
        const D3DXVECTOR3 n(0, side, 0);
        const std::uint32_t first = static_cast<std::uint32_t>(m.vertices.size());
        for (int i = 0; i <= segments; ++i) {
            const float a = 2 * kPi * i / segments;
            const float c = std::cos(a), s = std::sin(a);
            const float v = static_cast<float>(i) / segments * 8;
            Push(&m, {inner * c, 0, inner * s}, n, 0, v);
            Push(&m, {outer * c, 0, outer * s}, n, 1, v);
        }
        for (int i = 0; i < segments; ++i) {
            const std::uint32_t a = first + 2 * i;
            Quad(&m, a, a + 1, a + 3, a + 2);
        }
    }
    return m;
}

// Indices are shifted by the vertex count already in `mesh`. Only positions move; normals and
// part's material fields are not taken.
void Append(MeshData* mesh, const MeshData& part, const D3DXVECTOR3& offset) {
    const auto base = static_cast<std::uint32_t>(mesh->vertices.size());
    for (MeshVertex v : part.vertices) {
        v.position = v.position + offset;
        mesh->vertices.push_back(v);
    }
    for (std::uint32_t i : part.indices) mesh->indices.push_back(base + i);
}

std::string WriteXText(const MeshData& mesh, const std::string& frameName) {
    std::string out = "xof 0302txt 0032\n\n";
    char buf[160];
    // Each formatted piece must fit in buf's 160 bytes, since snprintf cuts off longer output.
    auto add = [&out, &buf](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        out += buf;
    };
    // "," after every element but the last, which gets ";": for n = 3 this gives ",", ",", ";".
    auto sep = [](std::size_t i, std::size_t n) { return i + 1 < n ? "," : ";"; };
    const std::size_t nv = mesh.vertices.size(), nf = mesh.indices.size() / 3;

    add("Frame %s {\n FrameTransformMatrix {\n  1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;\n }\n",
        frameName.c_str());
    add(" Mesh %sMesh {\n  %zu;\n", frameName.c_str(), nv);
    for (std::size_t i = 0; i < nv; ++i) {
        const D3DXVECTOR3& p = mesh.vertices[i].position;
        add("%.5g;%.5g;%.5g;%s\n", Tidy(p.x), Tidy(p.y), Tidy(p.z), sep(i, nv));
    }
    // Each triangle goes out clockwise seen from outside: when the face's winding disagrees
    // with its vertex normals, two corners swap.
    std::vector<std::uint32_t> tri(mesh.indices);
    for (std::size_t f = 0; f < nf; ++f) {
        const D3DXVECTOR3& a = mesh.vertices[tri[3 * f]].position;
        const D3DXVECTOR3& b = mesh.vertices[tri[3 * f + 1]].position;
        const D3DXVECTOR3& c = mesh.vertices[tri[3 * f + 2]].position;
        D3DXVECTOR3 e1 = b - a, e2 = c - a, n;
        D3DXVec3Cross(&n, &e1, &e2);
        D3DXVECTOR3 avg = mesh.vertices[tri[3 * f]].normal + mesh.vertices[tri[3 * f + 1]].normal +
                          mesh.vertices[tri[3 * f + 2]].normal;
        // After the swap, the cross product (b − a) × (c − a) points the same way as the sum of
        // the three corner normals.
        if (D3DXVec3Dot(&n, &avg) < 0) std::swap(tri[3 * f + 1], tri[3 * f + 2]);
    }
    add("  %zu;\n", nf);
    for (std::size_t f = 0; f < nf; ++f)
        add("3;%u,%u,%u;%s\n", tri[3 * f], tri[3 * f + 1], tri[3 * f + 2], sep(f, nf));

    add("  MeshNormals {\n   %zu;\n", nv);
    for (std::size_t i = 0; i < nv; ++i) {
        const D3DXVECTOR3& n = mesh.vertices[i].normal;
        add("%.3g;%.3g;%.3g;%s\n", Tidy(n.x), Tidy(n.y), Tidy(n.z), sep(i, nv));
    }
    // Normal i belongs to vertex i, so the normal face list repeats the (reoriented) triangle
    // list.
    add("   %zu;\n", nf);
    for (std::size_t f = 0; f < nf; ++f)
        add("3;%u,%u,%u;%s\n", tri[3 * f], tri[3 * f + 1], tri[3 * f + 2], sep(f, nf));
    out += "  }\n";

    add("  MeshTextureCoords {\n   %zu;\n", nv);
    for (std::size_t i = 0; i < nv; ++i)
        add("%.4g;%.4g;%s\n", Tidy(mesh.vertices[i].u), Tidy(mesh.vertices[i].v), sep(i, nv));
    out += "  }\n";

    // One material and nf face entries, all 0, with the list closed by ";;".
    add("  MeshMaterialList {\n   1;\n   %zu;\n", nf);
    for (std::size_t f = 0; f < nf; ++f) add("   0%s\n", f + 1 < nf ? "," : ";;");
    // Diffuse RGBA, specular power and specular colour, then an emissive colour that is always
    // zero.
    add("   Material {\n    %.3f;%.3f;%.3f;%.3f;;\n    %.1f;\n    %.3f;%.3f;%.3f;;\n"
        "    0.000;0.000;0.000;;\n   }\n",
        mesh.colour[0], mesh.colour[1], mesh.colour[2], mesh.colour[3], mesh.power,
        mesh.specular[0], mesh.specular[1], mesh.specular[2]);
    out += "  }\n }\n}\n";
    return out;
}

}  // namespace scenara::demo
