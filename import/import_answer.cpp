// Layout, little-endian: "SIA1", then a byte 0 and the model, or a byte 1 and the error (file,
// reason). A string is a u32 length and its bytes; a list a u32 count and its items; a float a
// u32 of its bits; a flag a byte 0 or 1. The model's parts follow the order of their fields in
// xfile/x_model.h and import/model_import.h.
#include "import/import_answer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace scenara {
namespace {

// Four bytes that every answer starts with; they carry no terminating zero, and DecodeImportAnswer
// compares them byte by byte before it reads anything else.
constexpr char kMagic[4] = {'S', 'I', 'A', '1'};
// The fewest bytes an encoded mesh, frame and animation take: a count of them is checked
// against these, so that a short answer cannot make the decoder allocate much more than its own
// size.
constexpr std::size_t kMinMeshBytes = 69;
// The same kind of minimum, for a frame with an empty name, no meshes and no children: its name
// length, transform floats, flag and two counts.
constexpr std::size_t kMinFrameBytes = 77;
// Worked out from Decoder::Animation with everything empty: two string lengths (8), four key
// counts (16), the count of other key types (4) and two optional flags (2), which sum to 30.
constexpr std::size_t kMinAnimationBytes = 30;

// ---------------------------------------------------------------- encoding

class Encoder {
public:
    void Flag(bool b) { w.U8(b ? 1 : 0); }
    void U32(std::uint32_t v) { w.U32(v); }
    void U64(std::uint64_t v) { w.U64(v); }
    // Every length and count is written as a u32, which is the width Decoder::Count reads back.
    void Count(std::size_t n) { w.U32(static_cast<std::uint32_t>(n)); }
    void Str(const std::string& s) {
        Count(s.size());
        w.Raw(s.data(), s.size());
    }
    void Floats(const float* f, std::size_t n) {
        // On a little-endian host the floats' bytes in memory already match the answer's layout,
        // so they are copied in one run. Otherwise each float goes through the writer's F32.
        if constexpr (std::endian::native == std::endian::little)
            w.Raw(f, n * sizeof(float));
        else
            for (std::size_t i = 0; i < n; ++i) w.F32(f[i]);
    }
    // Items made of floats only (vectors, colours), stored one after the other.
    template <typename T>
    void FloatItems(const std::vector<T>& v) {
        // The assert lets a vector of T be written as one run of floats: a 12-byte T becomes three
        // floats per item, with the item count written first.
        static_assert(sizeof(T) % sizeof(float) == 0 && std::is_trivially_copyable_v<T>);
        Count(v.size());
        Floats(reinterpret_cast<const float*>(v.data()), v.size() * (sizeof(T) / sizeof(float)));
    }
    template <std::size_t N>
    void Floats(const std::array<float, N>& a) {
        Floats(a.data(), N);
    }
    void Colour(const ColorValue& c) {
        const float f[4] = {c.r, c.g, c.b, c.a};
        Floats(f, 4);
    }
    void U32s(const std::vector<std::uint32_t>& v) {
        Count(v.size());
        if constexpr (std::endian::native == std::endian::little)
            w.Raw(v.data(), v.size() * 4);
        else
            for (std::uint32_t x : v) w.U32(x);
    }
    void Faces(const XFaceList& f) {
        U32s(f.face_starts);
        U32s(f.indices);
    }
    void Material(const XMaterial& m) {
        Str(m.name);
        Colour(m.face_colour);
        // The single power value is written as a run of length one, so it takes the same path as
        // the arrays.
        Floats(&m.power, 1);
        Floats(m.specular);
        Floats(m.emissive);
        Str(m.texture_filename);
    }
    // The order of fields here must match Decoder::Mesh exactly: the answer carries no names or
    // tags, so any swap shifts every later read.
    void Mesh(const XMesh& m) {
        Str(m.name);
        Str(m.frame);
        FloatItems(m.positions);
        Faces(m.faces);
        FloatItems(m.normals);
        Faces(m.face_normals);
        Flag(m.has_normals);
        FloatItems(m.texcoords);
        Flag(m.has_texcoords);
        FloatItems(m.vertex_colours);
        Flag(m.has_vertex_colours);
        Flag(m.has_material_list);
        // material_count is stored apart from the materials themselves. The decoder requires
        // materials.size() to be at least this count when has_material_list is set.
        U32(m.material_count);
        U32s(m.face_materials);
        Count(m.materials.size());
        for (const XMaterial& mat : m.materials) Material(mat);
        // A presence flag comes first, and the three header values follow only when it is set, as
        // Decoder::Mesh expects.
        Flag(m.skin_header.has_value());
        if (m.skin_header) {
            U32(m.skin_header->max_skin_weights_per_vertex);
            U32(m.skin_header->max_skin_weights_per_face);
            U32(m.skin_header->bones);
        }
        Count(m.skin_weights.size());
        for (const XSkinWeights& s : m.skin_weights) {
            Str(s.bone_name);
            U32s(s.vertex_indices);
            Count(s.weights.size());
            // The weights are a count followed by their floats. The decoder rejects a bone whose
            // weight count differs from its vertex index count.
            Floats(s.weights.data(), s.weights.size());
            Floats(s.offset);
        }
        U32s(m.duplication_indices);
        U32(m.original_vertices);
    }
    // False when the frames nest deeper than allowed.
    bool Frame(const XFrame& f, int depth) {
        // The root is at depth 0 and depth kMaxImportFrameDepth itself still passes. With a limit
        // of 2, the root, a child and a grandchild are written, and a great-grandchild fails the
        // whole answer.
        if (depth > kMaxImportFrameDepth) return false;
        Str(f.name);
        Floats(f.transform);
        Flag(f.has_transform);
        // Meshes come before children, and children are written depth-first by the recursion,
        // which is the order Decoder::Frame reads them in.
        Count(f.meshes.size());
        for (const XMesh& m : f.meshes) Mesh(m);
        Count(f.children.size());
        for (const XFrame& c : f.children)
            if (!Frame(c, depth + 1)) return false;
        return true;
    }
    void Optional(const std::optional<std::uint32_t>& v) {
        Flag(v.has_value());
        if (v) U32(*v);
    }
    void Animation(const XAnimation& a) {
        Str(a.name);
        Str(a.frame_name);
        Count(a.rotation_keys.size());
        for (const XRotationKey& k : a.rotation_keys) {
            U32(k.time);
            // Quaternions are stored w first, matching the reads in Decoder::Animation.
            const float q[4] = {k.w, k.x, k.y, k.z};
            Floats(q, 4);
        }
        // Scale keys and then position keys share one layout, a count followed by a time and a
        // value for each key.
        for (const auto* keys : {&a.scale_keys, &a.position_keys}) {
            Count(keys->size());
            for (const XVectorKey& k : *keys) {
                U32(k.time);
                Floats(k.value);
            }
        }
        Count(a.matrix_keys.size());
        for (const XMatrixKey& k : a.matrix_keys) {
            U32(k.time);
            Floats(k.value);
        }
        U32s(a.other_key_types);
        Optional(a.open_closed);
        Optional(a.position_quality);
    }

    // The writer is public because EncodeImportAnswer writes the mark and the kind byte straight
    // into it.
    ByteWriter w;
};

// ---------------------------------------------------------------- decoding

class Decoder {
public:
    explicit Decoder(ByteSpan data) : r(data) {}

    bool Flag() {
        const std::uint8_t b = r.U8();
        // A bad byte records the failure but still returns false. Decoding goes on until ok() is
        // checked, and from then on Count yields 0, so nothing further is allocated.
        if (b > 1) Fail("a flag that is neither 0 nor 1");
        return b == 1;
    }
    std::uint32_t U32() { return r.U32(); }
    std::uint64_t U64() { return r.U64(); }
    float F32() { return r.F32(); }
    // A count of items of at least `itemBytes` bytes each, which must all fit in what remains:
    // nothing is allocated for items that are not there.
    std::size_t Count(std::size_t itemBytes) {
        const std::uint32_t n = r.U32();
        // The product is taken in 64 bits, so even n = 4294967295 times 77 cannot wrap. For
        // example, n = 1000 with 4-byte items needs 4000 bytes, and if only 100 remain the count
        // fails and 0 is returned.
        if (ok() && std::uint64_t(n) * itemBytes > r.remaining()) {
            Fail("a count of " + std::to_string(n) + " past the end of the answer");
            return 0;
        }
        // Once any failure is recorded, every count reads as 0. Later resizes and loops then do
        // nothing, which is why callers can keep reading and test ok() only at the end.
        return ok() ? n : 0;
    }
    std::string Str() {
        const std::size_t n = Count(1);
        const ByteSpan s = r.Take(n);
        return std::string(reinterpret_cast<const char*>(s.data()), s.size());
    }
    template <std::size_t N>
    void Floats(std::array<float, N>& a) {
        for (float& f : a) f = F32();
    }
    ColorValue Colour() {
        ColorValue c;
        c.r = F32();
        c.g = F32();
        c.b = F32();
        c.a = F32();
        return c;
    }
    std::vector<std::uint32_t> U32s() {
        std::vector<std::uint32_t> v(Count(4));
        ReadLittleEndian(v.data(), v.size());
        return v;
    }
    // n u32 or float values into `to`, which holds them.
    template <typename T>
    void ReadLittleEndian(T* to, std::size_t n) {
        static_assert(sizeof(T) == 4);
        const ByteSpan from = r.Take(n * 4);
        // A short span means the reader ran out. The destination is left as it was, which is zeros
        // for a freshly sized vector.
        if (from.size() != n * 4) return;
        if constexpr (std::endian::native == std::endian::little) {
            // The n check keeps an empty vector's data pointer, which may be null, out of memcpy.
            if (n) std::memcpy(to, from.data(), n * 4);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t u = DecodeU32(from.data() + 4 * i);
                std::memcpy(to + i, &u, 4);
            }
        }
    }
    // Items made of floats only, stored one after the other.
    template <typename T>
    std::vector<T> FloatItems() {
        static_assert(sizeof(T) % sizeof(float) == 0 && std::is_trivially_copyable_v<T>);
        // Counting by sizeof(T) means every claimed item must have all of its bytes present before
        // the vector is sized.
        std::vector<T> v(Count(sizeof(T)));
        ReadLittleEndian(reinterpret_cast<float*>(v.data()),
                         v.size() * (sizeof(T) / sizeof(float)));
        return v;
    }
    // A polygon list whose indices are all below `limit`.
    XFaceList Faces(std::size_t limit, const char* what) {
        XFaceList f;
        f.face_starts = U32s();
        f.indices = U32s();
        // The structural checks run only on lists that were read completely.
        if (!ok()) return f;
        // face_starts holds the offset of each polygon into indices, plus one closing entry. For
        // example, {0,3,7} with 7 indices gives a triangle and a quad. A list with no faces must
        // still be {0} with no indices.
        if (f.face_starts.empty() || f.face_starts.front() != 0 ||
            f.face_starts.back() != f.indices.size() ||
            !std::is_sorted(f.face_starts.begin(), f.face_starts.end()))
            Fail(std::string("malformed ") + what + " list");
        else if (std::any_of(f.indices.begin(), f.indices.end(),
                             [&](std::uint32_t i) { return i >= limit; }))
            Fail(std::string("an index past the end in the ") + what + " list");
        return f;
    }
    XMaterial Material() {
        XMaterial m;
        m.name = Str();
        m.face_colour = Colour();
        m.power = F32();
        Floats(m.specular);
        Floats(m.emissive);
        m.texture_filename = Str();
        return m;
    }
    XMesh Mesh() {
        XMesh m;
        m.name = Str();
        m.frame = Str();
        m.positions = FloatItems<XVec3>();
        // nv bounds the face indices, the bone vertex indices and the duplication indices below.
        const std::size_t nv = m.positions.size();
        m.faces = Faces(nv, "face");
        m.normals = FloatItems<XVec3>();
        // Face normal polygons index the normals list, not the positions.
        m.face_normals = Faces(m.normals.size(), "face normal");
        m.has_normals = Flag();
        m.texcoords = FloatItems<XVec2>();
        m.has_texcoords = Flag();
        m.vertex_colours = FloatItems<ColorValue>();
        m.has_vertex_colours = Flag();
        m.has_material_list = Flag();
        m.material_count = U32();
        m.face_materials = U32s();
        m.materials.resize(Count(44));
        for (XMaterial& mat : m.materials) mat = Material();
        if (Flag()) {
            XSkinMeshHeader h;
            h.max_skin_weights_per_vertex = U32();
            h.max_skin_weights_per_face = U32();
            h.bones = U32();
            m.skin_header = h;
        }
        m.skin_weights.resize(Count(76));
        for (XSkinWeights& s : m.skin_weights) {
            s.bone_name = Str();
            s.vertex_indices = U32s();
            s.weights.resize(Count(4));
            for (float& f : s.weights) f = F32();
            Floats(s.offset);
            // These checks run for each bone in turn, and only the first failure's reason is kept.
            if (ok() && s.weights.size() != s.vertex_indices.size())
                Fail("a bone with " + std::to_string(s.weights.size()) + " weights for " +
                     std::to_string(s.vertex_indices.size()) + " vertices");
            if (ok() && std::any_of(s.vertex_indices.begin(), s.vertex_indices.end(),
                                    [&](std::uint32_t i) { return i >= nv; }))
                Fail("a bone weighting a vertex past the end");
        }
        m.duplication_indices = U32s();
        m.original_vertices = U32();
        // The cross-field checks below need the whole mesh to have been read, so a mesh that was
        // cut short skips them.
        if (!ok()) return m;
        // What the readers of a typed model may rely on, as the .X reader ensures it.
        const std::size_t nf = m.faces.size();
        // When the flag is clear the list must be empty, and when it is set the list needs exactly
        // one entry per vertex. For example, nv = 8 with has_texcoords set and 7 texcoords fails.
        if ((m.has_texcoords ? nv : 0) != m.texcoords.size())
            Fail("texture coordinates that are not one per vertex");
        else if ((m.has_vertex_colours ? nv : 0) != m.vertex_colours.size())
            Fail("vertex colours that are not one per vertex");
        else if (m.has_material_list &&
                 (m.face_materials.size() != nf || m.materials.size() < m.material_count ||
                  std::any_of(m.face_materials.begin(), m.face_materials.end(),
                              [&](std::uint32_t i) { return i >= m.material_count; })))
            Fail("a material list that does not match the faces");
        else if (std::any_of(m.duplication_indices.begin(), m.duplication_indices.end(),
                             [&](std::uint32_t i) {
                                 // Duplication indices may reach up to whichever is larger,
                                 // original_vertices or the current vertex count.
                                 return i >= std::max<std::size_t>(m.original_vertices, nv);
                             }))
            Fail("a vertex duplication index past the end");
        return m;
    }
    void Frame(XFrame& f, int depth, std::size_t& frames) {
        // This uses the same limit as Encoder::Frame, so any answer the encoder produced passes
        // this check.
        if (depth > kMaxImportFrameDepth) {
            Fail("frames nested deeper than " + std::to_string(kMaxImportFrameDepth));
            return;
        }
        f.name = Str();
        Floats(f.transform);
        f.has_transform = Flag();
        // 69 is the size of a mesh with all its lists and strings empty: 14 u32 lengths and counts
        // (56), 4 flags (4), a face-list pair each for faces and face normals counted among them,
        // material_count (4), the skin header flag and original_vertices, adding up as the fields
        // are read.
        f.meshes.resize(Count(kMinMeshBytes));
        for (XMesh& m : f.meshes) {
            // After a failure the remaining meshes stay default-constructed, and the answer is
            // rejected as a whole.
            if (!ok()) return;
            m = Mesh();
        }
        f.children.resize(Count(kMinFrameBytes));
        for (XFrame& c : f.children) {
            if (!ok()) return;
            // Only child frames are counted, never the root. A root with two children gives frames
            // = 2, which must equal the frame count stored later in the answer.
            ++frames;
            Frame(c, depth + 1, frames);
        }
    }
    std::optional<std::uint32_t> Optional() {
        if (!Flag()) return std::nullopt;
        return U32();
    }
    XAnimation Animation() {
        XAnimation a;
        a.name = Str();
        a.frame_name = Str();
        // A rotation key takes 20 bytes: a u32 time and four floats.
        a.rotation_keys.resize(Count(20));
        for (XRotationKey& k : a.rotation_keys) {
            k.time = U32();
            k.w = F32();
            k.x = F32();
            k.y = F32();
            k.z = F32();
        }
        // Scale and position keys are read in the same order they were written, each list sized by
        // its own count.
        for (auto* keys : {&a.scale_keys, &a.position_keys}) {
            keys->resize(Count(16));
            for (XVectorKey& k : *keys) {
                k.time = U32();
                Floats(k.value);
            }
        }
        a.matrix_keys.resize(Count(68));
        for (XMatrixKey& k : a.matrix_keys) {
            k.time = U32();
            Floats(k.value);
        }
        a.other_key_types = U32s();
        a.open_closed = Optional();
        a.position_quality = Optional();
        return a;
    }

    // Decoding is healthy only while the reader has not run out and no reason has been recorded.
    bool ok() const { return r.ok() && why.empty(); }
    void Fail(const std::string& w) {
        // The first reason wins, because later failures are often just consequences of it.
        if (why.empty()) why = w;
    }
    std::string Why() const {
        // With no recorded reason the failure came from the reader running short, and the message
        // reports the size the reader gives.
        return why.empty() ? "cut short at byte " + std::to_string(r.size()) : why;
    }

    ByteReader r;
    std::string why;
};

}  // namespace

// Writes the mark, a kind byte, and then either the error or the model, with fields in exactly the
// order DecodeImportAnswer reads them.
Bytes EncodeImportAnswer(const Result<ImportedModel>& result, const std::string& file) {
    Encoder e;
    e.w.Raw(kMagic, sizeof kMagic);
    // The error is built in a fresh encoder because `e` may already hold part of a model that has
    // to be thrown away.
    auto error = [&](const Error& err) {
        Encoder x;
        x.w.Raw(kMagic, sizeof kMagic);
        x.w.U8(1);
        x.Str(err.file);
        x.Str(err.reason);
        return std::move(x.w).Release();
    };
    if (!result.ok()) return error(result.error());
    const ImportedModel& im = result.value();
    const XModel& m = im.model;
    e.w.U8(0);
    e.U32(static_cast<std::uint32_t>(m.encoding));
    e.U32(static_cast<std::uint32_t>(m.float_bits));
    // Frames nested too deep drop everything written so far, and the answer becomes an error
    // naming `file`.
    if (!e.Frame(m.root, 0))
        return error(
            Error{file, "frames nested deeper than " + std::to_string(kMaxImportFrameDepth)});
    e.Count(m.animation_sets.size());
    for (const XAnimationSet& s : m.animation_sets) {
        e.Str(s.name);
        e.Count(s.animations.size());
        for (const XAnimation& a : s.animations) e.Animation(a);
    }
    e.U32(m.ticks_per_second);
    // The model's frame count is written as stored. The decoder accepts it only if it equals the
    // number of non-root frames it actually read.
    e.U64(m.frame_count);
    e.Count(im.files.size());
    for (const std::string& f : im.files) e.Str(f);
    e.Count(im.embedded.size());
    for (const EmbeddedTexture& t : im.embedded) {
        e.Str(t.name);
        // Embedded data has a u64 length followed by raw bytes, instead of the u32 Count used for
        // strings.
        e.U64(t.data.size());
        e.w.Raw(t.data);
    }
    return std::move(e.w).Release();
}

// Rebuilds either the error or the model from an answer, checking every count, index and flag. Any
// problem, including trailing bytes, becomes a single Error that says what was wrong.
Result<ImportedModel> DecodeImportAnswer(ByteSpan answer, const std::string& file) {
    Decoder d(answer);
    auto damaged = [&] {
        return Error{file, "the importer's answer is damaged (" + d.Why() + ")"};
    };
    const ByteSpan magic = d.r.Take(sizeof kMagic);
    // This check catches both an answer shorter than four bytes, where the reader fails, and four
    // bytes that differ from the mark.
    if (!d.ok() || !std::equal(magic.begin(), magic.end(), kMagic)) {
        d.Fail("it does not start with the answer's mark");
        return damaged();
    }
    const std::uint8_t kind = d.r.U8();
    if (kind == 1) {
        Error e;
        e.file = d.Str();
        e.reason = d.Str();
        // An error answer must end exactly after its two strings; anything left over marks it as
        // damaged.
        if (!d.ok() || !d.r.AtEnd()) return damaged();
        return e;
    }
    if (kind != 0) {
        d.Fail("an answer of unknown kind " + std::to_string(kind));
        return damaged();
    }
    ImportedModel im;
    XModel& m = im.model;
    const std::uint32_t encoding = d.U32();
    // Values above the last enumerator are rejected. The cast below still stores such a value, but
    // a failed answer is never returned.
    if (encoding > static_cast<std::uint32_t>(XEncoding::kBinaryZip))
        d.Fail("an unknown encoding " + std::to_string(encoding));
    m.encoding = static_cast<XEncoding>(encoding);
    const std::uint32_t bits = d.U32();
    if (bits != 32 && bits != 64) d.Fail("floats of " + std::to_string(bits) + " bits");
    m.float_bits = static_cast<int>(bits);
    std::size_t frames = 0;
    // The frame tree is read only when the header is valid. After a failure every Count returns 0,
    // so the reads that follow allocate nothing.
    if (d.ok()) d.Frame(m.root, 0, frames);
    // Each animation set takes at least 8 bytes: a name length and an animation count.
    m.animation_sets.resize(d.Count(8));
    for (XAnimationSet& s : m.animation_sets) {
        s.name = d.Str();
        s.animations.resize(d.Count(kMinAnimationBytes));
        for (XAnimation& a : s.animations) {
            if (!d.ok()) break;
            a = d.Animation();
        }
    }
    m.ticks_per_second = d.U32();
    const std::uint64_t frameCount = d.U64();
    // The stored count must match what was read. For example, a stored 3 against 2 child frames
    // fails.
    if (d.ok() && frameCount != frames)
        d.Fail("a frame count of " + std::to_string(frameCount) + " for " + std::to_string(frames) +
               " frames");
    // The counted value is the one kept, and after the check above it equals the stored value.
    m.frame_count = frames;
    im.files.resize(d.Count(4));
    for (std::string& f : im.files) f = d.Str();
    // Each embedded texture takes at least 12 bytes: a name length of 4 and a u64 data length of
    // 8.
    im.embedded.resize(d.Count(12));
    for (EmbeddedTexture& t : im.embedded) {
        t.name = d.Str();
        const std::uint64_t n = d.U64();
        // The u64 length is compared with the remaining bytes before the cast, so the cast to
        // size_t cannot cut it short.
        if (d.ok() && n > d.r.remaining()) d.Fail("a texture past the end of the answer");
        const ByteSpan bytes = d.ok() ? d.r.Take(static_cast<std::size_t>(n)) : ByteSpan();
        t.data.assign(bytes.begin(), bytes.end());
    }
    // A model answer must use up every byte, so trailing data is treated as damage.
    if (d.ok() && !d.r.AtEnd()) d.Fail("bytes after the end of the model");
    if (!d.ok()) return damaged();
    return im;
}

}  // namespace scenara
