/*
 * Checks EditorIcons against a RecordingDevice, whose call log lets the grid draw be compared line
 * by line. The fixture routes the Context's messages to a RecordingMessageSink so each test can
 * assert nothing was reported. The icons load from the resources folder of the source tree, then
 * get device meshes on restore, lose them on invalidate and draw the grid.
 */
#include "objects/icons.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gfx/recording_device.h"
#include "math/d3dx_math.h"
#include "objects/device_matrix.h"
#include "scene/context.h"

namespace scenara {
namespace {

using namespace gfx;

const std::string kIconDir = std::string(SCENARA_SOURCE_DIR) + "/resources/icons";

class IconsTest : public ::testing::Test {
protected:
    // Must run before any load so that a failed load would show up in messages.messages.
    void SetUp() override { ctx.messages = &messages; }
    RecordingDevice dev;
    Context ctx;
    RecordingMessageSink messages;
    EditorIcons icons;
};

TEST_F(IconsTest, LoadsTheFourIconMeshesOnceFromTheProgramFolder) {
    icons.LoadIcons(ctx, &dev, kIconDir);
    ASSERT_TRUE(icons.HasIcons());
    for (CMeshObj* icon :
         {icons.DirectionalIcon(), icons.SpotIcon(), icons.PointIcon(), icons.CameraIcon()}) {
        ASSERT_TRUE(icon);
        ASSERT_TRUE(icon->SystemMesh());
        EXPECT_GT(icon->SystemMesh()->GetNumFaces(), 0u);
        EXPECT_EQ(icon->SystemMesh()->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL);
        EXPECT_EQ(icon->UseMaterials(), 0);
        EXPECT_EQ(icon->MaterialCount(), 1);
    }
    EXPECT_NE(icons.DirectionalIcon(), icons.CameraIcon()) << "camera.x is loaded twice";
    EXPECT_EQ(icons.colour, kLoadedGridColour);

    CMeshObj* camera = icons.CameraIcon();
    // A second load keeps the same icon meshes, so pointers taken earlier stay valid.
    icons.LoadIcons(ctx, &dev, kIconDir);
    EXPECT_EQ(icons.CameraIcon(), camera) << "a second LoadIcons only rebuilds the grid";

    ASSERT_EQ(icons.RestoreIcons(&dev), D3D_OK);
    EXPECT_TRUE(icons.SpotIcon()->DeviceMesh());
    icons.InvalidateIcons();
    EXPECT_FALSE(icons.SpotIcon()->DeviceMesh());
    // Invalidation frees the grid buffers too, so DrawGrid fails until the next restore.
    EXPECT_EQ(icons.DrawGrid(&dev, {}), E_FAIL) << "grid buffers are gone";
    EXPECT_TRUE(messages.messages.empty());
}

// The parent folder has no spot icon file, so nothing loads and no message is reported.
TEST_F(IconsTest, WithoutSpotFileThereAreNoIconsAndNoMessage) {
    const std::string empty = std::string(SCENARA_SOURCE_DIR) + "/resources";
    icons.LoadIcons(ctx, &dev, empty);
    EXPECT_FALSE(icons.HasIcons());
    EXPECT_FALSE(icons.CameraIcon());
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(icons.RestoreIcons(&dev), D3D_OK) << "the grid works without icons";
}

TEST_F(IconsTest, GridFollowsTheCameraInWholeCellsWithThreeShades) {
    icons.LoadIcons(ctx, &dev, kIconDir);
    EXPECT_FLOAT_EQ(icons.cell, 10.0f);
    // All three materials use a 0x77 grey ambient scaled by 1.0, 0.7 and 1.2, and a diffuse red of
    // zero.
    const float grey = float(0x77) / 255.0f;
    const float shade[3] = {1.0f, 0.7f, 1.2f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(icons.materials[i].Ambient.r, grey * shade[i]);
        EXPECT_FLOAT_EQ(icons.materials[i].Ambient.b, grey * shade[i]);
        EXPECT_EQ(icons.materials[i].Ambient.a, 1.0f);
        EXPECT_EQ(icons.materials[i].Diffuse.r, 0.0f);
    }

    dev.ClearLines();
    // -37 / 10 truncates toward zero: -3 cells.
    ASSERT_EQ(icons.DrawGrid(&dev, D3DXVECTOR3(25, 5, -37)), D3D_OK);
    // Builds the expected world line from a translation passed through the same conversion and
    // trace format the device log uses.
    auto world = [](float x, float y, float z) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        return "SetTransform WORLD " + TraceMatrix(ToDeviceMatrix(m));
    };
    // The centre grid uses material 0 at y = 0 (5 / 10 truncates to 0), the two grids at y = -15
    // and 15 use material 1, and material 2 draws three lines at a small offset; stride 12 is
    // three floats per vertex.
    const std::vector<std::string> want = {
        "SetTexture 0 NULL (id 0)",
        "SetTexture 1 NULL (id 0)",
        TraceMaterial(icons.materials[0]),
        "SetVertexShader 0x2",
        "SetStreamSource 0 stride 12",
        world(20, 0, -30),
        "DrawPrimitive LINELIST 0 22",
        TraceMaterial(icons.materials[1]),
        world(20, -15, -30),
        "DrawPrimitive LINELIST 0 22",
        world(20, 15, -30),
        "DrawPrimitive LINELIST 0 22",
        TraceMaterial(icons.materials[2]),
        "SetStreamSource 0 stride 12",
        world(0.001f, 0.001f, 0.001f),
        "DrawPrimitive LINELIST 0 3",
    };
    EXPECT_EQ(dev.Lines(), want);

    // With shown at 0 the grid draws nothing at all and still returns D3D_OK.
    icons.shown = 0;
    dev.ClearLines();
    EXPECT_EQ(icons.DrawGrid(&dev, {}), D3D_OK);
    EXPECT_TRUE(dev.Lines().empty());
}

}  // namespace
}  // namespace scenara
