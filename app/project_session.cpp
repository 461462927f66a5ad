/*
 * Implements the session as a thin front over its Document: most calls forward to it. The session
 * adds ownership of a headless device, the frame read-back, and finding and starting the project's
 * music. A device is attached through UseDevice before Open loads textures onto it, and the
 * destructor frees the document before any device the session owns.
 */
#include "app/project_session.h"

#include "common/file_io.h"
#include "document/document.h"
#include "gfx/device.h"
#include "gfx/egl_host.h"
#include "music/music_player.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

ProjectSession::ProjectSession(MessageSink* messages)
    : m_doc(std::make_unique<Document>(messages)) {
    // The callback looks up the context's music player when it runs, so a player installed later
    // is still stopped; with none it does nothing.
    m_doc->UseMusic(nullptr, [this] {
        if (m_doc->Ctx().music) m_doc->Ctx().music->StopMusic();
    });
}

ProjectSession::~ProjectSession() {
    // The scenes go before the device they drew on.
    m_doc.reset();
    m_ownDevice.reset();
}

Context& ProjectSession::Ctx() {
    return m_doc->Ctx();
}
CProject& ProjectSession::Project() {
    return m_doc->Project();
}
CScene* ProjectSession::CurrentScene() {
    return m_doc->CurrentScene();
}
CTextureList& ProjectSession::Textures() {
    return m_doc->Textures();
}
SearchPaths& ProjectSession::Paths() {
    return m_doc->Paths();
}
gfx::Device* ProjectSession::Device() const {
    return m_doc->Device();
}
bool ProjectSession::IsProject() const {
    return m_doc->IsProject();
}
const std::string& ProjectSession::Path() const {
    return m_doc->Path();
}

Status ProjectSession::MakeHeadlessDevice(int width, int height) {
    Error error;
    std::unique_ptr<gfx::Device> device = gfx::CreateHeadlessDevice(
        static_cast<gfx::UINT>(width), static_cast<gfx::UINT>(height), &error);
    // On failure only the device creation's reason is kept, and whatever device was attached stays
    // attached.
    if (!device) return Error{"", "no graphics device: " + error.Describe()};
    // Detaching first lets the scenes release what they made on the previous device before
    // m_ownDevice, which may hold that device, is replaced.
    UseDevice(nullptr);
    m_ownDevice = std::move(device);
    UseDevice(m_ownDevice.get());
    // The application's device set-up before the first frame.
    m_ownDevice->SetRenderState(gfx::D3DRS_ZENABLE, 1);
    m_ownDevice->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);
    return Status::Ok();
}

void ProjectSession::UseDevice(gfx::Device* device) {
    m_doc->UseDevice(device);
}

Status ProjectSession::SaveScene(CScene& scene, const std::string& path) {
    // A scene found in the context's table is saved through the document by its index; any other
    // scene is written directly by SaveSceneFile.
    const int index = SceneIndexOf(m_doc->Ctx(), &scene);
    if (index >= 0) return m_doc->SaveScene(index, path);
    return SaveSceneFile(m_doc->Ctx(), scene, path);
}

Status ProjectSession::Open(const std::string& path, const SearchPaths& folders,
                            std::vector<Error>* warnings) {
    return m_doc->Open(path, folders, warnings);
}

void ProjectSession::Seek(float t) {
    m_doc->Seek(t);
}

void ProjectSession::Play() {
    m_doc->Play();
}

void ProjectSession::Advance(float dt) {
    m_doc->Advance(dt);
}

float ProjectSession::Time() const {
    return m_doc->Time();
}

gfx::HRESULT ProjectSession::DrawFrame() {
    return m_doc->DrawFrame();
}

Result<RenderedFrame> ProjectSession::DrawAndRead() {
    // The device is taken before drawing and read from afterwards; a failed DrawFrame ends the
    // call before any read.
    gfx::Device* device = Device();
    if (gfx::Failed(DrawFrame())) return Error{Path(), "drawing failed"};
    RenderedFrame out;
    gfx::UINT w = 0, h = 0;
    // The size comes from the read-back itself, not from the session.
    if (gfx::Failed(device->ReadRenderTarget(&out.rgba, &w, &h)))
        return Error{Path(), "reading the frame back failed"};
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    return out;
}

std::string ProjectSession::MusicFile() const {
    const std::string& stored = m_doc->Project().MusicPath();
    std::string found;
    const SearchPaths& search = m_doc->Project().Search();
    // An empty stored path and one the search cannot resolve from the project's folder both give
    // "", which StartMusic treats as no music.
    if (stored.empty() || !FindFile(search, stored, &found, search.projectDir)) return "";
    return found;
}

void ProjectSession::StartMusic() {
    Context& ctx = m_doc->Ctx();
    // Without a player in the context, the file search is skipped.
    if (!ctx.music) return;
    const std::string file = MusicFile();
    if (!file.empty()) ctx.music->PlayMusic(file);
}

}  // namespace scenara
