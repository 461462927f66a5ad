/*
 * Turns a parsed .X document into an XModel, checking counts and indices as it goes. Extractor
 * walks the top-level data objects and recognises templates by name or standard GUID. From them it
 * builds a frame tree holding meshes with their normals, texture coordinates, colours, materials
 * and skin data, plus a list of animation sets. The first check that fails stores a message, and
 * every reader returns false up to Run, which wraps that message with the file name. LoadXModel
 * reads the file, ParseXModel parses the bytes, and ExtractXModel runs the extractor; FindFrame
 * and AllMeshes then walk the finished tree.
 */
#include "xfile/x_model.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "common/file_io.h"

namespace scenara {
namespace {

// An index read from the file, for a message: whole numbers as such, anything else (a fraction,
// a number too large for an integer, NaN) as written.
std::string IndexText(double v) {
    // The 1e15 bound keeps the cast to long long exact: 3.0 prints as "3", while 2.5, 1e20 or NaN
    // fall through to %g and print as "2.5", "1e+20" or "nan".
    if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::floor(v))
        return std::to_string(static_cast<long long>(v));
    // 32 bytes hold any %g rendering of a double, the longest being about 13 characters, as in
    // -1.79769e+308.
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The templates the model reads, matched by name or by their standard GUID.
enum Known {
    kFrame,
    kMesh,
    kAnimationSet,
    kFrameTransformMatrix,
    kMaterial,
    kTextureFilename,
    kMeshNormals,
    kMeshTextureCoords,
    kMeshVertexColors,
    kMeshMaterialList,
    kXSkinMeshHeader,
    kSkinWeights,
    kVertexDuplicationIndices,
    kAnimation,
    kAnimationOptions,
    kAnimationKey,
    kKnownCount
};
// Indexed by Known, so the entries must stay in enum order. Every name must also exist in the
// standard templates, or the at() in KnownGuids throws.
const char* const kKnownNames[kKnownCount] = {"Frame",
                                              "Mesh",
                                              "AnimationSet",
                                              "FrameTransformMatrix",
                                              "Material",
                                              "TextureFilename",
                                              "MeshNormals",
                                              "MeshTextureCoords",
                                              "MeshVertexColors",
                                              "MeshMaterialList",
                                              "XSkinMeshHeader",
                                              "SkinWeights",
                                              "VertexDuplicationIndices",
                                              "Animation",
                                              "AnimationOptions",
                                              "AnimationKey"};

// Built once from the standard template text, so each known template's GUID is whatever that text
// declares for the name at the same index.
const std::array<XGuid, kKnownCount>& KnownGuids() {
    static const std::array<XGuid, kKnownCount> guids = [] {
        std::array<XGuid, kKnownCount> g;
        for (int i = 0; i < kKnownCount; ++i) g[i] = XStandardTemplates().at(kKnownNames[i]).guid;
        return g;
    }();
    return guids;
}

// Holds references to the document and the file name, so it must not outlive either; each Run
// builds a fresh model, and error_ keeps the message of the failure that stopped it.
class Extractor {
public:
    Extractor(const XDocument& doc, const std::string& file) : doc_(doc), file_(file) {}

    // Top-level frames become children of a root frame that no file object names, and top-level
    // meshes attach to that root with an empty frame name. Objects of any other template are
    // skipped. AnimTicksPerSecond is matched by name alone, and if it appears twice the later
    // value wins.
    Result<XModel> Run() {
        XModel m;
        m.encoding = doc_.encoding;
        m.float_bits = doc_.float_bits;
        for (const XDataObject* o : doc_.top_level) {
            if (Is(*o, kFrame)) {
                m.root.children.emplace_back();
                // The new child is appended first and filled in place; ReadFrame adds only to
                // nested frames, so the reference from back() stays valid while it runs.
                if (!ReadFrame(*o, m.root.children.back(), m)) return Failure();
            } else if (Is(*o, kMesh)) {
                m.root.meshes.emplace_back();
                if (!ReadMesh(*o, "", m.root.meshes.back())) return Failure();
            } else if (Is(*o, kAnimationSet)) {
                m.animation_sets.emplace_back();
                if (!ReadAnimationSet(*o, m.animation_sets.back())) return Failure();
            } else if (o->template_name == "AnimTicksPerSecond") {
                std::uint32_t v;
                if (!Count(*o, "AnimTicksPerSecond", v)) return Failure();
                m.ticks_per_second = v;
            }
        }
        return m;
    }

private:
    bool Is(const XDataObject& o, Known k) const { return o.Is(kKnownNames[k], guids_[k]); }

    Error Failure() const { return Error{file_, error_}; }
    // Message form is "<where>: <template> '<name>': <why>", with the quoted name left out for
    // unnamed objects. It always returns false, so callers can write return Fail(...). Since every
    // caller stops on false, the stored message is the first failure.
    bool Fail(const XDataObject& o, const std::string& why) {
        error_ = doc_.Where(o) + ": " + std::string(o.template_name) +
                 (o.name.empty() ? "" : " '" + o.name + "'") + ": " + why;
        return false;
    }

    // A value that must be a whole number in 0..2^32-1.
    static bool AsIndex(double v, std::uint32_t& out) {
        if (!(v >= 0 && v <= 4294967295.0)) return false;
        out = static_cast<std::uint32_t>(v);
        return static_cast<double>(out) == v;
    }
    // Only the first number of the member is used; a missing or empty member fails with a message.
    bool Count(const XDataObject& o, const char* member, std::uint32_t& out) {
        auto s = o.Numbers(member);
        if (s.empty()) return Fail(o, std::string("missing member ") + member);
        if (!AsIndex(s[0], out)) return Fail(o, std::string("invalid ") + member);
        return true;
    }
    // Numbers of `member`, which must hold exactly `want` of them.
    bool Values(const XDataObject& o, const char* member, std::size_t want,
                std::span<const double>& out) {
        out = o.Numbers(member);
        if (out.size() != want)
            return Fail(o, std::string("member ") + member + " holds " +
                               std::to_string(out.size()) + " values where " +
                               std::to_string(want) + " are needed");
        return true;
    }

    // Reads `count` polygons {n; i0, ..., in-1} from `vals`, each index below `limit`.
    bool ReadFaces(const XDataObject& o, std::span<const double> vals, std::uint32_t count,
                   std::uint32_t limit, const char* what, XFaceList& out) {
        // face_starts begins at 0 and gains one end offset per face, so face f spans
        // indices[face_starts[f], face_starts[f+1]) and the list ends with count+1 entries. Values
        // left over after the last face are ignored.
        out.face_starts.assign(1, 0);
        out.face_starts.reserve(count + 1);
        // Each face spends one value on its count, so at most size-count values are indices; the
        // guard avoids unsigned underflow.
        out.indices.reserve(vals.size() > count ? vals.size() - count : 0);
        std::size_t at = 0;
        for (std::uint32_t f = 0; f < count; ++f) {
            std::uint32_t n;
            // at < size is tested first, so the subtraction cannot underflow. For vals {3,0,1,2}:
            // n=3 and 3 > 4-0-1 is false, so the face is accepted; with a leading 4 it is
            // malformed.
            if (at >= vals.size() || !AsIndex(vals[at], n) || n > vals.size() - at - 1)
                return Fail(o, std::string(what) + " " + std::to_string(f) + " is malformed");
            ++at;
            for (std::uint32_t k = 0; k < n; ++k) {
                std::uint32_t idx;
                if (!AsIndex(vals[at + k], idx) || idx >= limit)
                    return Fail(o, std::string(what) + " " + std::to_string(f) + " uses index " +
                                       IndexText(vals[at + k]) + ", but there are only " +
                                       std::to_string(limit));
                out.indices.push_back(idx);
            }
            at += n;
            out.face_starts.push_back(static_cast<std::uint32_t>(out.indices.size()));
        }
        return true;
    }

    // Every frame, nested or top-level, adds one to frame_count. Child references are skipped even
    // when resolved, so a mesh named by reference is not attached here. If a frame holds several
    // transform matrices, the last one wins.
    bool ReadFrame(const XDataObject& o, XFrame& f, XModel& m) {
        ++m.frame_count;
        f.name = o.name;
        for (const XChild& c : o.children) {
            if (c.is_reference || !c.object) continue;
            const XDataObject& k = *c.object;
            if (Is(k, kFrameTransformMatrix)) {
                std::span<const double> v;
                if (!Values(k, "frameMatrix", 16, v)) return false;
                for (int i = 0; i < 16; ++i) f.transform[i] = static_cast<float>(v[i]);
                f.has_transform = true;
            } else if (Is(k, kMesh)) {
                f.meshes.emplace_back();
                if (!ReadMesh(k, f.name, f.meshes.back())) return false;
            } else if (Is(k, kFrame)) {
                f.children.emplace_back();
                if (!ReadFrame(k, f.children.back(), m)) return false;
            }
        }
        return true;
    }

    // The colour members must hold exactly 4, 3 and 3 numbers; power is read without a size check.
    // Only the first TextureFilename child is used.
    bool ReadMaterial(const XDataObject& o, XMaterial& mat) {
        mat.name = o.name;
        std::span<const double> c, s, e;
        if (!Values(o, "faceColor", 4, c) || !Values(o, "specularColor", 3, s) ||
            !Values(o, "emissiveColor", 3, e))
            return false;
        mat.face_colour = ColorValue{float(c[0]), float(c[1]), float(c[2]), float(c[3])};
        mat.power = static_cast<float>(o.Number("power"));
        mat.specular = {float(s[0]), float(s[1]), float(s[2])};
        mat.emissive = {float(e[0]), float(e[1]), float(e[2])};
        for (const XChild& ch : o.children) {
            if (ch.object && Is(*ch.object, kTextureFilename)) {
                mat.texture_filename = ch.object->String("filename");
                break;
            }
        }
        return true;
    }

    // Counts are read first, then exactly nv*3 vertex numbers, then nf faces whose indices must
    // all be below nv. For nv=4 that means 12 numbers. The size_t cast keeps the product from
    // wrapping in 32 bits. Unlike ReadFrame, child references that resolve to an object are read
    // here.
    bool ReadMesh(const XDataObject& o, const std::string& frame, XMesh& mesh) {
        mesh.name = o.name;
        mesh.frame = frame;
        std::uint32_t nv, nf;
        if (!Count(o, "nVertices", nv) || !Count(o, "nFaces", nf)) return false;
        std::span<const double> v;
        if (!Values(o, "vertices", std::size_t(nv) * 3, v)) return false;
        mesh.positions.resize(nv);
        for (std::uint32_t i = 0; i < nv; ++i)
            mesh.positions[i] = {float(v[3 * i]), float(v[3 * i + 1]), float(v[3 * i + 2])};
        if (!ReadFaces(o, o.Numbers("faces"), nf, nv, "face", mesh.faces)) return false;

        for (const XChild& c : o.children) {
            if (!c.object) continue;
            const XDataObject& k = *c.object;
            if (Is(k, kMeshNormals)) {
                if (!ReadNormals(k, mesh)) return false;
            } else if (Is(k, kMeshTextureCoords)) {
                std::uint32_t n;
                if (!Count(k, "nTextureCoords", n)) return false;
                // Texture coordinates must match the vertex count one for one.
                if (n != nv)
                    return Fail(k, std::to_string(n) + " texture coordinates for " +
                                       std::to_string(nv) + " vertices");
                std::span<const double> t;
                if (!Values(k, "textureCoords", std::size_t(n) * 2, t)) return false;
                mesh.texcoords.resize(n);
                for (std::uint32_t i = 0; i < n; ++i)
                    mesh.texcoords[i] = {float(t[2 * i]), float(t[2 * i + 1])};
                mesh.has_texcoords = true;
            } else if (Is(k, kMeshVertexColors)) {
                std::uint32_t n;
                if (!Count(k, "nVertexColors", n)) return false;
                std::span<const double> t;
                // Each colour takes five numbers: a vertex index, then red, green, blue and alpha.
                if (!Values(k, "vertexColors", std::size_t(n) * 5, t)) return false;
                // Vertices no entry names stay white. A second MeshVertexColors child resets the
                // colours and replaces the first, and within one list a repeated index keeps its
                // last colour.
                mesh.vertex_colours.assign(nv, ColorValue{1, 1, 1, 1});
                for (std::uint32_t i = 0; i < n; ++i) {
                    std::uint32_t idx;
                    if (!AsIndex(t[5 * i], idx) || idx >= nv)
                        return Fail(k, "colour " + std::to_string(i) + " names vertex " +
                                           IndexText(t[5 * i]) + ", but the mesh has " +
                                           std::to_string(nv) + " vertices");
                    mesh.vertex_colours[idx] = ColorValue{float(t[5 * i + 1]), float(t[5 * i + 2]),
                                                          float(t[5 * i + 3]), float(t[5 * i + 4])};
                }
                mesh.has_vertex_colours = true;
            } else if (Is(k, kMeshMaterialList)) {
                if (!ReadMaterialList(k, nf, mesh)) return false;
            } else if (Is(k, kXSkinMeshHeader)) {
                XSkinMeshHeader h;
                if (!Count(k, "nMaxSkinWeightsPerVertex", h.max_skin_weights_per_vertex) ||
                    !Count(k, "nMaxSkinWeightsPerFace", h.max_skin_weights_per_face) ||
                    !Count(k, "nBones", h.bones))
                    return false;
                mesh.skin_header = h;
            } else if (Is(k, kSkinWeights)) {
                if (!ReadSkinWeights(k, nv, mesh)) return false;
            } else if (Is(k, kVertexDuplicationIndices)) {
                std::uint32_t n, orig;
                if (!Count(k, "nIndices", n) || !Count(k, "nOriginalVertices", orig)) return false;
                std::span<const double> t;
                if (!Values(k, "indices", n, t)) return false;
                mesh.duplication_indices.resize(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    // The bound is the larger of the original-vertex count and the mesh's own
                    // vertex count.
                    if (!AsIndex(t[i], mesh.duplication_indices[i]) ||
                        mesh.duplication_indices[i] >= std::max(orig, nv))
                        return Fail(k, "index " + std::to_string(i) + " is out of range");
                }
                mesh.original_vertices = orig;
            }
        }
        return true;
    }

    // The normal count is independent of the vertex count; face-normal indices are checked against
    // the normal count, not the vertices.
    bool ReadNormals(const XDataObject& k, XMesh& mesh) {
        std::uint32_t n, nfn;
        if (!Count(k, "nNormals", n) || !Count(k, "nFaceNormals", nfn)) return false;
        std::span<const double> t;
        if (!Values(k, "normals", std::size_t(n) * 3, t)) return false;
        mesh.normals.resize(n);
        for (std::uint32_t i = 0; i < n; ++i)
            mesh.normals[i] = {float(t[3 * i]), float(t[3 * i + 1]), float(t[3 * i + 2])};
        if (!ReadFaces(k, k.Numbers("faceNormals"), nfn, n, "face normal", mesh.face_normals))
            return false;
        mesh.has_normals = true;
        return true;
    }

    // faceIndexes must hold exactly nFaceIndexes numbers. listed counts child objects and
    // references, whether or not they resolve.
    bool ReadMaterialList(const XDataObject& k, std::uint32_t nf, XMesh& mesh) {
        std::uint32_t nm, ni;
        if (!Count(k, "nMaterials", nm) || !Count(k, "nFaceIndexes", ni)) return false;
        std::span<const double> t;
        if (!Values(k, "faceIndexes", ni, t)) return false;
        std::size_t listed = 0;
        for (const XChild& c : k.children) listed += c.object != nullptr || c.is_reference;
        // More materials than both the list holds and the faces could use is corrupt (and
        // padding such a count would allocate without bound).
        if (nm > std::max<std::size_t>(listed, nf))
            return Fail(k, "claims " + std::to_string(nm) + " materials for " + std::to_string(nf) +
                               " faces");
        mesh.has_material_list = true;
        mesh.material_count = nm;
        mesh.face_materials.assign(nf, 0);
        for (std::uint32_t i = 0; i < nf; ++i) {
            // With no face indexes, every face keeps material 0.
            if (ni == 0) break;
            // When fewer indexes than faces are given, the last index repeats for the rest; a
            // single index applies one material to all faces. Extra indexes beyond the face count
            // are ignored.
            double v = t[std::min(i, ni - 1)];
            std::uint32_t idx;
            if (!AsIndex(v, idx) || idx >= nm)
                return Fail(k, "face " + std::to_string(i) + " uses material " + IndexText(v) +
                                   " of " + std::to_string(nm));
            mesh.face_materials[i] = idx;
        }
        for (const XChild& c : k.children) {
            // A reference that did not resolve fails; children that are not Material objects are
            // skipped.
            if (!c.object) {
                if (c.is_reference)
                    return Fail(k, "material '" + c.reference_name + "' is not defined");
                continue;
            }
            if (!Is(*c.object, kMaterial)) continue;
            mesh.materials.emplace_back();
            if (!ReadMaterial(*c.object, mesh.materials.back())) return false;
        }
        // Materials the list counts but does not hold draw white, like the default material.
        while (mesh.materials.size() < nm) {
            XMaterial white;
            white.face_colour = ColorValue{1, 1, 1, 1};
            mesh.materials.push_back(white);
        }
        return true;
    }

    // vertexIndices and weights must each hold exactly nWeights numbers and matrixOffset 16. Every
    // index must name an existing vertex, and each call appends one bone's weights to the mesh.
    bool ReadSkinWeights(const XDataObject& k, std::uint32_t nv, XMesh& mesh) {
        XSkinWeights w;
        w.bone_name = k.String("transformNodeName");
        std::uint32_t n;
        if (!Count(k, "nWeights", n)) return false;
        std::span<const double> idx, wt, off;
        if (!Values(k, "vertexIndices", n, idx) || !Values(k, "weights", n, wt) ||
            !Values(k, "matrixOffset", 16, off))
            return false;
        w.vertex_indices.resize(n);
        w.weights.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!AsIndex(idx[i], w.vertex_indices[i]) || w.vertex_indices[i] >= nv)
                return Fail(k, "bone '" + w.bone_name + "' weights vertex " + IndexText(idx[i]) +
                                   ", but the mesh has " + std::to_string(nv) + " vertices");
            w.weights[i] = static_cast<float>(wt[i]);
        }
        for (int i = 0; i < 16; ++i) w.offset[i] = static_cast<float>(off[i]);
        mesh.skin_weights.push_back(std::move(w));
        return true;
    }

    // Only Animation children are read, and each becomes one entry in the set, in file order.
    bool ReadAnimationSet(const XDataObject& o, XAnimationSet& set) {
        set.name = o.name;
        for (const XChild& c : o.children) {
            if (!c.object || !Is(*c.object, kAnimation)) continue;
            set.animations.emplace_back();
            if (!ReadAnimation(*c.object, set.animations.back())) return false;
        }
        return true;
    }

    // The frame name comes from a reference or an inline Frame, and the last one wins. A reference
    // that resolves to a non-frame object changes nothing. Options and key lists accumulate across
    // children.
    bool ReadAnimation(const XDataObject& o, XAnimation& a) {
        a.name = o.name;
        for (const XChild& c : o.children) {
            if (c.is_reference) {
                // `{ Name }` names the animated frame even when no object carries that name;
                // the caller decides what a missing frame means.
                if (!c.object || Is(*c.object, kFrame)) a.frame_name = c.reference_name;
                continue;
            }
            if (!c.object) continue;
            const XDataObject& k = *c.object;
            if (Is(k, kFrame)) {
                a.frame_name = k.name;
            } else if (Is(k, kAnimationOptions)) {
                std::uint32_t oc, pq;
                if (!Count(k, "openclosed", oc) || !Count(k, "positionquality", pq)) return false;
                a.open_closed = oc;
                a.position_quality = pq;
            } else if (Is(k, kAnimationKey)) {
                if (!ReadKeys(k, a)) return false;
            }
        }
        return true;
    }

    // Each key is laid out as time, value count, then the values. Type 0 needs 4 values, types 1
    // and 2 need 3, and type 4 needs 16. Any other type is recorded in other_key_types and its
    // keys are skipped without checking.
    bool ReadKeys(const XDataObject& k, XAnimation& a) {
        std::uint32_t type, n;
        if (!Count(k, "keyType", type) || !Count(k, "nKeys", n)) return false;
        std::size_t want;
        switch (type) {
            case 0:
                want = 4;
                break;
            case 1:
            case 2:
                want = 3;
                break;
            case 4:
                want = 16;
                break;
            default:
                a.other_key_types.push_back(type);
                return true;
        }
        std::span<const double> t = k.Numbers("keys");
        std::size_t at = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t time, nv;
            // at+2 is tested first, so the subtraction cannot underflow. For two position keys
            // {0,3,x,y,z, 10,3,x,y,z}, at moves 0, then 5, then 10.
            if (at + 2 > t.size() || !AsIndex(t[at], time) || !AsIndex(t[at + 1], nv) ||
                nv > t.size() - at - 2)
                return Fail(k, "key " + std::to_string(i) + " is malformed");
            if (nv != want)
                return Fail(k, "key " + std::to_string(i) + " of type " + std::to_string(type) +
                                   " holds " + std::to_string(nv) + " values where " +
                                   std::to_string(want) + " are needed");
            const double* v = t.data() + at + 2;
            switch (type) {
                case 0:
                    a.rotation_keys.push_back(
                        XRotationKey{time, float(v[0]), float(v[1]), float(v[2]), float(v[3])});
                    break;
                case 1:
                case 2: {
                    XVectorKey key{time, {float(v[0]), float(v[1]), float(v[2])}};
                    (type == 1 ? a.scale_keys : a.position_keys).push_back(key);
                    break;
                }
                case 4: {
                    XMatrixKey key;
                    key.time = time;
                    for (int j = 0; j < 16; ++j) key.value[j] = static_cast<float>(v[j]);
                    a.matrix_keys.push_back(key);
                    break;
                }
            }
            at += 2 + nv;
        }
        return true;
    }

    const XDocument& doc_;
    const std::string& file_;
    // Bound when each Extractor is built; the first construction fills the shared table.
    const std::array<XGuid, kKnownCount>& guids_ = KnownGuids();
    std::string error_;
};

// Depth-first: a frame's own meshes come before those of its children. The pointers refer into the
// model and stay valid only while it is not changed.
void CollectMeshes(const XFrame& f, std::vector<const XMesh*>& out) {
    for (const XMesh& m : f.meshes) out.push_back(&m);
    for (const XFrame& c : f.children) CollectMeshes(c, out);
}

// Pre-order search, so if two frames share a name, the first met wins.
const XFrame* Find(const XFrame& f, std::string_view name) {
    if (f.name == name) return &f;
    for (const XFrame& c : f.children)
        if (const XFrame* r = Find(c, name)) return r;
    return nullptr;
}

}  // namespace

// Fan triangulation from each polygon's first index: n indices give n-2 triangles, so a quad
// {a,b,c,d} gives (a,b,c) and (a,c,d). Faces with fewer than three indices give none. Both outputs
// are cleared first, and triangle_faces, when given, records the source face of each triangle.
void XMesh::Triangulate(std::vector<std::uint32_t>& triangles,
                        std::vector<std::uint32_t>* triangle_faces) const {
    triangles.clear();
    if (triangle_faces) triangle_faces->clear();
    for (std::size_t f = 0; f < faces.size(); ++f) {
        auto poly = faces.Face(f);
        for (std::size_t k = 2; k < poly.size(); ++k) {
            triangles.insert(triangles.end(), {poly[0], poly[k - 1], poly[k]});
            if (triangle_faces) triangle_faces->push_back(static_cast<std::uint32_t>(f));
        }
    }
}

// Starts from the root's children, so the root the extractor made is never returned, even for an
// empty name.
const XFrame* XModel::FindFrame(std::string_view name) const {
    for (const XFrame& c : root.children)
        if (const XFrame* r = Find(c, name)) return r;
    return nullptr;
}

std::vector<const XMesh*> XModel::AllMeshes() const {
    std::vector<const XMesh*> out;
    CollectMeshes(root, out);
    return out;
}

Result<XModel> ExtractXModel(const XDocument& doc, const std::string& file) {
    return Extractor(doc, file).Run();
}

Result<XModel> ParseXModel(ByteSpan data, const std::string& file) {
    auto doc = ParseX(data, file);
    // Parse errors are passed on as they are, so extraction never sees a partial document.
    if (!doc.ok()) return doc.error();
    return ExtractXModel(*doc, file);
}

Result<XModel> LoadXModel(const std::string& path) {
    // The whole file is read into memory before parsing, and its path becomes the file name in
    // messages.
    auto bytes = ReadWholeFileBulk(path);
    if (!bytes.ok()) return bytes.error();
    return ParseXModel(*bytes, path);
}

}  // namespace scenara
