#include "app/project_session.h"

#include <cstdlib>

#include "common/block_container.h"
#include "common/file_io.h"
#include "common/message.h"
#include "common/paths.h"
#include "gfx/device.h"
#include "gfx/egl_host.h"
#include "music/music_player.h"
#include "objects/icons.h"
#include "objects/kinds/render_targets.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/render_pass.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {

bool IsProjectFileName(const std::string& path) {
    return ToLower(ExtensionOf(path)) == ".p3";
}

// Declared in the order they are made; torn down in reverse: the project and the context (with
// the scene table) first, the device last.
struct ProjectSession::Parts {
    std::unique_ptr<gfx::Device> ownDevice;
    CTextureList textures;
    SceneAlphaStash stash;
    EditorIcons icons;
    MeshIconDrawer iconDrawer{&icons, &textures};
    Context ctx;
    std::unique_ptr<CProject> project;

    ~Parts() {
        MakeSceneCurrent(ctx, nullptr);
        project.reset();
        for (auto& scene : ctx.scenes) {
            if (scene) scene->Destroy();
            scene.reset();
        }
    }
};

ProjectSession::ProjectSession(MessageSink* messages) : m(std::make_unique<Parts>()) {
    if (messages) m->ctx.messages = messages;
    m->ctx.textures = &m->textures;
    m->ctx.icons = &m->icons;
    // Scene and camera targets and cube textures are drawn at the start of each frame.
    UseRenderTargets(m->ctx);

    ProjectServices services;
    services.makeScene = [this] { return MakeScene(); };
    services.loadScene = [this](CScene& scene, const std::string& path) {
        return LoadScene(scene, path);
    };
    services.saveScene = [this](CScene& scene, const std::string& path) {
        return SaveScene(scene, path);
    };
    services.clearTextures = [this] { m->textures.Clear(); };
    services.stopMusic = [this] {
        if (m->ctx.music) m->ctx.music->StopMusic();
    };
    m->project = std::make_unique<CProject>(m->ctx, std::move(services));
    m->ctx.project = m->project.get();

    SearchPaths& paths = m->project->Search();
    paths.programDir = ProgramDirectory();
    paths.lastSceneDir = paths.programDir;
    if (const char* media = std::getenv("SCENARA_MEDIA_PATH")) paths.mediaDir = media;
    m->textures.SetSearchPaths(&paths);
}

ProjectSession::~ProjectSession() = default;

Context& ProjectSession::Ctx() {
    return m->ctx;
}
CProject& ProjectSession::Project() {
    return *m->project;
}
CScene* ProjectSession::CurrentScene() {
    return m->ctx.currentScene;
}
CTextureList& ProjectSession::Textures() {
    return m->textures;
}
SearchPaths& ProjectSession::Paths() {
    return m->project->Search();
}

Status ProjectSession::MakeHeadlessDevice(int width, int height) {
    Error error;
    std::unique_ptr<gfx::Device> device = gfx::CreateHeadlessDevice(
        static_cast<gfx::UINT>(width), static_cast<gfx::UINT>(height), &error);
    if (!device) return Error{"", "no graphics device: " + error.Describe()};
    UseDevice(nullptr);
    m->ownDevice = std::move(device);
    UseDevice(m->ownDevice.get());
    // The application's device set-up before the first frame.
    m_device->SetRenderState(gfx::D3DRS_ZENABLE, 1);
    m_device->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);
    return Status::Ok();
}

void ProjectSession::UseDevice(gfx::Device* device) {
    if (device == m_device) return;
    if (m_device) {
        ReleaseSceneDevices(m->ctx);
        // Textures live on the device they were made on.
        if (!device) m->textures.Clear();
    }
    m_device = device;
    m->textures.UseDevice(device);
    for (const auto& scene : m->ctx.scenes)
        if (scene) scene->SetDevice(device);
}

std::shared_ptr<CScene> ProjectSession::MakeScene() {
    auto scene = std::make_shared<CScene>(m->ctx);
    WireScene(m->ctx, *scene, &m->stash, m_device, &m->iconDrawer);
    return scene;
}

namespace {

SceneFileEnv EnvFor(CScene& scene, SearchPaths& paths) {
    SceneFileEnv env;
    if (auto* set = dynamic_cast<SceneMaterialSet*>(scene.Materials()))
        env.materials = &set->Manager();
    env.paths = &paths;
    return env;
}

}  // namespace

Status ProjectSession::LoadScene(CScene& scene, const std::string& path) {
    SceneFileEnv env = EnvFor(scene, Paths());
    std::vector<Error> problems;
    env.problems = &problems;
    Status loaded = LoadSceneFile(m->ctx, scene, path, env);
    // A partial load keeps what was read; each damaged part is told (to the caller that asked
    // for the list, else as a message).
    if (m_warnings)
        m_warnings->insert(m_warnings->end(), problems.begin(), problems.end());
    else
        for (const Error& e : problems) m->ctx.messages->Show(e.Describe());
    if (!loaded.ok() && problems.empty()) return loaded;
    return Status::Ok();
}

Status ProjectSession::SaveScene(CScene& scene, const std::string& path) {
    CScene* previous = m->ctx.currentScene;
    MakeSceneCurrent(m->ctx, &scene);
    Status s = SaveSceneFile(m->ctx, scene, path, EnvFor(scene, Paths()));
    MakeSceneCurrent(m->ctx, previous);
    return s;
}

Status ProjectSession::Open(const std::string& path, const SearchPaths& folders,
                            std::vector<Error>* warnings) {
    SearchPaths& paths = Paths();
    auto take = [](std::string& into, const std::string& from) {
        if (!from.empty()) into = from;
    };
    take(paths.saverTempDir, folders.saverTempDir);
    take(paths.lastSceneDir, folders.lastSceneDir);
    take(paths.projectDir, folders.projectDir);
    take(paths.currentSceneDir, folders.currentSceneDir);
    take(paths.programDir, folders.programDir);
    take(paths.mediaDir, folders.mediaDir);

    m_warnings = warnings;
    struct WarningsOff {
        std::vector<Error>*& w;
        ~WarningsOff() { w = nullptr; }
    } off{m_warnings};

    const std::string ext = ToLower(ExtensionOf(path));
    if (ext == ".p3") {
        if (Status s = m->project->OpenProject(path); !s.ok()) return s;
        m_isProject = true;
    } else if (ext == ".x2") {
        if (!FileExists(path)) return Error{path, "file not found"};
        // Checked before anything changes: a file that is no scene file is refused here.
        BlockContainer probe;
        if (Status s = probe.ReadPackedFile(path); !s.ok()) return s;
        const Bytes* record = probe.GetBlock(kSceneRecordKey);
        if (!record || record->size() < kSceneRecordSize)
            return Error{path, "not a scene file (no scene record)"};

        m->project->NewProject();
        // The one scene lives in entry 0.
        CScene* current = m->ctx.currentScene;
        for (int i = 1; i < kMaxScenes; ++i) {
            if (m->ctx.scenes[i].get() == current) {
                m->ctx.scenes[0] = std::move(m->ctx.scenes[i]);
                break;
            }
        }
        paths.currentSceneDir = DirectoryOf(path);
        if (Status s = LoadScene(*current, path); !s.ok()) return s;
        m_isProject = false;
    } else {
        return Error{path, "only scene files (.X2) and project files (.P3) can be opened"};
    }
    m_path = path;
    Seek(0.0f);
    return Status::Ok();
}

void ProjectSession::ResetClocks() {
    // The next advance steps from here instead of from an older clock.
    m->project->SetLastClock(-1.0f);
    for (const auto& scene : m->ctx.scenes)
        if (scene) scene->SetLastClock(-1.0f);
}

void ProjectSession::Seek(float t) {
    m->ctx.appTime = t;
    if (m_isProject) {
        m->project->SeekProject(t);
    } else if (CScene* scene = m->ctx.currentScene) {
        scene->SetTime(t);
    }
    ResetClocks();
}

void ProjectSession::Play() {
    if (m_isProject) {
        m->project->SetDirection(1);
    } else if (CScene* scene = m->ctx.currentScene) {
        scene->SetDirection(1);
    }
}

void ProjectSession::Advance(float dt) {
    m->ctx.appTime += dt;
}

float ProjectSession::Time() const {
    return m->ctx.appTime;
}

gfx::HRESULT ProjectSession::DrawFrame() {
    if (!m_device) return gfx::D3DERR_INVALIDCALL;
    FrameSteps steps;
    if (m_isProject) steps.advanceProject = [this] { m->project->AdvanceProject(); };
    steps.updateRenderTargets = [this] { UpdateRenderTargets(m->ctx, *m_device); };
    return RenderSceneFrame(m->ctx, *m_device, steps);
}

Result<RenderedFrame> ProjectSession::DrawAndRead() {
    if (gfx::Failed(DrawFrame())) return Error{m_path, "drawing failed"};
    RenderedFrame out;
    gfx::UINT w = 0, h = 0;
    if (gfx::Failed(m_device->ReadRenderTarget(&out.rgba, &w, &h)))
        return Error{m_path, "reading the frame back failed"};
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    return out;
}

std::string ProjectSession::MusicFile() const {
    const std::string& stored = m->project->MusicPath();
    std::string found;
    if (stored.empty() || !FindFile(m->project->Search(), stored, &found)) return "";
    return found;
}

void ProjectSession::StartMusic() {
    if (!m->ctx.music) return;
    const std::string file = MusicFile();
    if (!file.empty()) m->ctx.music->PlayMusic(file);
}

}  // namespace scenara
