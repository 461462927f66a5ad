/*
 * Checks CreateTextureFromFile against images::LoadImageFile on the same files. The texture must
 * have one level for each decoded mip level, as many as FullMipCount gives for the base size. Each
 * level must match the decoded one in format, size and row bytes. A missing or undecodable file
 * returns E_FAIL and fills the Error.
 */
#include "d3dx/texture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gfx/recording_device.h"
#include "images/load.h"

namespace scenara::d3dx {
namespace {

using namespace gfx;

const std::string kCases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";

TEST(TextureFromFile, UploadsEveryLevelOfTheDecodedImage) {
    for (const char* name : {"checker.bmp", "gradient.bmp"}) {
        const std::string path = kCases + name;
        auto image = images::LoadImageFile(path);
        ASSERT_TRUE(image.ok()) << image.error().Describe();
        RecordingDevice dev;
        std::unique_ptr<Texture> tex;
        ASSERT_EQ(CreateTextureFromFile(&dev, path, &tex), D3D_OK) << name;
        ASSERT_TRUE(tex);
        ASSERT_EQ(tex->GetLevelCount(), image->levels.size()) << name;
        EXPECT_EQ(tex->GetLevelCount(),
                  static_cast<UINT>(images::FullMipCount(image->width, image->height)));
        for (UINT l = 0; l < tex->GetLevelCount(); ++l) {
            D3DSURFACE_DESC desc;
            ASSERT_EQ(tex->GetLevelDesc(l, &desc), D3D_OK);
            const images::Level& level = image->levels[l];
            EXPECT_EQ(desc.Format, image->format);
            EXPECT_EQ(desc.Width, UINT(level.width));
            EXPECT_EQ(desc.Height, UINT(level.height));
            D3DLOCKED_RECT locked;
            ASSERT_EQ(tex->LockRect(l, &locked, D3DLOCK_READONLY), D3D_OK);
            // Rows are compared one at a time because each buffer steps by its own pitch; only
            // level.pitch bytes of each row are compared.
            for (int r = 0; r < level.height; ++r)
                ASSERT_EQ(std::memcmp(static_cast<std::uint8_t*>(locked.pBits) + r * locked.Pitch,
                                      level.data.data() + r * level.pitch, level.pitch),
                          0)
                    << name << " level " << l << " row " << r;
            tex->UnlockRect(l);
        }
    }
}

TEST(TextureFromFile, MissingOrUndecodableFilesFailWithTheReason) {
    RecordingDevice dev;
    std::unique_ptr<Texture> tex;
    Error why;
    // For a missing file, the error must name the path that failed.
    EXPECT_EQ(CreateTextureFromFile(&dev, kCases + "nothing-here.bmp", &tex, &why), E_FAIL);
    EXPECT_FALSE(tex);
    EXPECT_EQ(why.file, kCases + "nothing-here.bmp");
    // box.x exists but is not an image, so decoding fails and the error must give a reason.
    EXPECT_EQ(CreateTextureFromFile(&dev, kCases + "box.x", &tex, &why), E_FAIL);
    EXPECT_FALSE(why.reason.empty());
}

}  // namespace
}  // namespace scenara::d3dx
