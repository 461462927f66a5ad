/*
 * Keeps the project a screen saver plays: the context's scene table, a key-list track whose
 * one-byte records name the scene shown from each key frame on, the project's own player and its
 * text fields. OpenProject reads and checks the whole file through ReadProjectFile and
 * DecodeProjectFile before NewProject clears anything, then fills the table through the loadScene
 * service; BuildContainer writes the same blocks back. Table edits and playback share m_ctx.scenes
 * and m_ctx.currentScene; SetActiveScene and DeleteScene release the current scene's device before
 * another becomes current and restore the device of the new current one. SeekProject and
 * AdvanceProject turn a time into a key frame with KeyAt and pick the active scene from the
 * sequence, falling back to the first filled entry.
 */
#include "persist/project.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "common/block_container.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/message.h"
#include "common/paths.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

namespace {

// Filters handed to the askOpenPath and askSavePath dialogs; the scene filter is used by SaveAll
// and OpenSceneInto.
constexpr const char* kProjectFilter = "P3-Files (*.P3)";
constexpr const char* kSceneFilter = "X2-Files (*.X2)";

// Everything a project file holds, read and checked before anything is changed.
struct ProjectFile {
    // The record's fields are read in stored order, each starting where the previous one ended:
    // 256 + 4 + 126 + 126 = 512 bytes, and the 4 reserved bytes are left unread.
    std::string saverName;
    float keyRate = kDefaultProjectKeyRate;
    std::string musicPath;
    std::string webAddress;
    // Length and play mode stay empty when the player block is absent or shorter than 8 bytes; the
    // JSON then shows null and OpenProject keeps NewProject's defaults.
    std::optional<float> length;
    std::optional<int> playMode;
    // Entry i holds the path stored in block kProjectSceneBlockBase + i, or stays empty when that
    // block is absent.
    std::array<std::optional<std::string>, kMaxScenes> scenePaths;
    std::optional<Bytes> sequence;
    std::optional<std::string> outputPath;
    // Keys of the container's entries in file order, free blocks left out; only the JSON "blocks"
    // list uses it.
    std::vector<std::int32_t> blockOrder;
    std::vector<std::pair<int, std::uint8_t>> keys;  // the sequence, in entry order
};

// Reads and checks everything but the presence of scenes (which inspecting does not need).
Result<ProjectFile> DecodeProjectFile(ByteSpan bytes, const std::string& path) {
    // A container that does not parse is refused with its own error before any field is read.
    BlockContainer c;
    if (Status s = c.Parse(bytes, path); !s.ok()) return s.error();

    // A record shorter than kProjectRecordSize refuses the file, so the fixed-width reads below
    // always find their bytes.
    const Bytes* record = c.GetBlock(kProjectRecordBlock);
    if (!record || record->size() < kProjectRecordSize)
        return Error{path, "not a project file (no project record)"};

    ProjectFile f;
    for (const auto& e : c.Entries())
        if (e.key != kFreeBlockKey) f.blockOrder.push_back(e.key);
    ByteReader r(*record);
    f.saverName = r.FixedString(kProjectNameField);
    f.keyRate = r.F32();
    f.musicPath = r.FixedString(kProjectMusicField);
    f.webAddress = r.FixedString(kProjectWebField);

    if (const Bytes* player = c.GetBlock(kProjectPlayerBlock);
        player && player->size() >= kProjectPlayerBlockSize) {
        ByteReader pr(*player);
        f.length = pr.F32();
        f.playMode = pr.I32();
    }

    // A scene path is read only up to the block's end when the block is shorter than the 255-byte
    // field.
    for (int i = 0; i < kMaxScenes; ++i) {
        if (const Bytes* block = c.GetBlock(kProjectSceneBlockBase + i)) {
            ByteReader br(*block);
            f.scenePaths[i] = br.FixedString(std::min(block->size(), kProjectPathField));
        }
    }

    if (const Bytes* seq = c.GetBlock(kProjectSequenceBlock)) {
        // Checked here so that a bad track refuses the file instead of half-opening it.
        KeyList probe(kSequenceRecordSize);
        if (Status s = probe.Deserialize(*seq, path); !s.ok()) return s.error();
        f.sequence = *seq;
        // Free entries and empty records are skipped; the scene index is the record's first byte.
        for (const auto& e : probe.Entries())
            if (e.key != kFreeKey && !e.record.empty()) f.keys.emplace_back(e.key, e.record[0]);
    }
    // The output path uses the same clamp as the scene paths: no more than the block holds, at
    // most kProjectPathField bytes.
    if (const Bytes* out = c.GetBlock(kProjectOutputBlock)) {
        ByteReader orr(*out);
        f.outputPath = orr.FixedString(std::min(out->size(), kProjectPathField));
    }
    return f;
}

// Adds one rule to DecodeProjectFile: at least one scene path must be present, so a file holding
// only the record is refused with "the project names no scene". Inspection calls DecodeProjectFile
// directly and so accepts such a file.
Result<ProjectFile> ReadProjectFile(const std::string& path) {
    Result<Bytes> data = ReadWholeFile(path);
    if (!data.ok()) return data.error();
    Result<ProjectFile> f = DecodeProjectFile(*data, path);
    if (!f.ok()) return f;
    bool anyScene = false;
    for (const auto& p : f->scenePaths) anyScene = anyScene || p.has_value();
    if (!anyScene) return Error{path, "the project names no scene"};
    return f;
}

}  // namespace

// The project starts as its own playback target, with the default length and its position at 0.
CProject::CProject(Context& ctx, ProjectServices services)
    : AnimPlayer(ctx), m_services(std::move(services)), m_target(this) {
    SetLength(kDefaultProjectLength);
    SetCurrent(0.0f);
}

std::shared_ptr<CScene> CProject::MakeScene() {
    // The makeScene service is preferred so scenes get the application's devices; without it a
    // plain CScene on the context is made.
    if (m_services.makeScene) return m_services.makeScene();
    return std::make_shared<CScene>(m_ctx);
}

void CProject::Post(ModelEventType type, int scene) const {
    m_ctx.events.Post(type, ItemRef::Scene(scene));
}

void CProject::TellFailure(const Error& error, const char* what) {
    // The message reads "file: what: reason", e.g. "a.P3: Cannot open project: not a project file
    // (no project record)".
    m_ctx.messages->Show(
        FormatMessageText("%s: %s: %s", error.file.c_str(), what, error.reason.c_str()));
}

// Lowest table index holding a scene, or -1 for an empty table; playback falls back to it when the
// sequence gives no scene.
int CProject::FirstFilledEntry() const {
    for (int i = 0; i < kMaxScenes; ++i)
        if (m_ctx.scenes[i]) return i;
    return -1;
}

void CProject::NewProject() {
    // The current scene's device is released first, because that scene object survives the reset
    // and stays in its entry.
    CScene* current = m_ctx.currentScene;
    if (current) current->ReleaseSceneDevice();

    // Every other filled entry is destroyed and emptied; the current scene is only reset, so the
    // context's current pointer keeps naming a live scene.
    for (auto& entry : m_ctx.scenes) {
        if (!entry) continue;
        if (entry.get() == current) {
            entry->NewScene();
            continue;
        }
        entry->Destroy();
        entry.reset();
    }
    // Without a current scene (none made yet) the project starts with one in entry 0.
    if (!current || !m_ctx.currentScene) {
        auto scene = MakeScene();
        scene->NewScene();
        m_ctx.scenes[0] = scene;
        MakeSceneCurrent(m_ctx, scene.get());
    }

    // Refresh calls a service only when it is set, so a project without these services still
    // resets.
    Refresh(m_services.clearTextures);
    // The sequence track is emptied, so no key names a scene any more.
    m_sequence = KeyList(kSequenceRecordSize);

    m_target = this;
    m_sceneCount = 1;
    SetCurrent(0.0f);
    m_keyRate = kDefaultProjectKeyRate;
    SetLength(kDefaultProjectLength);
    m_saverName = kDefaultSaverName;
    m_musicPath.clear();
    m_outputPath.clear();

    Refresh(m_services.stopMusic);
    Post(ModelEventType::kSceneTableChanged);
    // The materials change is posted with the table index of the scene that is current after the
    // reset.
    Post(ModelEventType::kMaterialsChanged, SceneIndexOf(m_ctx, m_ctx.currentScene));
}

// Returns true only when the stored name was found and the loadScene service succeeded. An empty
// name returns false without being recorded; a name not found is added to m_missing; a load
// failure is told to the user but not counted as missing.
bool CProject::FindAndLoad(CScene& scene, const std::string& stored) {
    std::string found;
    if (stored.empty()) return false;
    // The search visits the project's folder first, so OpenProject must set projectDir before
    // scenes are loaded.
    if (!FindFile(m_search, stored, &found, m_search.projectDir)) {
        m_missing.push_back(stored);
        return false;
    }
    if (!m_services.loadScene) return false;
    if (Status s = m_services.loadScene(scene, found); !s.ok()) {
        TellFailure(s.error(), "Cannot load scene");
        return false;
    }
    return true;
}

Status CProject::OpenProject(const std::string& pathIn) {
    std::string path = pathIn;
    // The dialog is asked only when no path was given and the service exists; a cancelled dialog
    // returns an error and changes nothing.
    if (path.empty() && m_services.askOpenPath)
        path = m_services.askOpenPath("Load Project", kProjectFilter);
    if (path.empty()) return Error{"", "no project chosen"};
    // The project's folder is where the file search looks first: a relative path's folder is
    // the current one, so it is made absolute here.
    path = AbsolutePath(path);
    // A missing file returns its error without a message to the user, unlike a file that cannot be
    // read.
    if (!FileExists(path)) return Error{path, "file not found"};

    // The whole file is read and checked here, before NewProject, so a refused file leaves the
    // open project untouched.
    Result<ProjectFile> read = ReadProjectFile(path);
    if (!read.ok()) {
        TellFailure(read.error(), "Cannot open project");
        return read.error();
    }
    ProjectFile& f = read.value();

    // Only now is the old project cleared; every step after this point works on a file already
    // known to be readable.
    NewProject();
    m_projectPath = path;
    // Set before the music and scene searches below, which look in this folder first.
    m_search.projectDir = DirectoryOf(path);

    m_keyRate = f.keyRate;
    if (!IsUsableKeyRate(m_keyRate)) {
        // A rate of 0, below 0 or not a number would divide by zero when seeking.
        m_ctx.messages->Show(FormatMessageText(
            "%s: the project key rate %g is not usable; %g key frames per second are used",
            path.c_str(), static_cast<double>(m_keyRate),
            static_cast<double>(kDefaultProjectKeyRate)));
        m_keyRate = kDefaultProjectKeyRate;
    }
    m_saverName = f.saverName;
    m_musicPath = f.musicPath;
    // Cleared before the music and scene lookups, so the list holds only what this open could not
    // find.
    m_missing.clear();
    // Music that cannot be found is listed as missing, but its stored path is kept for saving.
    if (std::string found;
        !m_musicPath.empty() && !FindFile(m_search, m_musicPath, &found, m_search.projectDir))
        m_missing.push_back(m_musicPath);
    m_webAddress = f.webAddress;
    // Without a player block the defaults set by NewProject remain, e.g. a length of 60.
    if (f.length) SetLength(*f.length);
    if (f.playMode) SetMode(*f.playMode);

    for (int i = 0; i < kMaxScenes; ++i) {
        // The scene left by NewProject is reset and destroyed too, so every entry is filled only
        // from the file.
        if (auto& entry = m_ctx.scenes[i]) {
            entry->NewScene();
            entry->Destroy();
            entry.reset();
        }
        if (!f.scenePaths[i]) continue;
        // The new scene is made current before it is reset and loaded; the last scene loaded is
        // the current one when the loop ends.
        auto scene = MakeScene();
        MakeSceneCurrent(m_ctx, scene.get());
        scene->NewScene();
        // A scene whose file is missing or fails to load still takes its entry, empty.
        FindAndLoad(*scene, *f.scenePaths[i]);
        m_ctx.scenes[i] = scene;
        // One past the highest stored entry: scenes at entries 0 and 7 give a count of 8.
        m_sceneCount = i + 1;
    }

    // The same bytes were already deserialized by the probe in DecodeProjectFile with the same
    // record size, so the status is not checked again.
    if (f.sequence) m_sequence.Deserialize(*f.sequence, path);
    if (f.outputPath) m_outputPath = *f.outputPath;
    Post(ModelEventType::kSceneTableChanged);
    return Status::Ok();
}

// Blocks are set in the order they are stored: scene paths, the record, the player, the sequence,
// the output path.
BlockContainer CProject::BuildContainer() const {
    BlockContainer c;
    for (int i = 0; i < kMaxScenes; ++i) {
        const auto& scene = m_ctx.scenes[i];
        // A scene with no path or whose file does not exist gets no block, so reopening the
        // project leaves that entry empty.
        if (!scene || scene->Path().empty() || !FileExists(scene->Path())) continue;
        ByteWriter w;
        w.FixedString(scene->Path(), kProjectPathField);
        c.SetBlock(kProjectSceneBlockBase + i, w.bytes());
    }

    ByteWriter record;
    record.FixedString(m_saverName, kProjectNameField);
    record.F32(m_keyRate);
    record.FixedString(m_musicPath, kProjectMusicField);
    record.FixedString(m_webAddress, kProjectWebField);
    // The fields above fill 512 bytes; these 4 zero bytes bring the record to 516, the size
    // DecodeProjectFile requires.
    record.Zeros(kProjectRecordSize - kProjectReservedOffset);
    c.SetBlock(kProjectRecordBlock, record.bytes());

    // 8 bytes, float length then int32 mode, matching kProjectPlayerBlockSize.
    ByteWriter player;
    player.F32(Length());
    player.I32(Mode());
    c.SetBlock(kProjectPlayerBlock, player.bytes());

    c.SetBlock(kProjectSequenceBlock, m_sequence.Serialize());

    ByteWriter out;
    out.FixedString(m_outputPath, kProjectPathField);
    c.SetBlock(kProjectOutputBlock, out.bytes());
    return c;
}

Bytes CProject::Serialize() const {
    return BuildContainer().Serialize();
}

// A cancelled dialog returns Ok without writing. The path and the search folder are taken over
// only after a successful write, so a failed save keeps the previous ones.
Status CProject::SaveProject(const std::string& pathIn) {
    std::string path = pathIn;
    if (path.empty() && m_services.askSavePath)
        path = m_services.askSavePath("Save Project", kProjectFilter);
    if (path.empty()) return Status::Ok();  // cancelled
    Status s = WriteFileAtomic(path, Serialize());
    if (!s.ok()) {
        TellFailure(s.error(), "Cannot save project");
        return s;
    }
    m_projectPath = path;
    m_search.projectDir = DirectoryOf(path);
    return s;
}

Status CProject::SaveAll() {
    Status result;
    // Each scene is made current while it is saved; the scene current before is restored
    // afterwards.
    CScene* previous = m_ctx.currentScene;
    // Only entries below m_sceneCount are saved.
    for (int i = 0; i < m_sceneCount && i < kMaxScenes; ++i) {
        const auto& scene = m_ctx.scenes[i];
        if (!scene) continue;
        MakeSceneCurrent(m_ctx, scene.get());
        std::string path = scene->Path();
        // A scene never saved, or whose file is gone, asks for a path; a cancelled dialog or a
        // missing saveScene service skips the scene.
        if (path.empty() || !FileExists(path)) {
            path.clear();
            if (m_services.askSavePath)
                path = m_services.askSavePath("Save > " + scene->Name() + " < As", kSceneFilter);
        }
        if (path.empty() || !m_services.saveScene) continue;
        if (Status s = m_services.saveScene(*scene, path); !s.ok()) {
            TellFailure(s.error(), "Cannot save scene");
            // Only the first scene failure is kept for the result; later ones are only shown.
            if (result.ok()) result = s;
        }
    }
    MakeSceneCurrent(m_ctx, previous);
    Post(ModelEventType::kSceneTableChanged);
    // Taken after saving, so it is the folder of the previous scene's path as it now stands.
    if (previous) m_search.lastSceneDir = DirectoryOf(previous->Path());

    // A project file that does not exist yet is passed as "", so SaveProject asks for a path.
    const std::string projectPath = FileExists(m_projectPath) ? m_projectPath : std::string();
    Status s = SaveProject(projectPath);
    // A scene failure takes precedence over the project's own save status.
    return result.ok() ? s : result;
}

int CProject::OpenSceneInto(const std::string& pathIn, int index) {
    std::string path = pathIn;
    if (path.empty() && m_services.askOpenPath)
        path = m_services.askOpenPath("Load Scene", kSceneFilter);
    if (path.empty() || !FileExists(path)) return -1;

    // With index -1 the first empty entry is filled; m_sceneCount grows to cover it, e.g. a count
    // of 3 and entry 5 give 6.
    if (index == -1) {
        int entry = -1;
        for (int i = 0; i < kMaxScenes; ++i) {
            if (!m_ctx.scenes[i]) {
                entry = i;
                break;
            }
        }
        // A full table has no room: nothing changes.
        if (entry < 0) return -1;
        if (m_ctx.currentScene) m_ctx.currentScene->ReleaseSceneDevice();
        auto scene = MakeScene();
        MakeSceneCurrent(m_ctx, scene.get());
        scene->NewScene();
        m_ctx.scenes[entry] = scene;
        if (entry >= m_sceneCount) m_sceneCount = entry + 1;
        index = entry;
    } else {
        // An index out of range changes nothing; an empty entry leaves the already current scene
        // as the one that is reset and loaded.
        if (index < 0 || index >= kMaxScenes) return -1;
        if (m_ctx.currentScene) m_ctx.currentScene->ReleaseSceneDevice();
        if (m_ctx.scenes[index]) MakeSceneCurrent(m_ctx, m_ctx.scenes[index].get());
        if (!m_ctx.currentScene) return -1;
        m_ctx.currentScene->NewScene();
    }

    // A load failure is shown but the entry is still returned and the change posted.
    if (m_services.loadScene) {
        if (Status s = m_services.loadScene(*m_ctx.currentScene, path); !s.ok())
            TellFailure(s.error(), "Cannot load scene");
    }
    Post(ModelEventType::kSceneTableChanged, index);
    return index;
}

void CProject::DeleteScene(int index) {
    if (index < 0 || index >= kMaxScenes || !m_ctx.scenes[index]) return;
    // This copy keeps the scene alive while its entry is emptied and Destroy runs.
    std::shared_ptr<CScene> scene = m_ctx.scenes[index];

    bool remove = true;
    // Deleting the current scene first moves current to the first other filled entry; when there
    // is none, the scene stays in its entry, reset.
    if (scene.get() == m_ctx.currentScene) {
        scene->ReleaseSceneDevice();
        CScene* other = nullptr;
        for (const auto& s : m_ctx.scenes) {
            if (s && s != scene) {
                other = s.get();
                break;
            }
        }
        if (other) {
            MakeSceneCurrent(m_ctx, other);
        } else {
            // The only scene stays, reset.
            scene->NewScene();
            remove = false;
        }
    }
    if (remove) {
        m_ctx.scenes[index].reset();
        scene->Destroy();
        scene.reset();
    }

    // Keys that showed this scene go with it.
    std::vector<int> gone;
    for (const auto& e : m_sequence.Entries())
        if (e.key != kFreeKey && !e.record.empty() &&
            static_cast<std::int8_t>(e.record[0]) == index)
            gone.push_back(e.key);
    for (int key : gone) m_sequence.Remove(key);

    // The device of whichever scene is now current is restored; m_sceneCount is not changed.
    if (m_ctx.currentScene) m_ctx.currentScene->RestoreSceneDevice();
    Post(ModelEventType::kSceneTableChanged, index);
}

void CProject::SetActiveScene(int index) {
    // An out-of-range, empty or already current entry changes nothing and posts nothing.
    if (index < 0 || index >= kMaxScenes) return;
    CScene* scene = m_ctx.scenes[index].get();
    if (!scene || scene == m_ctx.currentScene) return;
    // The new scene's last drawn position and clock are set to -1 before the switch.
    scene->SetLastDrawnPosition(-1.0f);
    scene->SetLastClock(-1.0f);
    // Releases the old scene's device before the switch and restores the new one's after it.
    if (m_ctx.currentScene) m_ctx.currentScene->ReleaseSceneDevice();
    MakeSceneCurrent(m_ctx, scene);
    scene->RestoreSceneDevice();
    m_search.lastSceneDir = DirectoryOf(scene->Path());
    Post(ModelEventType::kSceneSwitched, index);
}

bool CProject::IsUsableKeyRate(float rate) {
    // False for 0, negative values, infinity and NaN.
    return std::isfinite(rate) && rate > 0.0f;
}

float CProject::EffectiveKeyRate() const {
    return IsUsableKeyRate(m_keyRate) ? m_keyRate : kDefaultProjectKeyRate;
}

int CProject::KeyAt(float t) const {
    // Computed in double and clamped before the int conversion, so a huge time cannot overflow.
    // Example: t = 2.35 at rate 10 gives floor(23.5) = 23; t = 1e9 gives 1e10, clamped to INT_MAX;
    // a NaN time gives 0.
    const double k = std::floor(static_cast<double>(t) * EffectiveKeyRate());
    if (std::isnan(k)) return 0;
    return static_cast<int>(
        std::clamp(k, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

int CProject::SequenceValue(int key) const {
    const Bytes* rec = m_sequence.Find(key);
    if (!rec || rec->empty()) return -1;
    // The first byte is read as signed, so stored values from 128 to 255 come out negative and act
    // like no key.
    return static_cast<std::int8_t>((*rec)[0]);
}

// Each scene's time is the number of key frames before key b that showed it, divided by the rate.
// Every key entry below b that names another scene takes one frame from the first filled entry f,
// which starts with all b frames. Example: rate 10, b = 30, f = 0 and keys 10, 11, 12 naming scene
// 2 give scene 2 3 frames (0.3 s) and scene 0 27 frames (2.7 s).
void CProject::SeekProject(float t) {
    const int b = KeyAt(t);
    const float rate = EffectiveKeyRate();
    const int f = FirstFilledEntry();

    std::array<int, kMaxScenes> count{};
    if (f >= 0) count[f] = b;
    for (const auto& e : m_sequence.Entries()) {
        // Free, negative, empty and not-yet-reached keys are skipped.
        if (e.key == kFreeKey || e.key < 0 || e.key >= b || e.record.empty()) continue;
        int value = static_cast<std::int8_t>(e.record[0]);
        // A negative value shows the first filled entry, so its frame stays with it.
        if (value < 0) value = f;
        if (value == f) continue;
        // A value naming no filled entry is credited to no scene, yet f still gives up the frame.
        if (value < kMaxScenes && m_ctx.scenes[value]) ++count[value];
        if (f >= 0) --count[f];
    }
    for (int i = 0; i < kMaxScenes; ++i) {
        if (!m_ctx.scenes[i]) continue;
        CScene& scene = *m_ctx.scenes[i];
        scene.SetTime(static_cast<float>(count[i]) / rate);
        // Every scene is left stopped at its computed time.
        scene.SetDirection(0);
    }

    const int v = SequenceValue(b);
    // The scene shown at key b, or f when the sequence has none there; the project's own position
    // is set last.
    SetActiveScene(v >= 0 ? v : f);
    SetCurrent(t);
}

void CProject::AdvanceProject() {
    // The project's player advances before the target and the scene choice are made.
    Advance();
    const bool projectTarget = m_packageFlag != 0 || m_timelineShowsProject;
    m_target = projectTarget ? static_cast<AnimPlayer*>(this)
                             : static_cast<AnimPlayer*>(m_ctx.currentScene);
    // Without a current scene the project itself stays the target.
    if (!m_target) m_target = this;

    // While the project plays, a stopped current scene is started forward.
    if (Direction() != 0 && m_ctx.currentScene && m_ctx.currentScene->Direction() == 0)
        m_ctx.currentScene->SetDirection(1);

    // The scene switch and the time event happen only when the position changed since the last
    // call; m_lastSeen starts at -1, so the first call at 0 still runs them.
    if (Current() != m_lastSeen) {
        const int k = KeyAt(Current());
        const int v = SequenceValue(k);
        SetActiveScene(v >= 0 ? v : FirstFilledEntry());
        Post(ModelEventType::kTimeChanged);
        m_lastSeen = Current();
    }
}

Status WriteProjectJson(JsonWriter& w, ByteSpan bytes, const std::string& file) {
    // Uses DecodeProjectFile, so a project naming no scene can still be inspected.
    Result<ProjectFile> read = DecodeProjectFile(bytes, file);
    if (!read.ok()) return read.error();
    const ProjectFile& f = *read;
    w.BeginObject();
    w.Field("type", "p3");
    w.Key("blocks").BeginArray();
    for (std::int32_t k : f.blockOrder) w.Int(k);
    w.EndArray();
    w.Field("saver_name", f.saverName);
    w.Field("key_rate", static_cast<double>(f.keyRate));
    w.Field("music_path", f.musicPath);
    w.Field("web_address", f.webAddress);
    if (f.length)
        w.Field("length", static_cast<double>(*f.length));
    else
        w.Key("length").Null();
    if (f.playMode)
        w.Field("play_mode", *f.playMode);
    else
        w.Key("play_mode").Null();
    if (f.outputPath)
        w.Field("output_path", *f.outputPath);
    else
        w.Key("output_path").Null();
    w.Key("scenes").BeginArray();
    for (int i = 0; i < kMaxScenes; ++i) {
        if (!f.scenePaths[i]) continue;
        w.BeginObject().Field("index", i).Field("path", *f.scenePaths[i]).EndObject();
    }
    w.EndArray();
    w.Key("sequence").BeginArray();
    for (const auto& [key, value] : f.keys)
        w.BeginArray().Int(key).Int(static_cast<std::int8_t>(value)).EndArray();
    w.EndArray();
    w.EndObject();
    return Status::Ok();
}

Result<std::string> InspectProjectFile(const std::string& path) {
    // A file that cannot be read returns its own error; otherwise the JSON text WriteProjectJson
    // builds.
    Result<Bytes> data = ReadWholeFile(path);
    if (!data.ok()) return data.error();
    JsonWriter w;
    if (Status s = WriteProjectJson(w, *data, path); !s.ok()) return s.error();
    return w.str();
}

}  // namespace scenara
