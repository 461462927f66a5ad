// CProject: what a screen saver plays. The scene table of the context (50 entries), the
// scene-sequence track that says which scene shows from which key frame on, the project's own
// player and the screen-saver fields. Also the scene table operations (new, open, delete, set
// active) and the scene switching of project playback.
//
// Project file (".P3"): the flattened (not packed) form of a keyed block container:
//
//   | key     | block                                                            |
//   |---------|------------------------------------------------------------------|
//   | 0       | project record, 516 bytes (below)                                |
//   | 1       | 8 bytes: float player length, int32 play mode                    |
//   | 10      | scene-sequence track, key-list block, 1-byte records             |
//   | 11      | output file path, char[255]                                      |
//   | 100 + i | char[255] scene file path of table entry i (saved scenes only)   |
//
// Project record (key 0):
//
//   | offset | width     | field                     |
//   |--------|-----------|---------------------------|
//   | 0      | char[256] | saver name                |
//   | 256    | float     | project key rate          |
//   | 260    | char[126] | music file path           |
//   | 386    | char[126] | author-info web address   |
//   | 512    | 4         | reserved (zero)           |
//
// Blocks are written in the order 100..149, 0, 1, 10, 11. Texts too long for their field are
// cut at a character boundary. A file without the record or naming no scene is refused and
// changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "objects/anim_key_list.h"
#include "objects/anim_player.h"
#include "scene/file_search.h"
#include "scene/model_events.h"

namespace scenara {

struct Context;
class CScene;
class BlockContainer;
class JsonWriter;

inline constexpr std::int32_t kProjectRecordBlock = 0;
inline constexpr std::int32_t kProjectPlayerBlock = 1;
inline constexpr std::int32_t kProjectSequenceBlock = 10;
inline constexpr std::int32_t kProjectOutputBlock = 11;
inline constexpr std::int32_t kProjectSceneBlockBase = 100;

inline constexpr std::size_t kProjectRecordSize = 516;
inline constexpr std::size_t kProjectNameField = 256;
inline constexpr std::size_t kProjectKeyRateOffset = 256;
inline constexpr std::size_t kProjectMusicOffset = 260;
inline constexpr std::size_t kProjectMusicField = 126;
inline constexpr std::size_t kProjectWebOffset = 386;
inline constexpr std::size_t kProjectWebField = 126;
inline constexpr std::size_t kProjectReservedOffset = 512;
inline constexpr std::size_t kProjectPlayerBlockSize = 8;
inline constexpr std::size_t kProjectPathField = 255;
inline constexpr int kSequenceRecordSize = 1;

inline constexpr float kDefaultProjectKeyRate = 10.0f;
inline constexpr float kDefaultProjectLength = 60.0f;
inline constexpr const char* kDefaultSaverName = "Untitled Screen Saver";

// What the project needs from the modules around it. Every member may be empty: the project
// then does without (no loading or saving of scene files, no dialogs). Changes of the scene
// table, scene switches and playback time are posted to the context's change notification.
struct ProjectServices {
    // Makes a scene for the table (with the application's device and scene services).
    // Empty: a plain CScene on the context.
    std::function<std::shared_ptr<CScene>()> makeScene;
    // Reads / writes a scene file (".X2") into / from `scene`.
    std::function<Status(CScene& scene, const std::string& path)> loadScene;
    std::function<Status(CScene& scene, const std::string& path)> saveScene;
    // File dialogs: the chosen path, or "" when cancelled.
    std::function<std::string(const std::string& title, const std::string& filter)> askOpenPath;
    std::function<std::string(const std::string& title, const std::string& filter)> askSavePath;
    // Empties the texture registry.
    std::function<void()> clearTextures;
    // Stops the music.
    std::function<void()> stopMusic;
};

class CProject : public AnimPlayer {
public:
    explicit CProject(Context& ctx, ProjectServices services = {});

    ProjectServices& Services() { return m_services; }
    // The folders the file search visits; the project sets its own folder and the folder of
    // the last scene made active.
    SearchPaths& Search() { return m_search; }

    // --- scene table operations
    // An empty project: only the current scene remains (reset, in its entry).
    void NewProject();
    // Opens a ".P3" file (without a path: asks). A missing file or a cancelled dialog changes
    // nothing; a file that cannot be read, has no project record or names no scene is refused
    // with a message and changes nothing.
    Status OpenProject(const std::string& path);
    // The stored names of the scenes and the music that the last OpenProject could not find
    // (the project opens without them; callers say so).
    const std::vector<std::string>& MissingFiles() const { return m_missing; }
    // Writes the project file atomically (without a path: asks; cancelled is not an error).
    // A failure is told with the path and the reason and returned.
    Status SaveProject(const std::string& path);
    // Saves every scene (asking for the paths of scenes never saved) and then the project.
    Status SaveAll();
    // Loads a scene file into a new entry (index -1) or into the current scene (the caller
    // has made entry `index` current). Returns the entry, or -1 when the file does not exist
    // or no entry is free.
    int OpenSceneInto(const std::string& path, int index);
    void DeleteScene(int index);
    void SetActiveScene(int index);

    // --- playback
    void SeekProject(float t);
    void AdvanceProject();

    // --- the project file
    // The container of the project file (blocks in their stored order).
    BlockContainer BuildContainer() const;
    Bytes Serialize() const;

    // --- values
    const std::string& SaverName() const { return m_saverName; }
    void SetSaverName(std::string s) { m_saverName = std::move(s); }
    const std::string& MusicPath() const { return m_musicPath; }
    void SetMusicPath(std::string s) { m_musicPath = std::move(s); }
    const std::string& WebAddress() const { return m_webAddress; }
    void SetWebAddress(std::string s) { m_webAddress = std::move(s); }
    const std::string& OutputPath() const { return m_outputPath; }
    void SetOutputPath(std::string s) { m_outputPath = std::move(s); }
    const std::string& ProjectPath() const { return m_projectPath; }
    float KeyRate() const { return m_keyRate; }
    void SetKeyRate(float rate) { m_keyRate = rate; }
    // The key rate playback and seeking use: the project's, or the default when the project's
    // is not a positive finite number (it would divide by zero or give no key frames).
    float EffectiveKeyRate() const;
    static bool IsUsableKeyRate(float rate);
    int PackageFlag() const { return m_packageFlag; }
    void SetPackageFlag(int flag) { m_packageFlag = flag; }
    // The timeline shows the project's own track: playback commands act on the project.
    void SetTimelineShowsProject(bool on) { m_timelineShowsProject = on; }
    // The player the playback commands act on: the project or the current scene.
    AnimPlayer* AnimationTarget() const { return m_target; }
    KeyList& Sequence() { return m_sequence; }
    const KeyList& Sequence() const { return m_sequence; }
    int SceneCount() const { return m_sceneCount; }

    // The first filled table entry, or -1.
    int FirstFilledEntry() const;

private:
    std::shared_ptr<CScene> MakeScene();
    void TellFailure(const Error& error, const char* what);
    bool FindAndLoad(CScene& scene, const std::string& stored);
    // The key frame of time t (floor(t x key rate)), kept inside the int range.
    int KeyAt(float t) const;
    // The sequence value at key k as a scene index, or -1 (no key, or a negative value).
    int SequenceValue(int key) const;
    static void Refresh(const std::function<void()>& f) {
        if (f) f();
    }
    void Post(ModelEventType type, int scene = -1) const;

    ProjectServices m_services;
    SearchPaths m_search;
    AnimPlayer* m_target;
    KeyList m_sequence{kSequenceRecordSize};
    float m_keyRate = kDefaultProjectKeyRate;
    int m_packageFlag = 0;
    bool m_timelineShowsProject = false;
    std::string m_saverName = kDefaultSaverName;
    std::string m_musicPath;
    std::string m_webAddress;
    std::string m_outputPath;
    std::string m_projectPath;
    std::vector<std::string> m_missing;
    int m_sceneCount = 1;
    float m_lastSeen = -1.0f;
};

// The JSON object `scenara inspect` prints for a project file (also nested in a built saver's):
// {"type": "p3", "blocks": [keys in file order], "saver_name", "key_rate", "music_path",
//  "web_address", "length", "play_mode", "output_path" (null when their block is absent),
//  "scenes": [{"index", "path"}], "sequence": [[key, value as a signed byte], ...]}.
// Fails on bytes that are not a readable project file.
Status WriteProjectJson(JsonWriter& w, ByteSpan bytes, const std::string& file);
Result<std::string> InspectProjectFile(const std::string& path);

}  // namespace scenara
