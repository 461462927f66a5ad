// CObj: a scene object, the root frame of a frame tree, with the pass it draws in and the file
// it came from.
#pragma once

#include <memory>
#include <string>

#include "common/bytes.h"
#include "objects/frame.h"

namespace scenara {

// Which of the scene's three drawing passes an object draws in; the scene runs them in the
// order First, Middle, Last.
enum RenderOrder : int {
    kRenderMiddle = 0,
    kRenderFirst = 1,
    kRenderLast = 2,
};

class CObj : public CFrame {
public:
    CObj();
    ~CObj() override;

    // Draws the tree when `pass` is this object's render order: the device's world transform
    // becomes the root's combined matrix and the frames draw with the root's binding, mesh
    // materials and textures on.
    void RenderPass(FrameRenderer& renderer, float t, int pass);

    int GetRenderOrder() const { return m_renderOrder; }
    void SetRenderOrder(int order) { m_renderOrder = order; }
    // The .X file the tree was read from.
    const std::string& SourcePath() const { return m_sourcePath; }
    void SetSourcePath(std::string path) { m_sourcePath = std::move(path); }
    // The kind code and saved kind data read from a scene file, kept as stored when no kind
    // object could be made for them, so that saving the scene again loses nothing.
    int StoredKindCode() const { return m_storedKindCode; }
    const Bytes& StoredKindData() const { return m_storedKindData; }
    void SetStoredKind(int code, Bytes data) {
        m_storedKindCode = code;
        m_storedKindData = std::move(data);
    }

private:
    int m_renderOrder = kRenderMiddle;
    std::string m_sourcePath;
    int m_storedKindCode = 0;
    Bytes m_storedKindData;
};

// Distance in front of the active camera (or from the origin) at which new objects appear.
inline constexpr float kNewObjectDistance = 12.0f;

// Makes a new object carrying `kind`: named "CObj", the kind attached (it may rename it),
// updated once, placed kNewObjectDistance in front of the active camera (world matrix
// `cameraWorld`, or at (0, 0, 12) without one) facing +z, and drawn once in its own pass so
// that the kind builds its placeholder and device resources at once.
std::unique_ptr<CObj> CreateKindObject(FrameRenderer& renderer, std::unique_ptr<CObjKind> kind,
                                       const D3DXMATRIX* cameraWorld);

}  // namespace scenara
