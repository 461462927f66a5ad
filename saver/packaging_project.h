// A project opened only to be packed into a screen saver: a document whose scene table names
// the scene files without loading them (the builder packs the files as they are on disk), so it
// needs no device.
#pragma once

#include <memory>

namespace scenara {

struct Context;
class CProject;
class MessageSink;

class PackagingProject {
public:
    // Messages go to `messages` (standard error when null). The table starts with one empty
    // scene, as the program's does.
    explicit PackagingProject(MessageSink* messages = nullptr);
    ~PackagingProject();
    PackagingProject(const PackagingProject&) = delete;
    PackagingProject& operator=(const PackagingProject&) = delete;

    Context& Ctx();
    CProject& Project();

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

}  // namespace scenara
