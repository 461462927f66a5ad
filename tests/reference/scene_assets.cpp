/*
 * Reads the two reference-scene inputs that the replay needs besides its trace. For texture names,
 * the scene file is read whole, its zlib payload is inflated, and Blocks splits the result into
 * keyed blocks; block kTextureListKey is split again and each full-size record gives one name.
 * Text meshes are scanned by XTokens, whose cursor only moves forward, so ReadTextMesh enters
 * Mesh, MeshNormals and MeshTextureCoords in that order and reads each block's numbers before
 * entering the next. The corners then become an interleaved vertex buffer and a fanned 16-bit
 * index list.
 */
#include "tests/reference/scene_assets.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "common/file_io.h"

namespace scenara::reference {
namespace {

constexpr std::int32_t kTextureListKey = 101;
constexpr std::int32_t kTextureRecordKeyBase = 100;
constexpr std::size_t kTextureRecordBytes = 520;
constexpr std::size_t kTextureNameBytes = 255;

// The packed form is a U32 stream length, a U32 that is not used, then the zlib stream. A file
// shorter than the stated length fails before zlib is touched.
Result<Bytes> Inflate(ByteSpan packed, const std::string& file) {
    ByteReader r(packed);
    const std::uint32_t length = r.U32();
    r.U32();  // the unpacking space the program allocates
    ByteSpan stream = r.Take(length);
    if (!r.ok()) return Error{file, "truncated packed container"};
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Error{file, "zlib unavailable"};
    Bytes out;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    int rc = Z_OK;
    // Output grows by 64 KiB per round and is trimmed to what inflate wrote, so a 150 KiB result
    // takes three rounds. rc leaves Z_OK on Z_STREAM_END or on an error such as Z_BUF_ERROR, which
    // happens when input runs out before the stream ends; anything but Z_STREAM_END is reported as
    // corrupt.
    while (rc == Z_OK) {
        const std::size_t at = out.size();
        out.resize(at + 65536);
        z.next_out = out.data() + at;
        z.avail_out = 65536;
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return Error{file, "corrupt zlib stream"};
    return out;
}

// Blocks of a flattened container: count, (key, size) pairs, then the bytes.
Result<std::map<std::int32_t, ByteSpan>> Blocks(ByteSpan flat, const std::string& file) {
    ByteReader r(flat);
    const std::uint32_t n = r.U32();
    // Each (key, size) head takes 8 bytes, so a count above size / 8 cannot fit. A 100-byte
    // container allows at most 12 heads.
    if (!r.ok() || n > flat.size() / 8) return Error{file, "corrupt container"};
    std::vector<std::pair<std::int32_t, std::uint32_t>> heads;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t key = r.I32();
        heads.emplace_back(key, r.U32());
    }
    std::map<std::int32_t, ByteSpan> blocks;
    // Block bytes follow all the heads, in head order. If a key appears twice, the later block is
    // kept.
    for (const auto& [key, size] : heads) blocks[key] = r.Take(size);
    if (!r.ok()) return Error{file, "truncated container"};
    return blocks;
}

// The numbers of a text .X file, in order; names, braces and strings are skipped.
struct XTokens {
    std::string text;
    // This cursor is shared by Enter and Number. It never moves back, so blocks must be read in
    // file order.
    std::size_t pos = 0;

    // Moves past the next occurrence of `word` followed by '{'.
    bool Enter(const char* word) {
        // This is a substring search from pos, so "Mesh" also matches inside "MeshNormals"; the
        // first match at or after the cursor wins.
        const std::size_t at = text.find(word, pos);
        if (at == std::string::npos) return false;
        const std::size_t brace = text.find('{', at);
        if (brace == std::string::npos) return false;
        pos = brace + 1;
        return true;
    }
    bool Number(double* v) {
        // Separators such as ';', ',' and whitespace are stepped over, but a brace stops the scan,
        // so a read never leaves the current block. In "3;\n-1.5,0;" successive calls give 3, -1.5
        // and 0.
        while (pos < text.size() && !(std::isdigit(static_cast<unsigned char>(text[pos])) ||
                                      text[pos] == '-' || text[pos] == '.')) {
            if (text[pos] == '{' || text[pos] == '}') return false;  // left the block
            ++pos;
        }
        if (pos >= text.size()) return false;
        char* end = nullptr;
        *v = std::strtod(text.c_str() + pos, &end);
        if (end == text.c_str() + pos) return false;
        pos = std::size_t(end - text.c_str());
        return true;
    }
    bool Count(std::size_t* n, std::size_t max) {
        double v = 0;
        // Rejects negative values, values above max, and fractions. For example, 2.5 becomes 2 as
        // a size_t, and 2.0 differs from 2.5, so the call fails.
        if (!Number(&v) || v < 0 || v > double(max) || v != double(std::size_t(v))) return false;
        *n = std::size_t(v);
        return true;
    }
};

// Reads a face count, then for each face a corner count from 3 to 64 and that many indices, each
// at most vertex_count - 1. An X face "4;0,1,2,3;" becomes one four-corner face.
bool ReadFaces(XTokens& t, std::size_t vertex_count, std::vector<std::vector<std::size_t>>* faces) {
    std::size_t n = 0;
    if (!t.Count(&n, 1 << 20)) return false;
    faces->resize(n);
    for (auto& f : *faces) {
        std::size_t corners = 0;
        if (!t.Count(&corners, 64) || corners < 3) return false;
        f.resize(corners);
        for (std::size_t& i : f) {
            if (!t.Count(&i, vertex_count - 1)) return false;
        }
    }
    return true;
}

}  // namespace

Result<std::map<int, std::string>> ReadSceneTextureNames(const std::string& path) {
    Result<Bytes> file = ReadWholeFile(path);
    if (!file) return file.error();
    Result<Bytes> flat = Inflate(*file, path);
    if (!flat) return flat.error();
    auto top = Blocks(*flat, path);
    if (!top) return top.error();
    auto list_block = top->find(kTextureListKey);
    if (list_block == top->end()) return std::map<int, std::string>{};
    auto list = Blocks(list_block->second, path);
    if (!list) return list.error();
    std::map<int, std::string> names;
    for (const auto& [key, bytes] : *list) {
        if (key <= kTextureRecordKeyBase || bytes.size() != kTextureRecordBytes) continue;
        ByteReader r(bytes);
        names[key - kTextureRecordKeyBase] = r.FixedString(kTextureNameBytes);
    }
    return names;
}

Result<TextMesh> ReadTextMesh(const std::string& path) {
    Result<Bytes> file = ReadWholeFile(path);
    if (!file) return file.error();
    XTokens t{std::string(file->begin(), file->end())};
    if (t.text.rfind("xof 0302txt", 0) != 0 && t.text.rfind("xof 0303txt", 0) != 0) {
        return Error{path, "not a text .X file"};
    }
    auto bad = [&](const char* what) { return Error{path, std::string("bad ") + what}; };

    std::size_t nv = 0;
    if (!t.Enter("Mesh") || !t.Count(&nv, 65535)) return bad("vertex count");
    std::vector<double> pos(nv * 3);
    for (double& v : pos) {
        if (!t.Number(&v)) return bad("vertices");
    }
    std::vector<std::vector<std::size_t>> faces;
    if (!ReadFaces(t, nv, &faces)) return bad("faces");

    std::size_t nn = 0;
    if (!t.Enter("MeshNormals") || !t.Count(&nn, 1 << 20)) return bad("normal count");
    std::vector<double> normals(nn * 3);
    for (double& v : normals) {
        if (!t.Number(&v)) return bad("normals");
    }
    std::vector<std::vector<std::size_t>> normal_faces;
    // Normal faces must match the faces in number here, and in corner count per face in the loop
    // below.
    if (!ReadFaces(t, nn, &normal_faces) || normal_faces.size() != faces.size()) {
        return bad("normal faces");
    }

    std::size_t nt = 0;
    // There must be exactly one uv pair per position, because uv is indexed by position index.
    if (!t.Enter("MeshTextureCoords") || !t.Count(&nt, 65535) || nt != nv) {
        return bad("texture coordinates");
    }
    std::vector<double> uv(nt * 2);
    for (double& v : uv) {
        if (!t.Number(&v)) return bad("texture coordinates");
    }

    // Vertex i keeps its place with the normal of its first corner; a corner that gives it
    // another normal gets a copy appended.
    TextMesh mesh;
    std::vector<std::vector<std::pair<std::size_t, std::uint16_t>>> copies(nv);  // normal -> index
    std::vector<bool> placed(nv, false);
    // The first nv slots are reserved so that a position's first use keeps its file index. Slots
    // of positions that no face uses stay all zero.
    mesh.vertices.resize(nv * 8, 0.0f);
    auto emit = [&](std::size_t slot, std::size_t p, std::size_t n) {
        float* v = &mesh.vertices[slot * 8];
        for (int k = 0; k < 3; ++k) v[k] = float(pos[p * 3 + k]);
        for (int k = 0; k < 3; ++k) v[3 + k] = float(normals[n * 3 + k]);
        v[6] = float(uv[p * 2]);
        v[7] = float(uv[p * 2 + 1]);
    };
    auto corner = [&](std::size_t p, std::size_t n) -> std::uint16_t {
        // For example, position 5 first met with normal 2 fills slot 5. Met later with normal 7,
        // it gets an appended slot at nv or above; met again with normal 2, it reuses slot 5.
        if (!placed[p]) {
            placed[p] = true;
            emit(p, p, n);
            copies[p].emplace_back(n, std::uint16_t(p));
            return std::uint16_t(p);
        }
        for (const auto& [normal, index] : copies[p]) {
            if (normal == n) return index;
        }
        // The slot is computed before the resize, and emit runs after it, so emit's pointer points
        // into the possibly reallocated buffer.
        const std::size_t slot = mesh.vertices.size() / 8;
        mesh.vertices.resize(mesh.vertices.size() + 8);
        emit(slot, p, n);
        copies[p].emplace_back(n, std::uint16_t(slot));
        return std::uint16_t(slot);
    };
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (normal_faces[f].size() != faces[f].size()) return bad("normal faces");
        std::vector<std::uint16_t> c;
        for (std::size_t k = 0; k < faces[f].size(); ++k)
            c.push_back(corner(faces[f][k], normal_faces[f][k]));
        // Triangles fan out from the first corner: corners c0 c1 c2 c3 give (c0, c1, c2) and (c0,
        // c2, c3).
        for (std::size_t k = 1; k + 1 < c.size(); ++k) {
            mesh.indices.insert(mesh.indices.end(), {c[0], c[k], c[k + 1]});
        }
    }
    // Slots are cast to 16 bits as they are made. The total is checked only once the mesh is
    // complete, and a mesh above 65535 vertices is rejected.
    if (mesh.vertices.size() / 8 > 65535) return bad("vertex count");
    return mesh;
}

}  // namespace scenara::reference
