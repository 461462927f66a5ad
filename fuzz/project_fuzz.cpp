// .P3 project files: opened into a project (the scenes they name are searched for, not found)
// and described as `inspect` does.
#include "app/project_session.h"
#include "common/message.h"
#include "fuzz/fuzz_input.h"
#include "persist/project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    const std::string path = fuzz::InputFile(data, size, "fuzz.P3");
    RecordingMessageSink messages;
    ProjectSession session(&messages);
    if (session.Project().OpenProject(path).ok()) (void)session.Project().Serialize();
    (void)InspectProjectFile(path);
    return 0;
}
