#include "saver/packaging_project.h"

#include "persist/project.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

struct PackagingProject::Parts {
    Context ctx;
    std::unique_ptr<CProject> project;

    ~Parts() {
        MakeSceneCurrent(ctx, nullptr);
        project.reset();
    }
};

PackagingProject::PackagingProject(MessageSink* messages) : m(std::make_unique<Parts>()) {
    if (messages) m->ctx.messages = messages;
    ProjectServices services;
    services.loadScene = [](CScene& scene, const std::string& path) {
        scene.SetPath(path);
        return Status::Ok();
    };
    m->project = std::make_unique<CProject>(m->ctx, std::move(services));
    auto first = std::make_shared<CScene>(m->ctx);
    first->NewScene();
    m->ctx.scenes[0] = first;
    MakeSceneCurrent(m->ctx, first.get());
}

PackagingProject::~PackagingProject() = default;

Context& PackagingProject::Ctx() {
    return m->ctx;
}

CProject& PackagingProject::Project() {
    return *m->project;
}

}  // namespace scenara
