#include "objects/load_x.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/file_io.h"
#include "common/paths.h"
#include "import/model_import.h"
#include "objects/mesh_obj.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/texture_list.h"
#include "xfile/x_model.h"

namespace scenara {

using gfx::D3D_OK;
using gfx::E_FAIL;
using gfx::HRESULT;

namespace {

// Every loaded frame sits at depth 1, however deeply the file nests it.
constexpr int kLoadedFrameDepth = 1;

// Walks the generic tree of the file (which keeps meshes, frames and transforms in file order)
// beside the typed model (which holds the checked meshes): the n-th Mesh object of a frame is
// the n-th mesh of its model frame, the n-th Frame object its n-th child.
class Loader {
public:
    Loader(Context& ctx, gfx::Device* device, const std::string& file)
        : m_ctx(ctx), m_device(device), m_file(file), m_dir(DirectoryOf(file)) {}

    // Reads `objects` into `frame`; `model` is the model frame matching it.
    HRESULT ReadChildren(const std::vector<const XDataObject*>& objects, CFrame& frame,
                         const XFrame& model) {
        std::size_t meshes = 0, frames = 0;
        // New frames go to the head of the list: collected here and put in front in reverse
        // order once this frame's objects are read (also when reading stops early).
        std::vector<std::unique_ptr<CFrame>> added;
        HRESULT hr = D3D_OK;
        for (const XDataObject* o : objects) {
            if (o->Is("Mesh", Guid("Mesh"))) {
                if (meshes >= model.meshes.size()) continue;
                hr = LoadMesh(model.meshes[meshes++], frame);
            } else if (o->Is("FrameTransformMatrix", Guid("FrameTransformMatrix"))) {
                SetTransform(*o, frame);
            } else if (o->Is("Frame", Guid("Frame"))) {
                if (frames >= model.children.size()) continue;
                auto child = std::make_unique<CFrame>();
                child->SetName(o->name);
                child->SetDepth(kLoadedFrameDepth);
                CFrame* raw = child.get();
                added.push_back(std::move(child));
                hr = ReadChildren(Children(*o), *raw, model.children[frames++]);
            }
            if (gfx::Failed(hr)) break;
        }
        for (auto it = added.rbegin(); it != added.rend(); ++it) frame.AddChild(std::move(*it));
        return hr;
    }

    // Reads the typed model's frame `model` into `frame` the way ReadChildren reads a .X file:
    // the transform, the mesh, then the child frames, each put at the head of the list. For
    // models from the importer, which have no generic tree.
    HRESULT ReadModelFrame(const XFrame& model, CFrame& frame) {
        if (model.has_transform) SetTransform(model.transform, frame);
        HRESULT hr = D3D_OK;
        for (const XMesh& mesh : model.meshes)
            if (gfx::Failed(hr = LoadMesh(mesh, frame))) return hr;
        std::vector<std::unique_ptr<CFrame>> added;
        for (const XFrame& c : model.children) {
            auto child = std::make_unique<CFrame>();
            child->SetName(c.name);
            child->SetDepth(kLoadedFrameDepth);
            CFrame* raw = child.get();
            added.push_back(std::move(child));
            if (gfx::Failed(hr = ReadModelFrame(c, *raw))) break;
        }
        for (auto it = added.rbegin(); it != added.rend(); ++it) frame.AddChild(std::move(*it));
        return hr;
    }

    const std::string& Why() const { return m_why; }

private:
    static const XGuid& Guid(const char* name) { return XStandardTemplates().at(name).guid; }

    static std::vector<const XDataObject*> Children(const XDataObject& o) {
        std::vector<const XDataObject*> out;
        for (const XChild& c : o.children)
            if (!c.is_reference && c.object) out.push_back(c.object);
        return out;
    }

    static void SetTransform(const XDataObject& o, CFrame& frame) {
        auto m = o.Numbers("frameMatrix");
        if (m.size() != 16) return;
        XMatrix matrix;
        for (std::size_t i = 0; i < 16; ++i) matrix[i] = float(m[i]);
        SetTransform(matrix, frame);
    }
    static void SetTransform(const XMatrix& m, CFrame& frame) {
        TransformRecord r = frame.Transform().Record();
        r.position = D3DXVECTOR3(m[12], m[13], m[14]);
        r.direction = D3DXVECTOR3(m[8], m[9], m[10]);
        r.up = D3DXVECTOR3(m[4], m[5], m[6]);
        r.dirty = 1.0f;
        frame.Transform().SetRecord(r);
    }

    HRESULT LoadMesh(const XMesh& xmesh, CFrame& frame) {
        if (frame.Mesh()) {
            m_why = "frame '" + frame.Name() + "' holds a second mesh ('" + xmesh.name +
                    "'); a frame holds one mesh";
            return E_FAIL;
        }
        auto mesh = std::make_unique<CMeshObj>(xmesh.name);
        CMeshObj* raw = mesh.get();
        frame.SetMesh(std::move(mesh));
        const HRESULT hr = raw->CreateFromXof(m_ctx, m_device, xmesh, m_dir);
        if (gfx::Failed(hr)) {
            m_why =
                "mesh '" + xmesh.name + "' in frame '" + frame.Name() + "' has no triangle to draw";
            return hr;
        }
        TransformRecord r = frame.Transform().Record();
        r.meshSize = raw->Box().maximum - raw->Box().minimum;
        frame.Transform().SetRecord(r);
        return D3D_OK;
    }

    Context& m_ctx;
    gfx::Device* m_device;
    std::string m_file, m_dir;
    std::string m_why;
};

}  // namespace

HRESULT LoadX(CObj& obj, Context& ctx, gfx::Device* device, const std::string& path, Error* why) {
    obj.SetName(FileNameOf(path));
    obj.SetSourcePath(path);

    std::string found = path;
    const bool exists = ctx.textures ? ctx.textures->FindFile(&found, path) : FileExists(path);
    if (!exists) {
        if (why) *why = Error{path, "file not found"};
        return E_FAIL;
    }
    if (IsImportedModelFile(found)) {
        Result<XModel> imported = LoadModelFile(found);
        if (!imported.ok()) {
            if (why) *why = imported.error();
            return E_FAIL;
        }
        Loader loader(ctx, device, found);
        if (gfx::Failed(loader.ReadModelFrame(imported->root, obj))) {
            if (why) *why = Error{found, loader.Why()};
            return E_FAIL;
        }
        return D3D_OK;
    }
    auto doc = LoadXDocument(found);
    if (!doc.ok()) {
        if (why) *why = doc.error();
        return E_FAIL;
    }
    auto model = ExtractXModel(*doc, found);
    if (!model.ok()) {
        if (why) *why = model.error();
        return E_FAIL;
    }
    Loader loader(ctx, device, found);
    std::vector<const XDataObject*> top(doc->top_level.begin(), doc->top_level.end());
    const HRESULT hr = loader.ReadChildren(top, obj, model->root);
    if (gfx::Failed(hr)) {
        if (why) *why = Error{found, loader.Why()};
        return E_FAIL;
    }
    return D3D_OK;
}

D3DXVECTOR3 ComputeObjectBox(CFrame& frame) {
    BoundBox merged;
    merged.size = D3DXVECTOR3(0, 0, 0);
    bool any = false;
    frame.ForEachMesh([&](CFrame&, FrameMesh& m) {
        const auto* mesh = dynamic_cast<const CMeshObj*>(&m);
        if (!mesh) return;
        const BoundBox& b = mesh->Box();
        if (!any) {
            merged = b;
            any = true;
            return;
        }
        for (int k = 0; k < 3; ++k) {
            merged.minimum[k] = std::min(merged.minimum[k], b.minimum[k]);
            merged.maximum[k] = std::max(merged.maximum[k], b.maximum[k]);
        }
        merged.centre = merged.size = D3DXVECTOR3(0, 0, 0);
        merged.radius = 0;
    });
    merged.radius = 1.0f;
    merged.size = merged.maximum - merged.minimum;
    frame.Box() = merged;
    return merged.size;
}

void ComputeObjectBoxes(CFrame& root) {
    root.ForEachFrame([](CFrame& f) { ComputeObjectBox(f); });
    ComputeObjectBox(root);
}

}  // namespace scenara
