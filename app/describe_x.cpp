// `scenara inspect FILE.x`: the structure of a .X file as one JSON object.
#include "app/describe_x.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/paths.h"
#include "import/model_import.h"
#include "xfile/x_model.h"

namespace scenara {

namespace {

// Emits one object per mesh of `f`, then recurses into its children. The result is one flat array
// in depth-first order, and each object's "frame" field names the frame it came from.
void WriteMeshes(JsonWriter& w, const XFrame& f) {
    for (const XMesh& m : f.meshes) {
        std::size_t skin_weights = m.skin_weights.size();
        w.BeginObject()
            .Field("name", m.name)
            .Field("frame", m.frame)
            .Field("vertices", static_cast<std::uint64_t>(m.positions.size()))
            .Field("faces", static_cast<std::uint64_t>(m.faces.size()))
            .Field("materials", m.material_count)
            .Field("has_normals", m.has_normals)
            .Field("has_texcoords", m.has_texcoords)
            .Field("has_vertex_colors", m.has_vertex_colours)
            .Field("skin_weights", static_cast<std::uint64_t>(skin_weights))
            .EndObject();
    }
    for (const XFrame& c : f.children) WriteMeshes(w, c);
}

}  // namespace

// The JSON object `scenara inspect` prints for a .X file, or the error that stopped loading.
Result<std::string> InspectXJson(const std::string& path) {
    auto model = LoadXModel(path);
    // Load errors pass through unchanged, and PrintInspectResult reports them.
    if (!model.ok()) return model.error();
    return ModelJson(*model, "x", XEncodingName(model->encoding));
}

// The same shape for a model read through the importer: "type" is the extension, "encoding"
// "imported".
Result<std::string> InspectImportedModelJson(const std::string& path) {
    auto model = LoadModelFile(path);
    if (!model.ok()) return model.error();
    // "type" is the extension without its dot, so "Car.OBJ" gives "obj".
    return ModelJson(*model, ToLower(ExtensionOf(path)).substr(1), "imported");
}

// The top-level counts come first, then the meshes of the whole frame tree in one array.
std::string ModelJson(const XModel& m, const std::string& type, const std::string& encoding) {
    const XModel* model = &m;
    JsonWriter w;
    w.BeginObject()
        .Field("type", type)
        .Field("encoding", encoding)
        .Field("float_bits", model->float_bits)
        .Field("frames", static_cast<std::uint64_t>(model->frame_count))
        .Field("animation_sets", static_cast<std::uint64_t>(model->animation_sets.size()))
        .Key("meshes")
        .BeginArray();
    WriteMeshes(w, model->root);
    w.EndArray().EndObject();
    return w.str();
}

// Takes exactly one argument, or prints the usage and exits 2. A .X file is recognised here by its
// extension alone, in any case, not by its header.
int RunInspectX(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: scenara inspect FILE\n");
        return 2;
    }
    const std::string& path = args[0];
    Result<std::string> json =
        ToLower(ExtensionOf(path)) == ".x" ? InspectXJson(path)
        : IsImportedModelFile(path)
            ? InspectImportedModelJson(path)
            : Result<std::string>(Error{path, "not a file scenara can inspect"});
    return PrintInspectResult(path, json);
}

// On success the JSON goes to stdout, laid out when `pretty` is set, and the exit code is 0. On
// failure stdout still gets one compact JSON object with the reason and the file, the full
// description goes to stderr, and the exit code is 1.
int PrintInspectResult(const std::string& path, const Result<std::string>& json, bool pretty) {
    if (json.ok()) {
        std::printf("%s\n", pretty ? PrettyJson(json.value()).c_str() : json.value().c_str());
        return 0;
    }
    JsonWriter w;
    w.BeginObject().Field("error", json.error().reason).Field("file", path).EndObject();
    std::printf("%s\n", w.str().c_str());
    std::fprintf(stderr, "scenara: %s\n", json.error().Describe().c_str());
    return 1;
}

}  // namespace scenara
