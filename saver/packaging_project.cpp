/*
 * Holds a Document built with scene files as names only, kept behind the Parts pointer so the
 * header needs no document types. The constructor starts a new project, and Ctx and Project return
 * the document's own objects.
 */
#include "saver/packaging_project.h"

#include "document/document.h"

namespace scenara {

struct PackagingProject::Parts {
    explicit Parts(MessageSink* messages) : doc(messages, SceneFiles::kNamesOnly) {}
    Document doc;
};

PackagingProject::PackagingProject(MessageSink* messages) : m(std::make_unique<Parts>(messages)) {
    m->doc.NewProject();
}

PackagingProject::~PackagingProject() = default;

Context& PackagingProject::Ctx() {
    return m->doc.Ctx();
}

CProject& PackagingProject::Project() {
    return m->doc.Project();
}

}  // namespace scenara
