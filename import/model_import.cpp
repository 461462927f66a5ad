// Sections: >>files (the importer's file access and its limits), >>convert (importer scene to
// typed model), >>entry points.
#include "import/model_import.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>

#include "common/child_process.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "import/import_answer.h"

namespace scenara {
namespace {

// ---------------------------------------------------------------- >>files

// The importer's file access: regular files only, each and all of them within the size limits,
// and a file not found where the model names it is looked for by file part in the model's
// folder. Remembers what it opened and the first refusal, to name in the error.
class GuardedIOSystem : public Assimp::DefaultIOSystem {
public:
    // The folder given here is where Locate looks, by file part, for a name that is found nowhere
    // else.
    explicit GuardedIOSystem(std::string modelDir) : m_modelDir(std::move(modelDir)) {}

    // Goes through the same cache as Open, so the importer's test for a name and its later open
    // resolve to the same path; a name found nowhere gives false.
    bool Exists(const char* file) const override { return Locate(file) != nullptr; }

    // Every open resolves the name through Locate. A file above the per-file limit is refused on
    // each open, and the total is counted once per resolved path, so opening one file three times
    // adds its size once. The first refusal is kept for the error message.
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        // A mode holding w, a or + would write; it is refused without recording a refusal, because
        // no file of the model was too large.
        if (!file || !mode || std::string_view(mode).find_first_of("wa+") != std::string::npos)
            return nullptr;
        const Found* found = Locate(file);
        if (!found) return nullptr;
        if (found->size > kMaxImportFileBytes) {
            Refuse(found->path,
                   "larger than " + std::to_string(kMaxImportFileBytes >> 20) + " MiB");
            return nullptr;
        }
        if (!m_counted.count(found->path)) {
            // The file that would take the total over the limit is refused. Files opened before it
            // stay counted and listed.
            if (m_total + found->size > kMaxImportTotalBytes) {
                Refuse(found->path, "the model's files together are larger than " +
                                        std::to_string(kMaxImportTotalBytes >> 20) + " MiB");
                return nullptr;
            }
            m_total += found->size;
            m_counted.insert(found->path);
            m_opened.push_back(found->path);
        }
        // Opens the resolved path, not the name that was asked for, and always reads in binary
        // whatever mode was given.
        return DefaultIOSystem::Open(found->path.c_str(), "rb");
    }

    // Resolved paths in the order they were first opened, each listed once. Import lists them as
    // the model's other files.
    const std::vector<std::string>& Opened() const { return m_opened; }
    // Empty unless a file was refused; when several were refused, only the first is kept.
    const std::string& Refusal() const { return m_refusal; }

private:
    // A resolved path together with its size at the time it was looked up.
    struct Found {
        std::string path;
        std::uint64_t size = 0;
    };
    // Regular files only; one stat per name (the importer asks for the same names often).
    static bool Stat(const std::string& path, std::uint64_t* size) {
        // A failed stat or anything other than a regular file answers false and leaves *size
        // untouched.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        *size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    // Tries the name as given, then with backslashes turned into slashes, then its file part in
    // the model's folder. For example, "tex\\wood.png" is tried as "tex/wood.png" and then as
    // modelDir/wood.png. Each name's outcome is cached, misses included, for the life of this
    // object.
    const Found* Locate(const char* file) const {
        // A null or empty name is neither looked up nor cached.
        if (!file || !*file) return nullptr;
        auto known = m_located.find(file);
        // A cached miss gives null without another stat.
        if (known != m_located.end()) return known->second ? &*known->second : nullptr;
        std::optional<Found> found;
        std::uint64_t size = 0;
        // Names may use either separator (models written on Windows).
        std::string name = file;
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::string beside = JoinPath(m_modelDir, FileNameOf(name));
        for (const std::string& candidate : {std::string(file), name, beside}) {
            if (Stat(candidate, &size)) {
                found = Found{candidate, size};
                break;
            }
        }
        // The result lives in a std::map node, and such nodes do not move when later names are
        // added, so the pointer returned stays valid.
        auto& slot = m_located[file];
        slot = std::move(found);
        return slot ? &*slot : nullptr;
    }
    void Refuse(const std::string& file, const std::string& why) {
        if (m_refusal.empty()) m_refusal = file + ": " + why;
    }

    std::string m_modelDir;
    // Mutable because Exists, a const override, fills the cache through Locate.
    mutable std::map<std::string, std::optional<Found>> m_located;
    // Sum of the sizes of the distinct paths in m_counted, compared against kMaxImportTotalBytes.
    std::uint64_t m_total = 0;
    std::set<std::string> m_counted;
    std::vector<std::string> m_opened;
    std::string m_refusal;
};

// ---------------------------------------------------------------- >>convert

XMatrix ToXMatrix(const aiMatrix4x4& m) {
    // aiMatrix4x4 is for column vectors; ours for row vectors: the transpose.
    return {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2,
            m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
}

bool IsIdentity(const aiMatrix4x4& m) {
    return m.IsIdentity();
}

std::string Name(const aiString& s) {
    return std::string(s.C_Str(), s.length);
}

// Key time in ticks of the importer's animation -> our ticks, clamped to what the keys hold.
std::uint32_t KeyTime(double time, double ticksPerSecond) {
    // For example, time 50 at 25 ticks per second is 2 seconds, which becomes 2 ×
    // kImportTicksPerSecond rounded.
    const double seconds = time / ticksPerSecond;
    const double ticks = std::round(seconds * kImportTicksPerSecond);
    // Catches negative times, zero and NaN, since a comparison with NaN is false.
    if (!(ticks > 0)) return 0;
    // Times too large for 32 bits, and infinity, are held at the largest key time.
    if (ticks >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ticks);
}

// Writes raw 32-bit BGRA texels as an uncompressed, top-down TGA file.
Bytes RawTextureAsTga(const aiTexture& t) {
    // The 18-byte header starts out zeroed and only the image type, size, depth and descriptor are
    // set. Width and height are stored as 16-bit little-endian values, so a width of 300 (0x12C)
    // is written as 0x2C, 0x01.
    Bytes out(18, 0);
    out[2] = 2;  // uncompressed true colour
    out[12] = std::uint8_t(t.mWidth & 0xff);
    out[13] = std::uint8_t((t.mWidth >> 8) & 0xff);
    out[14] = std::uint8_t(t.mHeight & 0xff);
    out[15] = std::uint8_t((t.mHeight >> 8) & 0xff);
    out[16] = 32;
    out[17] = 0x28;  // 8 alpha bits, top-left origin
    // Multiplied in size_t, so width times height is not done in 32-bit unsigned arithmetic.
    const std::size_t texels = std::size_t(t.mWidth) * t.mHeight;
    out.reserve(out.size() + texels * 4);
    for (std::size_t i = 0; i < texels; ++i) {
        const aiTexel& p = t.pcData[i];
        // Written in the b, g, r, a order that a 32-bit TGA stores its texels in.
        out.insert(out.end(), {p.b, p.g, p.r, p.a});
    }
    return out;
}

// Builds the typed model from one importer scene. m_frames grows during the walk, so Run is meant
// to be called once per object, and the scene must outlive it.
class Converter {
public:
    // Whether the format is flat is decided by the extension of the path, or of the name given for
    // bytes.
    Converter(const aiScene& scene, const std::string& path)
        : m_scene(scene),
          m_filePart(FileNameOf(path)),
          m_flat(ToLower(ExtensionOf(path)) == ".stl" || ToLower(ExtensionOf(path)) == ".ply") {}

    // The frame tree is built first, because frame_count is only known after the walk; animations
    // and embedded textures come after it.
    Result<ImportedModel> Run() {
        ImportedModel out;
        XModel& m = out.model;
        m.encoding = XEncoding::kText;
        m.float_bits = 32;
        m.ticks_per_second = kImportTicksPerSecond;
        const aiNode* root = m_scene.mRootNode;
        // Node transforms are ignored here. All triangle meshes of the whole tree become a single
        // mesh, named after the first mesh or else after the root node.
        if (m_flat) {
            // Formats without frames: every mesh of the importer's nodes is one top-level mesh.
            std::vector<const aiMesh*> meshes;
            CollectMeshes(*root, meshes);
            if (!meshes.empty()) {
                m.root.meshes.emplace_back();
                MergeMeshes(meshes, Name(root->mName), "", m.root.meshes.back());
            }
        } else if (IsIdentity(root->mTransformation)) {
            ReadNodeContents(*root, "", m.root);
        } else {
            m.root.children.emplace_back();
            ReadNode(*root, m.root.children.back());
        }
        // Counts only nodes read through ReadNode, so a root merged into the model root is not
        // counted.
        m.frame_count = m_frames;
        ReadAnimations(m);
        ReadEmbedded(out);
        return out;
    }

private:
    // Each node becomes a frame with a transform, and its mesh takes the frame's name as its
    // frame.
    void ReadNode(const aiNode& node, XFrame& frame) {
        ++m_frames;
        frame.name = Name(node.mName);
        frame.transform = ToXMatrix(node.mTransformation);
        frame.has_transform = true;
        ReadNodeContents(node, frame.name, frame);
    }

    // The node's meshes that hold triangles.
    void NodeMeshes(const aiNode& node, std::vector<const aiMesh*>& meshes) const {
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            const aiMesh* mesh = m_scene.mMeshes[node.mMeshes[i]];
            if (mesh && (mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) && mesh->mNumFaces)
                meshes.push_back(mesh);
        }
    }
    // Depth first, with a node's own meshes before those of its children.
    void CollectMeshes(const aiNode& node, std::vector<const aiMesh*>& meshes) const {
        NodeMeshes(node, meshes);
        for (unsigned i = 0; i < node.mNumChildren; ++i) CollectMeshes(*node.mChildren[i], meshes);
    }

    // All of a node's kept meshes are merged into one XMesh; each child becomes its own child
    // frame, in the importer's order.
    void ReadNodeContents(const aiNode& node, const std::string& frameName, XFrame& frame) {
        std::vector<const aiMesh*> meshes;
        NodeMeshes(node, meshes);
        if (!meshes.empty()) {
            frame.meshes.emplace_back();
            MergeMeshes(meshes, Name(node.mName), frameName, frame.meshes.back());
        }
        for (unsigned i = 0; i < node.mNumChildren; ++i) {
            frame.children.emplace_back();
            ReadNode(*node.mChildren[i], frame.children.back());
        }
    }

    // Appends the meshes' vertices one after another and offsets each mesh's indices by the
    // vertices before it. For example, with meshes of 4 and 3 vertices, index 0 of the second mesh
    // becomes 4. Normals are kept only when every mesh has them; texture coordinates and colours
    // are kept when any mesh has them, and the rest are filled with (0, 0) and opaque white.
    void MergeMeshes(const std::vector<const aiMesh*>& meshes, const std::string& nodeName,
                     const std::string& frameName, XMesh& x) {
        x.name = meshes[0]->mName.length ? Name(meshes[0]->mName) : nodeName;
        x.frame = frameName;
        // Starts true so that the loop can only clear it.
        x.has_normals = true;
        for (const aiMesh* mesh : meshes) {
            x.has_normals = x.has_normals && mesh->HasNormals();
            x.has_texcoords = x.has_texcoords || mesh->HasTextureCoords(0);
            x.has_vertex_colours = x.has_vertex_colours || mesh->HasVertexColors(0);
        }
        // Counted first so that each array is reserved once at its final size.
        std::size_t vertices = 0, faces = 0, corners = 0;
        for (const aiMesh* mesh : meshes) {
            vertices += mesh->mNumVertices;
            faces += mesh->mNumFaces;
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) corners += mesh->mFaces[f].mNumIndices;
        }
        x.positions.reserve(vertices);
        if (x.has_normals) x.normals.reserve(vertices);
        if (x.has_texcoords) x.texcoords.reserve(vertices);
        if (x.has_vertex_colours) x.vertex_colours.reserve(vertices);
        x.faces.indices.reserve(corners);
        x.faces.face_starts.reserve(faces + 1);
        x.face_materials.reserve(faces);
        if (x.has_normals) {
            x.face_normals.indices.reserve(corners);
            x.face_normals.face_starts.reserve(faces + 1);
        }
        // A material's position in slots is our index for it, in the order first seen. For
        // example, meshes using materials 5, 2, 5 give slots [5, 2] and our indices 0, 1, 0.
        std::vector<unsigned> slots;  // importer material index of each of our materials
        // Bones are merged by name across the meshes; a bone seen again adds its weights to the
        // first entry and keeps the first mesh's offset matrix.
        std::map<std::string, std::size_t> bones;
        for (const aiMesh* mesh : meshes) {
            // Number of vertices added by earlier meshes; added to this mesh's indices and bone
            // vertex ids.
            const auto base = static_cast<std::uint32_t>(x.positions.size());
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const aiVector3D& p = mesh->mVertices[v];
                x.positions.push_back({p.x, p.y, p.z});
                if (x.has_normals) {
                    const aiVector3D& n = mesh->mNormals[v];
                    x.normals.push_back({n.x, n.y, n.z});
                }
                if (x.has_texcoords) {
                    if (mesh->HasTextureCoords(0)) {
                        const aiVector3D& t = mesh->mTextureCoords[0][v];
                        x.texcoords.push_back({t.x, t.y});
                    } else {
                        x.texcoords.push_back({0, 0});
                    }
                }
                if (x.has_vertex_colours) {
                    if (mesh->HasVertexColors(0)) {
                        const aiColor4D& c = mesh->mColors[0][v];
                        x.vertex_colours.push_back(ColorValue{c.r, c.g, c.b, c.a});
                    } else {
                        x.vertex_colours.push_back(ColorValue{1, 1, 1, 1});
                    }
                }
            }
            auto slot = std::find(slots.begin(), slots.end(), mesh->mMaterialIndex);
            const auto material = static_cast<std::uint32_t>(slot - slots.begin());
            if (slot == slots.end()) slots.push_back(mesh->mMaterialIndex);
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                // Faces with fewer than three corners are dropped, so face_starts and
                // face_materials gain entries only for kept faces.
                if (face.mNumIndices < 3) continue;
                for (unsigned k = 0; k < face.mNumIndices; ++k) {
                    x.faces.indices.push_back(base + face.mIndices[k]);
                    // Normals are stored per vertex, so the normal faces repeat the position
                    // indices.
                    if (x.has_normals) x.face_normals.indices.push_back(base + face.mIndices[k]);
                }
                // Records the end of each face in indices, so three triangles give 3, 6 and 9.
                x.faces.face_starts.push_back(static_cast<std::uint32_t>(x.faces.indices.size()));
                if (x.has_normals)
                    x.face_normals.face_starts.push_back(
                        static_cast<std::uint32_t>(x.face_normals.indices.size()));
                x.face_materials.push_back(material);
            }
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const aiBone& bone = *mesh->mBones[b];
                const std::string name = Name(bone.mName);
                auto [it, added] = bones.emplace(name, x.skin_weights.size());
                if (added) {
                    x.skin_weights.emplace_back();
                    x.skin_weights.back().bone_name = name;
                    x.skin_weights.back().offset = ToXMatrix(bone.mOffsetMatrix);
                }
                XSkinWeights& w = x.skin_weights[it->second];
                for (unsigned k = 0; k < bone.mNumWeights; ++k) {
                    w.vertex_indices.push_back(base + bone.mWeights[k].mVertexId);
                    w.weights.push_back(bone.mWeights[k].mWeight);
                }
            }
        }
        // Each mesh adds a slot and MergeMeshes is only called with meshes, so there is always at
        // least one material.
        x.has_material_list = true;
        x.material_count = static_cast<std::uint32_t>(slots.size());
        for (unsigned index : slots) x.materials.push_back(ReadMaterial(index));
        if (!x.skin_weights.empty()) {
            // How many bone weights name each vertex; the largest count becomes the per-vertex
            // maximum.
            std::vector<std::uint32_t> perVertex(x.positions.size(), 0);
            for (const XSkinWeights& w : x.skin_weights)
                for (std::uint32_t v : w.vertex_indices) ++perVertex[v];
            XSkinMeshHeader h;
            h.max_skin_weights_per_vertex = *std::max_element(perVertex.begin(), perVertex.end());
            // Three times the per-vertex maximum, for the three corners of a triangle.
            h.max_skin_weights_per_face = h.max_skin_weights_per_vertex * 3;
            h.bones = static_cast<std::uint32_t>(x.skin_weights.size());
            x.skin_header = h;
        }
    }

    // Starts from opaque white with no texture; an index outside the scene's materials returns
    // just these defaults.
    XMaterial ReadMaterial(unsigned index) {
        XMaterial out;
        out.face_colour = ColorValue{1, 1, 1, 1};
        if (index >= m_scene.mNumMaterials) return out;
        const aiMaterial& m = *m_scene.mMaterials[index];
        aiString name;
        if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) out.name = Name(name);
        aiColor4D c;
        if (m.Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS)
            out.face_colour = ColorValue{c.r, c.g, c.b, c.a};
        float opacity = 1;
        // Only an opacity in [0, 1) replaces the diffuse alpha. An opacity of 0.5 gives alpha 0.5,
        // while 1 or a value out of range keeps the diffuse colour's own alpha.
        if (m.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity >= 0 && opacity < 1)
            out.face_colour.a = opacity;
        if (m.Get(AI_MATKEY_COLOR_SPECULAR, c) == AI_SUCCESS) out.specular = {c.r, c.g, c.b};
        if (m.Get(AI_MATKEY_COLOR_EMISSIVE, c) == AI_SUCCESS) out.emissive = {c.r, c.g, c.b};
        float shininess = 0;
        // Non-finite shininess is ignored, and negative values become 0.
        if (m.Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && std::isfinite(shininess))
            out.power = std::max(0.0f, shininess);
        aiString texture;
        // The diffuse texture is preferred; the base colour texture is used only when there is no
        // diffuse one.
        if (m.GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS ||
            m.GetTexture(aiTextureType_BASE_COLOR, 0, &texture) == AI_SUCCESS)
            out.texture_filename = TextureName(Name(texture));
        return out;
    }

    // An embedded texture ("*N", or a name the importer matches to one) by its stable name.
    std::string TextureName(const std::string& stored) {
        // A null result means the name refers to an outside file, and it is kept as written.
        const aiTexture* t = m_scene.GetEmbeddedTexture(stored.c_str());
        if (!t) return stored;
        // Finds the texture's index by pointer, so the name matches the one ReadEmbedded gives to
        // the same texture.
        for (unsigned i = 0; i < m_scene.mNumTextures; ++i)
            if (m_scene.mTextures[i] == t) return EmbeddedName(i);
        return stored;
    }

    // Height 0 marks compressed data whose format hint gives the extension; raw texels are written
    // as TGA. A hint that is empty or not lowercase letters and digits becomes "img", and "jpeg"
    // becomes "jpg". For example, file part F with texture 2 and hint "PNG" gives "F2.png".
    std::string EmbeddedName(unsigned index) const {
        const aiTexture& t = *m_scene.mTextures[index];
        std::string hint = t.mHeight == 0 ? ToLower(t.achFormatHint) : "tga";
        if (hint.empty() ||
            hint.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
            hint = "img";
        if (hint == "jpeg") hint = "jpg";
        return m_filePart + std::to_string(index) + "." + hint;
    }

    // Names come from EmbeddedName by index, so materials' texture names refer to these entries.
    // Textures that are null or have no data are skipped.
    void ReadEmbedded(ImportedModel& out) {
        for (unsigned i = 0; i < m_scene.mNumTextures; ++i) {
            const aiTexture* t = m_scene.mTextures[i];
            if (!t || !t->pcData) continue;
            EmbeddedTexture e;
            e.name = EmbeddedName(i);
            if (t->mHeight == 0) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(t->pcData);
                // For compressed data, mWidth holds the byte count.
                e.data.assign(bytes, bytes + t->mWidth);
            } else {
                e.data = RawTextureAsTga(*t);
            }
            out.embedded.push_back(std::move(e));
        }
    }

    void ReadAnimations(XModel& m) {
        for (unsigned a = 0; a < m_scene.mNumAnimations; ++a) {
            const aiAnimation& anim = *m_scene.mAnimations[a];
            // A tick rate that is not positive is read as 25 ticks per second.
            const double tps = anim.mTicksPerSecond > 0 ? anim.mTicksPerSecond : 25.0;
            XAnimationSet set;
            set.name = Name(anim.mName);
            for (unsigned c = 0; c < anim.mNumChannels; ++c) {
                const aiNodeAnim& ch = *anim.mChannels[c];
                // Each channel becomes one animation named after its node, with its keys in the
                // importer's order, each converted by KeyTime.
                XAnimation x;
                x.frame_name = Name(ch.mNodeName);
                x.name = x.frame_name;
                for (unsigned k = 0; k < ch.mNumRotationKeys; ++k) {
                    const aiQuatKey& q = ch.mRotationKeys[k];
                    // The keys of .X files turn the other way round: stored conjugated.
                    x.rotation_keys.push_back(
                        {KeyTime(q.mTime, tps), q.mValue.w, -q.mValue.x, -q.mValue.y, -q.mValue.z});
                }
                for (unsigned k = 0; k < ch.mNumScalingKeys; ++k) {
                    const aiVectorKey& v = ch.mScalingKeys[k];
                    x.scale_keys.push_back(
                        {KeyTime(v.mTime, tps), {v.mValue.x, v.mValue.y, v.mValue.z}});
                }
                for (unsigned k = 0; k < ch.mNumPositionKeys; ++k) {
                    const aiVectorKey& v = ch.mPositionKeys[k];
                    x.position_keys.push_back(
                        {KeyTime(v.mTime, tps), {v.mValue.x, v.mValue.y, v.mValue.z}});
                }
                set.animations.push_back(std::move(x));
            }
            m.animation_sets.push_back(std::move(set));
        }
    }

    const aiScene& m_scene;
    std::string m_filePart;
    // Set for .stl and .ply, whose meshes are merged into one mesh without frames.
    bool m_flat;  // the format has no frames
    std::size_t m_frames = 0;
};

// FBX files state their axes in the global settings; this turns the file's (right, up,
// front) into (x, y, z) at the root, before the change of handedness.
void ApplyFbxAxes(aiScene& scene) {
    // An absent axis or sign key leaves its fallback, so without metadata the axes are right x, up
    // y, front z and the matrix is the identity.
    const aiMetadata* meta = scene.mMetaData;
    if (!meta) return;
    auto axis = [&](const char* key, const char* signKey, int fallback, int fallbackSign) {
        int index = fallback, sign = fallbackSign;
        meta->Get(key, index);
        meta->Get(signKey, sign);
        aiVector3D v(0, 0, 0);
        // An index outside 0 to 2 leaves a zero row, which makes the determinant 0, so the root is
        // left unchanged.
        if (index >= 0 && index <= 2) v[static_cast<unsigned>(index)] = sign < 0 ? -1.0f : 1.0f;
        return v;
    };
    const aiVector3D right = axis("CoordAxis", "CoordAxisSign", 0, 1);
    const aiVector3D up = axis("UpAxis", "UpAxisSign", 1, 1);
    const aiVector3D front = axis("FrontAxis", "FrontAxisSign", 2, 1);
    // Rows are the file's right, up and front axes. For example, UpAxis 2 and FrontAxis 1 give
    // rows (1,0,0), (0,0,1), (0,1,0), with determinant -1, and that change is applied.
    const aiMatrix4x4 m(right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, front.x, front.y,
                        front.z, 0, 0, 0, 0, 1);
    // Only a proper change of axes (each file axis used once).
    if (std::fabs(std::fabs(m.Determinant()) - 1.0f) > 1e-4f) return;
    // Multiplied on the left, so the change of axes comes after the root's own transform.
    scene.mRootNode->mTransformation = m * scene.mRootNode->mTransformation;
}

// Inputs known to stop the importer from ever returning, refused before it sees them.
// Its PLY reader loops for ever on a header that does not end in an "end_header" line or holds
// a line it does not know (both found by fuzzing), so the header is checked first: printable
// lines, each starting with a PLY header keyword, up to an "end_header" line within the first
// kPlyHeaderSearchBytes.
constexpr std::size_t kPlyHeaderSearchBytes = 1u << 20;

Status CheckPlyHeader(std::string_view text, const std::string& name) {
    static const std::string_view kKeywords[] = {"ply",      "format",  "comment",
                                                 "obj_info", "element", "property"};
    std::size_t line = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;
        std::string_view l = text.substr(at, end - at);
        at = end + 1;
        ++line;
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t'))
            l.remove_suffix(1);
        if (l == "end_header") return Status::Ok();
        for (char c : l)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return Error{name, "the PLY header holds a control character in line " +
                                       std::to_string(line)};
        // An empty line gives an empty word, which is not a keyword and is refused.
        const std::string_view word = l.substr(0, l.find_first_of(" \t"));
        if (std::find(std::begin(kKeywords), std::end(kKeywords), word) == std::end(kKeywords))
            return Error{name, "the PLY header line " + std::to_string(line) +
                                   " is not one of a "
                                   "PLY header's"};
    }
    return Error{name, "the PLY header has no end_header line"};
}

// Chosen by the extension of the name; formats other than OBJ and PLY pass unchecked.
Status CheckImporterTraps(ByteSpan head, const std::string& name) {
    const std::string ext = ToLower(ExtensionOf(name));
    // OBJ is text; the importer's OBJ reader runs past its buffer on a NUL byte inside it.
    if (ext == ".obj" && std::memchr(head.data(), 0, head.size()))
        return Error{name, "a NUL byte in the text of an OBJ file"};
    if (ext == ".ply")
        return CheckPlyHeader(std::string_view(reinterpret_cast<const char*>(head.data()),
                                               std::min(head.size(), kPlyHeaderSearchBytes)),
                              name);
    return Status::Ok();
}

// The file is read and checked first; the importer's own steps run only on faces we checked,
// because some of them stop the process (an assertion) on faces they do not expect.
constexpr unsigned kReadSteps = aiProcess_ValidateDataStructure;
constexpr unsigned kShapeSteps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                 aiProcess_SortByPType | aiProcess_GenSmoothNormals |
                                 aiProcess_LimitBoneWeights;
// Turned round to the renderer's convention once the axes are known.
constexpr unsigned kHandednessSteps = aiProcess_ConvertToLeftHanded;

using ReadFn = std::function<const aiScene*(Assimp::Importer&)>;

// Steps in order: read with validation, check that the scene is complete and every face has
// corners, shape steps, FBX axes, handedness, require a triangle, convert, then list the other
// files that were opened.
Result<ImportedModel> Import(const std::string& path, const ReadFn& read) {
    Assimp::Importer importer;
    // Used after SetIOHandler for Refusal and Opened, while the importer that owns it is still
    // alive.
    auto* io = new GuardedIOSystem(DirectoryOf(path));
    importer.SetIOHandler(io);  // the importer owns it
    // Sorting by primitive type drops point and line meshes, so only faces with at least three
    // corners remain.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, int(kMaxImportBoneWeights));
    importer.SetPropertyBool(AI_CONFIG_IMPORT_REMOVE_EMPTY_BONES, true);

    const aiScene* scene = read(importer);
    if (!scene) {
        // A refusal from the file access is preferred, since it names the file and the limit.
        std::string why = io->Refusal();
        if (why.empty()) why = importer.GetErrorString();
        if (why.empty()) why = "the importer could not read the file";
        return Error{path, why};
    }
    if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode)
        return Error{path, "the file holds no complete scene"};
    // A face without corners (a damaged count) would stop the triangulation.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
            if (mesh.mFaces[f].mNumIndices == 0 || !mesh.mFaces[f].mIndices)
                return Error{path, "face " + std::to_string(f) + " of mesh " + std::to_string(m) +
                                       " has no corners"};
    }
    // A failed step returns null, and the importer's message becomes the error.
    scene = importer.ApplyPostProcessing(kShapeSteps);
    if (!scene) return Error{path, importer.GetErrorString()};
    // The scene stays the importer's; changing its root before the last step is allowed.
    if (ToLower(ExtensionOf(path)) == ".fbx") ApplyFbxAxes(*const_cast<aiScene*>(scene));
    scene = importer.ApplyPostProcessing(kHandednessSteps);
    if (!scene) return Error{path, importer.GetErrorString()};

    bool anyMesh = false;
    // Checked after post-processing, which can remove point and line meshes.
    for (unsigned i = 0; i < scene->mNumMeshes && !anyMesh; ++i)
        anyMesh = scene->mMeshes[i]->mNumFaces > 0;
    if (!anyMesh) return Error{path, "the file holds no mesh with a triangle"};

    Result<ImportedModel> out = Converter(*scene, path).Run();
    if (out.ok()) {
        // The model itself is opened under the name it was given.
        for (const std::string& f : io->Opened())
            if (f != path && !(FileNameOf(f) == FileNameOf(path) && IsSameFile(f, path)))
                out->files.push_back(f);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- >>entry points

const std::vector<std::string>& ImportedModelExtensions() {
    static const std::vector<std::string> list = {".gltf", ".glb", ".obj", ".fbx",
                                                  ".dae",  ".3ds", ".ply", ".stl"};
    return list;
}

// Compares the extension without regard to case against the list above.
bool IsImportedModelFile(std::string_view path) {
    const std::string ext = ToLower(ExtensionOf(path));
    const auto& list = ImportedModelExtensions();
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// .x files are read by LoadXModel rather than by the importer.
bool IsModelFile(std::string_view path) {
    return ToLower(ExtensionOf(path)) == ".x" || IsImportedModelFile(path);
}

// Runs the importer in this process. The extension, the file type, the size and the known traps
// are checked before the importer sees the file.
Result<ImportedModel> ImportModelFileUnisolated(const std::string& path) {
    if (!IsImportedModelFile(path)) return Error{path, "not a model format the importer reads"};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Error{path, "file not found"};
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImportFileBytes)
        return Error{path, "larger than " + std::to_string(kMaxImportFileBytes >> 20) + " MiB"};
    // PLY: the header; OBJ: the whole text (within the size limit checked above).
    const std::string ext = ToLower(ExtensionOf(path));
    if (ext == ".ply" || ext == ".obj") {
        // PLY reads up to kPlyHeaderSearchBytes; OBJ reads the whole file, which is within
        // kMaxImportFileBytes by now.
        const std::size_t head = ext == ".ply" ? kPlyHeaderSearchBytes : std::size_t(st.st_size);
        // An unreadable file is checked as empty here; the importer reports why it cannot read.
        Result<Bytes> bytes = ReadFileHead(path, head);
        if (Status s = CheckImporterTraps(bytes.ok() ? *bytes : Bytes{}, path); !s.ok())
            return s.error();
    }
    return Import(path,
                  [&](Assimp::Importer& importer) { return importer.ReadFile(path, kReadSteps); });
}

// Bytes are refused when the name's extension is not supported, when they are too large or empty,
// or when they hold a known trap.
Result<ImportedModel> ImportModelBytesUnisolated(ByteSpan data, const std::string& name) {
    if (!IsImportedModelFile(name)) return Error{name, "not a model format the importer reads"};
    if (data.size() > kMaxImportFileBytes)
        return Error{name, "larger than " + std::to_string(kMaxImportFileBytes >> 20) + " MiB"};
    if (data.empty()) return Error{name, "the file is empty"};
    if (Status s = CheckImporterTraps(data, name); !s.ok()) return s.error();
    // The name's extension is on the list, so it has a leading dot; "Model.GLB" gives the hint
    // "glb".
    const std::string hint = ToLower(ExtensionOf(name)).substr(1);
    return Import(name, [&](Assimp::Importer& importer) {
        return importer.ReadFileFromMemory(data.data(), data.size(), kReadSteps, hint.c_str());
    });
}

namespace {

// The importer is a large third-party parser, and model files come from anywhere: it runs in a
// child process, so that a file that crashes it, hangs it or makes it allocate without bound
// costs an error message, not the program (and the user's unsaved work).
constexpr double kImportSeconds = 300;
// 2 GiB plus 16 bytes for each input byte; an input of 100 MiB gives 2 GiB + 1600 MiB.
constexpr std::uint64_t kImportMemoryBase = 2ull << 30;
constexpr std::uint64_t kImportMemoryPerInputByte = 16;

// The child runs the import and encodes its answer as bytes, which the parent decodes. The limits
// grow with the size of the input.
Result<ImportedModel> ImportIsolated(const std::string& name, std::uint64_t inputBytes,
                                     const std::function<Result<ImportedModel>()>& import) {
    ChildLimits limits;
    limits.seconds = kImportSeconds;
    limits.memoryBytes = kImportMemoryBase + kImportMemoryPerInputByte * inputBytes;
    Result<Bytes> answer = RunInChild(
        [&] {
            Result<ImportedModel> r = import();
            // The importer catches its own allocation failures and words them so.
            if (!r.ok() && r.error().reason == "std::bad_alloc") throw std::bad_alloc();
            return EncodeImportAnswer(r, name);
        },
        limits, name, "the importer");
    // When the child run fails, its error is returned and there is nothing to decode.
    if (!answer.ok()) return answer.error();
    return DecodeImportAnswer(*answer, name);
}

}  // namespace

// The extension and the file are checked in this process, so a missing file starts no child; the
// file's size sets the memory limit.
Result<ImportedModel> ImportModelFile(const std::string& path) {
    if (!IsImportedModelFile(path)) return Error{path, "not a model format the importer reads"};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Error{path, "file not found"};
    return ImportIsolated(path, static_cast<std::uint64_t>(st.st_size),
                          [&] { return ImportModelFileUnisolated(path); });
}

// The number of input bytes sets the child's memory limit.
Result<ImportedModel> ImportModelBytes(ByteSpan data, const std::string& name) {
    if (!IsImportedModelFile(name)) return Error{name, "not a model format the importer reads"};
    return ImportIsolated(name, data.size(),
                          [&] { return ImportModelBytesUnisolated(data, name); });
}

namespace {

// XDG_CACHE_HOME is used only when it is an absolute path; otherwise HOME/.cache is used, and an
// unset HOME leaves a relative ".cache/..." path.
std::string EmbeddedTextureRoot() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return JoinPath(JoinPath(cache, "scenara"), "embedded");
    const char* home = std::getenv("HOME");
    return JoinPath(JoinPath(JoinPath(home ? home : "", ".cache"), "scenara"), "embedded");
}

// Returns the 64-bit hash as 16 lowercase hex digits.
std::string HashText(ByteSpan bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace

// Each texture goes into a folder named by the hash of its bytes, so the same bytes always reach
// the same path. A file is rewritten only when it is missing or its size differs. Paths are
// returned in the order of model.embedded, and the first failure ends the whole call.
Result<std::vector<std::string>> WriteEmbeddedTextures(const ImportedModel& model) {
    std::vector<std::string> out;
    const std::string root = EmbeddedTextureRoot();
    for (const EmbeddedTexture& e : model.embedded) {
        const std::string dir = JoinPath(root, HashText(e.data));
        const std::string path = JoinPath(dir, e.name);
        std::error_code ec;
        // An error while checking counts as a missing file and leads to a write attempt.
        if (!(std::filesystem::is_regular_file(path, ec) &&
              std::filesystem::file_size(path, ec) == e.data.size())) {
            std::filesystem::create_directories(dir, ec);
            if (ec) return Error{dir, "cannot make the folder: " + ec.message()};
            if (Status s = WriteFileAtomic(path, e.data); !s.ok()) return s.error();
        }
        out.push_back(path);
    }
    return out;
}

// Files the importer does not read go to LoadXModel. Embedded textures are written to the cache
// and the materials' texture names replaced by the written paths; if writing fails, the model
// keeps the embedded names.
Result<XModel> LoadModelFile(const std::string& path) {
    if (!IsImportedModelFile(path)) return LoadXModel(path);
    Result<ImportedModel> imported = ImportModelFile(path);
    if (!imported.ok()) return imported.error();
    if (!imported->embedded.empty()) {
        Result<std::vector<std::string>> files = WriteEmbeddedTextures(*imported);
        if (files.ok()) {
            // Walks the frame tree recursively; the index of a matching embedded name selects its
            // path in the returned list.
            std::function<void(XFrame&)> rename = [&](XFrame& f) {
                for (XMesh& mesh : f.meshes)
                    for (XMaterial& m : mesh.materials)
                        for (std::size_t i = 0; i < imported->embedded.size(); ++i)
                            if (m.texture_filename == imported->embedded[i].name)
                                m.texture_filename = (*files)[i];
                for (XFrame& c : f.children) rename(c);
            };
            rename(imported->model.root);
        }
    }
    return std::move(imported->model);
}

}  // namespace scenara
