/*
 * Builds the list of files a screen saver packs, turns that list into the package container, and
 * writes a package back out into a folder. PackageFileList stores names and paths in two block
 * containers under paired keys drawn from one counter. GetTextures walks a scene file's object
 * blocks and texture list and feeds every file it finds into that list. CompressFiles then gives
 * the j-th listed path content key j. ListPackageFiles and DeCompressFiles pair the j-th name
 * entry with content key j again. IsSafePackageName checks each name both when it is listed and
 * when it is unpacked.
 */
#include "saver/package.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/file_io.h"
#include "common/paths.h"
#include "import/model_import.h"
#include "objects/kinds/skinned_mesh.h"
#include "objects/obj_kind.h"
#include "persist/scene_file.h"
#include "scene/file_search.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {
namespace {

// Key of the root frame's block inside an object block, read by SkinnedMeshFileOf.
inline constexpr std::int32_t kRootFrameKey = 0;
// The kind code's place in the frame record (after the name and three int32 fields).
inline constexpr std::size_t kFrameKindOffset = kFrameNameSize + 12;

// Stored form of a name or path in the list containers: the bytes followed by one zero.
// FindBlockByContent then compares whole names, and BlockText reads them back.
Bytes ZeroTerminated(std::string_view s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// The text of a zero-terminated block (up to its first zero byte).
std::string BlockText(const Bytes& b) {
    // A block with no zero byte gives its whole length as text; an empty block gives an empty
    // string.
    std::size_t n = 0;
    while (n < b.size() && b[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(b.data()), n);
}

// Compared after ToLower, so a differently cased spelling of the library name matches too.
bool IsModuleLibrary(std::string_view name) {
    return ToLower(name) == kModuleLibraryName;
}

// Writes `data` as a new file of this run: no symbolic link is followed, nothing but the
// owner may read it.
Status WritePrivateFile(const std::string& path, ByteSpan data) {
    // A name written twice replaces the first file (both are ours).
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error{path, std::string("cannot create: ") + std::strerror(errno)};
    // Loops because write may take fewer bytes than asked. EINTR retries; any other negative or
    // zero result ends with an error.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before close, which may change it.
            const int saved = errno;
            ::close(fd);
            return Error{path, std::string("cannot write: ") + std::strerror(saved)};
        }
        done += static_cast<std::size_t>(n);
    }
    // close can report a write that failed late, so its error is returned as a write failure.
    if (::close(fd) != 0) return Error{path, std::string("cannot write: ") + std::strerror(errno)};
    return Status::Ok();
}

// The model file of a skinned-mesh object block, or "".
std::string SkinnedMeshFileOf(const BlockContainer& object) {
    // A missing or unparsable block, a record shorter than kFrameRecordSize, or another kind code
    // all give an empty string, which the add helper in GetTextures skips.
    const Bytes* rootBlock = object.GetBlock(kRootFrameKey);
    if (!rootBlock) return {};
    BlockContainer root;
    if (!root.Parse(*rootBlock).ok()) return {};
    const Bytes* record = root.GetBlock(kFrameRecordKey);
    const Bytes* kindData = root.GetBlock(kKindDataKey);
    if (!record || !kindData || record->size() < kFrameRecordSize) return {};
    ByteReader r(*record);
    r.Seek(kFrameKindOffset);
    if (r.I32() != kKindSkinnedMesh) return {};
    return SkinnedMeshFilePath(*kindData);
}

}  // namespace

// Checked byte by byte, so bytes of 0x80 and above (multi-byte UTF-8) pass. For example, "a/b",
// "a\b" and ".." are refused, while "..." is accepted.
bool IsSafePackageName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

bool PackageFileList::AddPackageFile(const std::string& path) {
    const std::string name = FileNameOf(path);
    if (!IsSafePackageName(name) || IsModuleLibrary(name)) return false;
    const Bytes nameBytes = ZeroTerminated(name);
    // Names match exactly, case included, because the zero-terminated bytes are compared. A found
    // entry's key is odd, so its path sits at key + 1.
    if (const int index = m_names.FindBlockByContent(nameBytes); index >= 0) {
        // The path of a name is under the key after the name's.
        const Bytes* listed = m_paths.GetBlock(m_names.Entries()[index].key + 1);
        const std::string listedPath = listed ? BlockText(*listed) : std::string();
        // A left-out file is recorded once: a path already recorded as left out is not added
        // again. Adding the listed file itself a second time records nothing.
        const bool known = std::any_of(m_clashes.begin(), m_clashes.end(),
                                       [&](const auto& c) { return IsSameFile(c.second, path); });
        if (!listedPath.empty() && !IsSameFile(listedPath, path) && !known)
            m_clashes.emplace_back(listedPath, path);
        return false;
    }
    // The name takes the odd key and the path the even key after it; the counter advances by two
    // per listed file. For example, the third file gets keys 5 and 6.
    m_names.SetBlock(m_counter++, nameBytes);
    m_paths.SetBlock(m_counter++, ZeroTerminated(path));
    return true;
}

// Only entries with keys of zero or more are returned; the counter gives every listed entry a
// positive key.
std::vector<std::string> PackageFileList::Paths() const {
    std::vector<std::string> out;
    for (const BlockContainer::Entry& e : m_paths.Entries())
        if (e.key >= 0) out.push_back(BlockText(e.data));
    return out;
}

std::vector<std::string> PackageFileList::Names() const {
    std::vector<std::string> out;
    for (const BlockContainer::Entry& e : m_names.Entries())
        if (e.key >= 0) out.push_back(BlockText(e.data));
    return out;
}

namespace {

// The files a model in another format reads beside itself, and its texture files: a model that
// cannot be read lists nothing here (loading it reports why).
void AddModelCompanions(const std::string& model, PackageFileList& list,
                        std::vector<std::string>* missing) {
    Result<ImportedModel> imported = ImportModelFile(model);
    if (!imported.ok()) return;
    // files holds what the import read beside the model; each passes through AddPackageFile's name
    // rules.
    for (const std::string& f : imported->files) list.AddPackageFile(f);
    // Textures inside the model travel inside it; the files they are drawn from are written
    // again wherever the model is loaded. Packed as well, so the saver's texture list finds
    // them by name.
    if (Result<std::vector<std::string>> embedded = WriteEmbeddedTextures(*imported); embedded.ok())
        for (const std::string& f : *embedded) list.AddPackageFile(f);
    // A texture name is tried first as a path relative to the model's folder, with backslashes
    // turned into slashes, then as a bare file name in that folder. For example, "tex\wood.png" is
    // looked up as dir/tex/wood.png, then dir/wood.png. Only when neither exists is it reported
    // missing, once per name.
    const std::string dir = DirectoryOf(model);
    for (const XMesh* mesh : imported->model.AllMeshes()) {
        for (const XMaterial& m : mesh->materials) {
            if (m.texture_filename.empty()) continue;
            bool embedded = false;
            // A texture named like an embedded one was already listed from WriteEmbeddedTextures
            // above.
            for (const EmbeddedTexture& e : imported->embedded)
                embedded |= e.name == m.texture_filename;
            if (embedded) continue;
            std::string name = m.texture_filename;
            std::replace(name.begin(), name.end(), '\\', '/');
            const std::string beside = JoinPath(dir, FileNameOf(name));
            if (FileExists(JoinPath(dir, name)))
                list.AddPackageFile(JoinPath(dir, name));
            else if (FileExists(beside))
                list.AddPackageFile(beside);
            else if (missing && std::find(missing->begin(), missing->end(), m.texture_filename) ==
                                    missing->end())
                missing->push_back(m.texture_filename);
        }
    }
}

}  // namespace

void GetTextures(const std::string& scenePath, const SearchPaths& search, PackageFileList& list,
                 std::vector<std::string>* missing) {
    BlockContainer scene;
    if (!FileExists(scenePath) || !scene.ReadPackedFile(scenePath).ok()) return;

    // Every slot from 0 to kMaxObjects - 1 is tried; an absent or unparsable object block is
    // skipped.
    for (int slot = 0; slot < kMaxObjects; ++slot) {
        const Bytes* block = scene.GetBlock(kObjectKeyBase + slot);
        if (!block) continue;
        BlockContainer object;
        if (!object.Parse(*block, scenePath).ok()) continue;
        std::string stored;
        if (const Bytes* pathBlock = object.GetBlock(kObjectPathKey)) {
            ByteReader r(*pathBlock);
            // The stored path is read as a fixed string of at most kObjectPathSize bytes.
            stored = r.FixedString(std::min(pathBlock->size(), kObjectPathSize));
        }
        // Lists what the search finds, searching the scene's folder as well. Names it does not
        // find go into missing as stored; empty names are ignored.
        auto add = [&](const std::string& name) {
            if (name.empty()) return;
            std::string found;
            if (FindFile(search, name, &found, DirectoryOf(scenePath))) {
                list.AddPackageFile(found);
            } else if (missing) {
                missing->push_back(name);
            }
        };
        add(stored);
        // A skinned mesh names its model file in the kind data of its root frame.
        add(SkinnedMeshFileOf(object));
        // Both names are searched again here; only models of an imported format get their
        // companion files added.
        for (const std::string& model : {stored, SkinnedMeshFileOf(object)}) {
            std::string found;
            if (!model.empty() && IsImportedModelFile(model) &&
                FindFile(search, model, &found, DirectoryOf(scenePath)))
                AddModelCompanions(found, list, missing);
        }
    }

    if (const Bytes* textures = scene.GetBlock(kTextureListKey)) {
        // The scene's textures are relative to the scene's folder, as when it is loaded.
        SearchPaths sceneSearch = search;
        sceneSearch.lastSceneDir = DirectoryOf(scenePath);
        CTextureList registry;
        // The registry keeps a pointer to sceneSearch, which lives until the end of this block.
        registry.SetSearchPaths(&sceneSearch);
        std::vector<std::string> files;
        // CollectFiles puts the found texture files into files and the unfound names into missing.
        registry.CollectFiles(*textures, &files, missing);
        for (const std::string& f : files) list.AddPackageFile(f);
    }
}

BlockContainer CompressFiles(const PackageFileList& list, std::vector<Error>* problems,
                             const std::function<bool(std::size_t index)>& beforeFile) {
    BlockContainer package;
    package.SetBlock(kPackageNamesKey, list.NamesContainer().Serialize());
    // j is the content key, and j - kPackageFirstContentKey is the index given to beforeFile, so
    // the first file is index 0 under key 1.
    std::int32_t j = kPackageFirstContentKey;
    for (const std::string& path : list.Paths()) {
        // Stopping leaves the later names in block 0 without content blocks. ListPackageFiles
        // shows those names with 0 bytes, and DeCompressFiles writes them as empty files.
        if (beforeFile && !beforeFile(static_cast<std::size_t>(j - kPackageFirstContentKey))) break;
        Result<Bytes> content = ReadWholeFile(path);
        if (content.ok()) {
            package.SetBlock(j, *content);
        } else {
            package.SetBlock(j, Bytes{});
            if (problems) problems->push_back(content.error());
        }
        ++j;
    }
    return package;
}

std::vector<PackageEntry> ListPackageFiles(const BlockContainer& package) {
    std::vector<PackageEntry> out;
    const Bytes* namesBlock = package.GetBlock(kPackageNamesKey);
    if (!namesBlock) return out;
    BlockContainer names;
    if (!names.Parse(*namesBlock).ok()) return out;
    std::int32_t j = kPackageFirstContentKey;
    for (const BlockContainer::Entry& e : names.Entries()) {
        // Entries outside 0 to kPackageMaxNameKey take no content key, so they do not shift the
        // pairing.
        if (e.key < 0 || e.key > kPackageMaxNameKey) continue;
        // j advances for every name in range, whatever it holds; a missing content block counts as
        // 0 bytes.
        const Bytes* content = package.GetBlock(j++);
        out.push_back({BlockText(e.data), content ? content->size() : 0});
    }
    return out;
}

Status DeCompressFiles(const BlockContainer& package, const std::string& dir,
                       UnpackReport* report) {
    UnpackReport local;
    // With a null report the results go into local and are dropped.
    UnpackReport& out = report ? *report : local;
    const Bytes* namesBlock = package.GetBlock(kPackageNamesKey);
    if (!namesBlock) return Error{dir, "the package lists no files"};
    BlockContainer names;
    if (Status s = names.Parse(*namesBlock); !s.ok())
        return Error{dir, "the package's file list is damaged: " + s.error().reason};

    std::int32_t j = kPackageFirstContentKey;
    for (const BlockContainer::Entry& e : names.Entries()) {
        if (e.key < 0 || e.key > kPackageMaxNameKey) continue;
        const Bytes* content = package.GetBlock(j++);
        const std::string name = BlockText(e.data);
        // The module library has already used its content key (j++ above), so the names after it
        // stay paired.
        if (IsModuleLibrary(name)) continue;
        if (!IsSafePackageName(name)) {
            out.refused.push_back({name, "refused as a file name inside the package"});
            continue;
        }
        const std::string target = JoinPath(dir, name);
        // A missing content block produces an empty file.
        Status s = WritePrivateFile(target, content ? ByteSpan(*content) : ByteSpan());
        if (s.ok()) {
            out.written.push_back(name);
        } else {
            // A failed write is recorded and the loop goes on; the function still returns Ok.
            out.refused.push_back(s.error());
        }
    }
    return Status::Ok();
}

}  // namespace scenara
