/*
 * Turns a built saver's package into a playing project. UnpackSaver reads the package, unpacks its
 * files into a new extract folder and writes the packed project there under a fixed name, and
 * SaverPlayback takes that result together with the settings. Start builds the project with
 * callbacks that make and load scenes through the private Parts, points the file search at the
 * extract folder, opens the project, starts the music SaverMusicPath chooses and plays from 0.
 * Draw renders one frame and records which table entries were current. Stop, also run by Parts'
 * destructor, lets go of the music, project, scenes and textures.
 */
#include "app/saver_runtime.h"

#include <cstdlib>
#include <set>

#include "common/file_io.h"
#include "common/json.h"
#include "common/message.h"
#include "common/paths.h"
#include "gfx/device.h"
#include "music/music_player.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "saver/saver_file.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/render_pass.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {

namespace {

// Any parse failure, or a record shorter than kProjectRecordSize, gives an info with both strings
// empty rather than an error, so a caller cannot tell a damaged record from a project that names
// nothing.
PackagedProjectInfo ProjectInfo(const Bytes& project) {
    PackagedProjectInfo info;
    BlockContainer projectFile;
    if (!projectFile.Parse(project).ok()) return info;
    const Bytes* record = projectFile.GetBlock(kProjectRecordBlock);
    if (!record || record->size() < kProjectRecordSize) return info;
    ByteReader r(*record);
    info.saverName = r.FixedString(kProjectNameField);
    // The music field sits at its own fixed offset, not right after the name, so the reader is
    // moved there explicitly.
    r.Seek(kProjectMusicOffset);
    info.musicPath = r.FixedString(kProjectMusicField);
    return info;
}

}  // namespace

// A missing project block is an error, but a project whose record cannot be read still succeeds,
// with empty fields.
Result<PackagedProjectInfo> ReadPackagedProjectInfo(const std::string& programPath) {
    Result<SaverPackage> read = ReadSaverPackage(programPath);
    if (!read.ok()) return read.error();
    const Bytes* project = read->package.GetBlock(kPackageProjectKey);
    if (!project) return Error{programPath, "the package holds no project"};
    return ProjectInfo(*project);
}

Result<UnpackedSaver> UnpackSaver(const std::string& programPath) {
    Result<SaverPackage> read = ReadSaverPackage(programPath);
    if (!read.ok()) return read.error();
    const Bytes* project = read->package.GetBlock(kPackageProjectKey);
    if (!project) return Error{programPath, "the package holds no project"};

    // The folder is made only once the package and its project block have been checked, so a bad
    // package creates no folder.
    Result<ExtractDir> dir = ExtractDir::Make();
    if (!dir.ok()) return dir.error();
    UnpackedSaver out{std::move(*dir), {}, {}, {}};
    if (Status s = DeCompressFiles(read->package, out.dir.Path(), &out.files); !s.ok())
        return s.error();
    // The unpacked names are noted with the folder first, and the project's own name only after
    // its write succeeds.
    out.dir.NoteWritten(out.files.written);

    out.projectFile = JoinPath(out.dir.Path(), kUnpackedProjectName);
    if (Status s = WriteFileAtomic(out.projectFile, *project); !s.ok()) return s.error();
    out.dir.NoteWritten({kUnpackedProjectName});

    // Only the path the project names is kept; SaverMusicPath later uses just its file part inside
    // the extract folder.
    out.projectMusic = ProjectInfo(*project).musicPath;
    return out;
}

std::string SaverMusicPath(const SaverSettings& settings, const std::string& projectMusic,
                           const std::string& extractDir) {
    // Mode 0 with project music "music/song.ogg" and folder "/tmp/x" gives "/tmp/x" joined with
    // "song.ogg". Mode 1, and any other value read from the settings, gives empty, so nothing
    // plays. Mode 2 returns the settings' file as it stands, which may itself be empty.
    switch (settings.musicMode) {
        case 0:
            return projectMusic.empty() ? std::string()
                                        : JoinPath(extractDir, FileNameOf(projectMusic));
        case 2:
            return settings.musicFile;
        default:
            return {};
    }
}

// Declared in the order they are made; torn down in reverse.
struct SaverPlayback::Parts {
    // Declared first, so it is destroyed last: the unpacked folder outlives the scenes and
    // textures that were read from it.
    UnpackedSaver unpacked;
    SaverSettings settings;
    MessageSink* messages;
    Context ctx;
    SearchPaths paths;
    CTextureList textures;
    SceneAlphaStash stash;
    std::unique_ptr<CProject> project;
    // Not owned; set by Start and cleared by Stop.
    gfx::Device* device = nullptr;
    int scenesLoaded = 0;
    long frames = 0;
    // A std::set, so each entry appears once and the report lists them in ascending order.
    std::set<int> shown;  // table entries drawn
    std::string music;

    // The music stops even when no one called Stop. After an explicit Stop, this runs the same
    // steps again on already-reset pointers.
    ~Parts() { Stop(); }

    // The order matters: the music is stopped before its player is dropped, and the current scene
    // and ctx.project are cleared before the project is destroyed, so the context never points at
    // freed objects.
    void Stop() {
        if (ctx.music) ctx.music->StopMusic();
        ctx.music.reset();
        MakeSceneCurrent(ctx, nullptr);
        ctx.project = nullptr;
        project.reset();
        for (auto& s : ctx.scenes) s.reset();
        textures.Clear();
        device = nullptr;
    }

    // Used both for the first empty table entry and through the project's makeScene callback;
    // every scene shares the one alpha stash and the current device.
    std::shared_ptr<CScene> MakeScene() {
        auto scene = std::make_shared<CScene>(ctx);
        AddMeshServices(ctx, scene->Services(), nullptr);
        UseSceneMaterials(ctx, *scene, &stash);
        scene->SetDevice(device);
        return scene;
    }

    Status LoadScene(CScene& scene, const std::string& path) {
        SceneFileEnv env;
        env.materials = &static_cast<SceneMaterialSet*>(scene.Materials())->Manager();
        env.paths = &project->Search();
        std::vector<Error> problems;
        env.problems = &problems;
        Status s = LoadSceneFile(ctx, scene, path, env);
        for (const Error& e : problems) DebugLog("saver: %s", e.Describe().c_str());
        // A file that fails outright with no problems listed is not counted, and its error is
        // returned. One that logged two problems is counted and reported as Ok.
        if (s.ok() || !problems.empty()) ++scenesLoaded;
        // A partly damaged scene still plays what was read.
        return problems.empty() ? s : Status::Ok();
    }
};

// Both pointers refer to the caller's sink, which must outlive the playback.
SaverPlayback::SaverPlayback(UnpackedSaver unpacked, SaverSettings settings, MessageSink& messages)
    : m(std::make_unique<Parts>()) {
    m->unpacked = std::move(unpacked);
    m->settings = std::move(settings);
    m->messages = &messages;
    m->ctx.messages = &messages;
}

SaverPlayback::~SaverPlayback() = default;

Status SaverPlayback::Start(gfx::Device& device, int width, int height) {
    m->device = &device;
    ProjectServices services;
    // The callbacks capture this, so the project must not outlive the playback; Stop and the
    // destructor reset it first.
    services.makeScene = [this] { return m->MakeScene(); };
    services.loadScene = [this](CScene& scene, const std::string& path) {
        return m->LoadScene(scene, path);
    };
    services.clearTextures = [this] { m->textures.Clear(); };
    m->project = std::make_unique<CProject>(m->ctx, std::move(services));
    m->ctx.project = m->project.get();
    m->project->SetPackageFlag(1);
    SearchPaths& search = m->project->Search();
    search.saverTempDir = m->unpacked.dir.Path();
    search.programDir = ProgramDirectory();
    // An optional extra media folder for the file search, taken from the environment.
    if (const char* media = std::getenv("SCENARA_MEDIA_PATH")) search.mediaDir = media;
    m->textures.SetSearchPaths(&search);
    m->textures.UseDevice(&device);
    m->ctx.textures = &m->textures;

    // The table starts with one empty scene, as the application makes it with the device.
    auto first = m->MakeScene();
    first->NewScene();
    m->ctx.scenes[0] = first;
    MakeSceneCurrent(m->ctx, first.get());

    // On failure the project and the first scene stay in Parts until Stop or the destructor; no
    // music has been started yet.
    if (Status s = m->project->OpenProject(m->unpacked.projectFile); !s.ok()) return s;

    device.SetRenderState(gfx::D3DRS_ZENABLE, 1);
    device.SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);

    m->music = SaverMusicPath(m->settings, m->unpacked.projectMusic, m->unpacked.dir.Path());
    // Music starts only when the chosen path is non-empty and the file exists; otherwise the saver
    // plays silently without a message.
    if (!m->music.empty() && FileExists(m->music)) {
        MusicOptions options;
        options.screenSaverMode = true;
        if (const char* driver = std::getenv("SDL_AUDIODRIVER")) options.audioDriver = driver;
        m->ctx.music = std::make_shared<MusicPlayer>(m->messages, options);
        m->ctx.music->PlayMusic(m->music);
    }

    // Playback always starts from time 0, in the project's own mode.
    m->project->SeekProject(0);
    m->project->Play(m->project->Mode());
    (void)width;
    (void)height;
    return Status::Ok();
}

void SaverPlayback::Stop() {
    m->Stop();
}

void SaverPlayback::Draw(gfx::Device& device, float seconds) {
    // Before Start or after Stop there is no project, so nothing is drawn or counted.
    if (!m->project) return;
    m->ctx.appTime = seconds;
    FrameSteps steps;
    steps.advanceProject = [this] { m->project->AdvanceProject(); };
    RenderSceneFrame(m->ctx, device, steps);
    ++m->frames;
    // Matching is by pointer after the frame: if the sequence switched to entry 3 during this
    // frame, 3 is added.
    for (int i = 0; i < kMaxScenes; ++i)
        if (m->ctx.scenes[i] && m->ctx.scenes[i].get() == m->ctx.currentScene) m->shown.insert(i);
}

int SaverPlayback::ScenesLoaded() const {
    return m->scenesLoaded;
}
long SaverPlayback::FramesDrawn() const {
    return m->frames;
}
const UnpackedSaver& SaverPlayback::Unpacked() const {
    return m->unpacked;
}

std::string SaverPlayback::ReportJson() const {
    JsonWriter w;
    w.BeginObject();
    w.Field("extract_dir", m->unpacked.dir.Path());
    w.Key("files").BeginArray();
    for (const std::string& f : m->unpacked.files.written) w.String(f);
    w.EndArray();
    // Only the number of refused files is reported, not their names.
    w.Field("refused", static_cast<std::int64_t>(m->unpacked.files.refused.size()));
    w.Field("scenes_loaded", m->scenesLoaded);
    w.Field("frames", static_cast<std::int64_t>(m->frames));
    w.Key("scenes_shown").BeginArray();
    for (int i : m->shown) w.Int(i);
    w.EndArray();
    w.Field("music", m->music);
    w.EndObject();
    return w.str();
}

}  // namespace scenara
