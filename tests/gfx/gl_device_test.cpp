// The GL device beyond drawing families: what each texture format samples as, drawing into a
// host's framebuffer upright, recovering after someone else touched GL, invalid calls, reset.
#define GL_GLEXT_PROTOTYPES
#include "gfx/gl_device.h"

#include <GL/glcorearb.h>

#include <cstring>

#include "gfx/egl_host.h"
#include "gfx/recording_device.h"
#include "tests/gfx/pixel_test.h"

namespace scenara::gfx::test {
namespace {

// Texel formats: a 4x4 texture filled with one texel value, drawn with SELECTARG1 into an
// A8R8G8B8 target; the centre pixel shows what the sampler returned.
TEST_F(PixelTest, TextureFormatsSampleAsDirect3D) {
    struct Case {
        const char* name;
        D3DFORMAT format;
        std::vector<std::uint8_t> texel;  // bytes of one texel (or one 4x4 block for DXT)
        Rgba want;
    };
    const Case cases[] = {
        {"A8R8G8B8", D3DFMT_A8R8G8B8, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
        {"X8R8G8B8 alpha reads 1",
         D3DFMT_X8R8G8B8,
         {0x10, 0x20, 0x30, 0x00},
         {0x30, 0x20, 0x10, 255}},
        // R5G6B5 0xF81F: red 31, green 0, blue 31.
        {"R5G6B5", D3DFMT_R5G6B5, {0x1F, 0xF8}, {255, 0, 255, 255}},
        // A1R5G5B5 0x7C00: alpha 0, red 31.
        {"A1R5G5B5", D3DFMT_A1R5G5B5, {0x00, 0x7C}, {255, 0, 0, 0}},
        // A4R4G4B4 0x8F40: alpha 8, red 15, green 4, blue 0.
        {"A4R4G4B4", D3DFMT_A4R4G4B4, {0x40, 0x8F}, {255, 0x44, 0, 0x88}},
        {"L8", D3DFMT_L8, {0x80}, {0x80, 0x80, 0x80, 255}},
        {"A8", D3DFMT_A8, {0x80}, {0, 0, 0, 0x80}},
        {"A8L8", D3DFMT_A8L8, {0x40, 0xC0}, {0x40, 0x40, 0x40, 0xC0}},
        // DXT1 block, colour0 0x0000 <= colour1 0xF800: code 1 is colour1 (red)...
        {"DXT1 colour",
         D3DFMT_DXT1,
         {0x00, 0x00, 0x00, 0xF8, 0x55, 0x55, 0x55, 0x55},
         {255, 0, 0, 255}},
        // ...and code 3 is transparent black.
        {"DXT1 transparent",
         D3DFMT_DXT1,
         {0x00, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF},
         {0, 0, 0, 0}},
    };
    std::unique_ptr<Texture> target;
    ASSERT_EQ(dev_->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &target),
              D3D_OK);
    Surface* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    ASSERT_EQ(dev_->SetRenderTarget(level, nullptr), D3D_OK);
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Texture> tex;
        ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &tex), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(tex->LockRect(0, &lr, 0), D3D_OK);
        auto* bits = static_cast<std::uint8_t*>(lr.pBits);
        if (IsCompressedFormat(c.format)) {
            EXPECT_EQ(lr.Pitch, 8);  // one row of 4x4 blocks
            std::memcpy(bits, c.texel.data(), c.texel.size());
        } else {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    std::memcpy(bits + y * lr.Pitch + x * c.texel.size(), c.texel.data(),
                                c.texel.size());
        }
        ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
        dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
        dev_->SetTexture(0, tex.get());
        DrawRect(0, 0, 64, 64, 0xFFFFFFFF);
        const Rgba p = Pixel(Read(), 32, 32);
        EXPECT_NEAR(p.r, c.want.r, 1);
        EXPECT_NEAR(p.g, c.want.g, 1);
        EXPECT_NEAR(p.b, c.want.b, 1);
        EXPECT_NEAR(p.a, c.want.a, 1);
        dev_->SetTexture(0, nullptr);
    }
}

// A window host's framebuffer is drawn upright (GL's bottom row first); the device reads it
// back top row first, culls by on-screen winding, and survives GL state changed behind it.
TEST_F(PixelTest, HostFramebufferIsDrawnUpright) {
    GLuint rb[2], fbo;
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 32, 16);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 32, 16);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);

    GlDeviceOptions o;
    o.width = 32;
    o.height = 16;
    o.useHostFramebuffer = true;
    o.hostFramebuffer = fbo;
    Error err;
    auto host = CreateGlDevice(o, &err);
    ASSERT_TRUE(host) << err.Describe();
    EXPECT_EQ(host->BackBufferWidth(), 32u);

    auto draw = [&]() {
        host->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        host->SetRenderState(D3DRS_LIGHTING, 0);
        host->SetVertexShader(kTlFvf);
        // A red block in the top-left corner.
        const TlVertex block[4] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                                   {8, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                                   {0, 4, 0.5f, 1, 0xFFFF0000, 0, 0},
                                   {8, 4, 0.5f, 1, 0xFFFF0000, 0, 0}};
        host->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, block, sizeof(TlVertex));
        // Counter-clockwise on screen: culled by the default D3DCULL_CCW.
        const TlVertex ccw[3] = {{16, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
                                 {16, 16, 0.5f, 1, 0xFF00FF00, 0, 0},
                                 {32, 16, 0.5f, 1, 0xFF00FF00, 0, 0}};
        host->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TlVertex));
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<std::uint8_t> img;
        UINT w = 0, h = 0;
        ASSERT_EQ(host->ReadRenderTarget(&img, &w, &h), D3D_OK);
        ASSERT_EQ(w, 32u);
        EXPECT_EQ(img[(1 * 32 + 1) * 4], 255);      // top-left red
        EXPECT_EQ(img[(14 * 32 + 1) * 4], 0);       // bottom-left black
        EXPECT_EQ(img[(12 * 32 + 20) * 4 + 1], 0);  // culled triangle
        // In GL terms the block is at the top: rows counted from the bottom.
        std::uint8_t px[4];
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(1, 14, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[0], 255);
    };
    draw();
    check("first frame");

    // A toolkit changes GL state between frames; the device is told and draws the same.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glColorMask(0, 0, 0, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glViewport(0, 0, 1, 1);
    host->InvalidateStateCache();
    SetHostFramebuffer(*host, fbo, 32, 16);
    draw();
    check("after invalidation");

    host.reset();
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(2, rb);
    dev_->InvalidateStateCache();
}

TEST(FitKeepingAspect, CentresAndTouchesTwoEdges) {
    const struct {
        UINT sw, sh, dw, dh;
        BlitRect want;
    } cases[] = {
        {640, 480, 1280, 1024, {0, 32, 1280, 960}},    // 4:3 on 5:4: bars above and below
        {640, 480, 1920, 1080, {240, 0, 1440, 1080}},  // 4:3 on 16:9: bars at the sides
        {800, 600, 800, 600, {0, 0, 800, 600}},        // same size
        {1024, 768, 320, 240, {0, 0, 320, 240}},       // same aspect, smaller
        {3, 1, 10, 10, {0, 3, 10, 3}},                 // rounded to whole pixels
        {0, 480, 100, 100, {0, 0, 0, 0}},              // nothing to show
    };
    for (const auto& c : cases) {
        const BlitRect r = FitKeepingAspect(c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(r.x, c.want.x) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.y, c.want.y) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.width, c.want.width) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.height, c.want.height) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
    }
}

// A window host that chose a mode: the device draws into a 16-bit back buffer of its own of
// that size, and the host scales it upright into its framebuffer with the aspect kept.
TEST_F(PixelTest, OwnSixteenBitBackBufferIsScaledIntoTheHost) {
    constexpr int kHostW = 40, kHostH = 40;
    GLuint rb, fbo;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kHostW, kHostH);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    GlDeviceOptions o;
    o.width = 32;
    o.height = 16;
    o.backBufferFormat = D3DFMT_R5G6B5;
    Error err;
    auto host = CreateGlDevice(o, &err);
    ASSERT_TRUE(host) << err.Describe();
    EXPECT_EQ(host->BackBufferFormat(), D3DFMT_R5G6B5);
    host->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
    host->SetRenderState(D3DRS_LIGHTING, 0);
    host->SetVertexShader(kTlFvf);
    const TlVertex block[4] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                               {8, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                               {0, 4, 0.5f, 1, 0xFFFF0000, 0, 0},
                               {8, 4, 0.5f, 1, 0xFFFF0000, 0, 0}};
    host->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, block, sizeof(TlVertex));
    std::vector<std::uint8_t> img;
    UINT w = 0, h = 0;
    ASSERT_EQ(host->ReadRenderTarget(&img, &w, &h), D3D_OK);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 16u);
    // 0x80 grey kept in five bits of red reads back as 15 / 31 or 16 / 31, never as 128.
    const int grey = img[(10 * 32 + 20) * 4];
    EXPECT_TRUE(grey == 123 || grey == 132) << grey;

    BlitBackBuffer(*host, fbo, kHostW, kHostH);
    auto at = [&](int x, int glRow) {
        std::uint8_t px[4];
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(x, glRow, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return Rgba{px[0], px[1], px[2], px[3]};
    };
    // 32 x 16 fills 40 x 20 from row 10 to 29 (GL rows count from the bottom).
    EXPECT_EQ(at(20, 5).r, 0) << "bar below, cleared to black";
    EXPECT_EQ(at(20, 35).r, 0) << "bar above";
    EXPECT_EQ(at(2, 28).r, 255) << "red block at the top left";
    EXPECT_EQ(at(2, 28).g, 0);
    EXPECT_EQ(at(30, 12).r, grey) << "grey at the bottom right";

    host.reset();
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &rb);
    dev_->InvalidateStateCache();
}

// Invalid calls are refused without effect; the device keeps drawing correctly.
TEST_F(PixelTest, InvalidCallsAreIgnored) {
    D3DLIGHT8 light;
    std::unique_ptr<Texture> tex;
    std::unique_ptr<VertexBuffer> vb;
    const struct {
        const char* what;
        HRESULT hr;
    } cases[] = {
        {"unknown render state", dev_->SetRenderState(11, 3)},
        {"bad z function", dev_->SetRenderState(D3DRS_ZFUNC, 0)},
        {"bad fill mode", dev_->SetRenderState(D3DRS_FILLMODE, 7)},
        {"stage 8", dev_->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD)},
        {"unknown stage state", dev_->SetTextureStageState(0, 99, 1)},
        {"bad argument", dev_->SetTextureStageState(0, D3DTSS_COLORARG1, 0x47)},
        {"light 8", dev_->SetLight(8, &light)},
        {"enable light 9", dev_->LightEnable(9, true)},
        {"texture stage 9", dev_->SetTexture(9, nullptr)},
        {"clip plane 6", dev_->SetClipPlane(6, nullptr)},
        {"unknown transform", dev_->SetTransform(7, nullptr)},
        {"draw without a vertex buffer", dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1)},
        {"indexed draw without buffers",
         dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1)},
        {"unknown primitive", dev_->DrawPrimitiveUP(9, 1, &light, 16)},
        {"zero-size texture", dev_->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, 0, &tex)},
        {"unknown texture format", dev_->CreateTexture(4, 4, 1, 0, 12345, 0, &tex)},
        {"absurd texture", dev_->CreateTexture(100000, 4, 1, 0, D3DFMT_A8R8G8B8, 0, &tex)},
        {"empty vertex buffer", dev_->CreateVertexBuffer(0, 0, kTlFvf, 0, &vb)},
        {"index format", dev_->CreateIndexBuffer(16, 0, D3DFMT_A8R8G8B8, 0, nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.hr, D3DERR_INVALIDCALL) << c.what;

    // Vertices past the end of a buffer are refused.
    ASSERT_EQ(dev_->CreateVertexBuffer(3 * sizeof(TlVertex), 0, kTlFvf, 0, &vb), D3D_OK);
    dev_->SetStreamSource(0, vb.get(), sizeof(TlVertex));
    dev_->SetVertexShader(kTlFvf);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
    // A buffer destroyed while bound is unbound.
    vb.reset();
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);

    DWORD v = 0;
    dev_->GetRenderState(D3DRS_ZFUNC, &v);
    EXPECT_EQ(v, D3DCMP_LESSEQUAL);
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    DrawRect(0, 0, 64, 64, 0xFF336699);
    const Rgba p = Pixel(Read(), 10, 10);
    EXPECT_EQ(p.r, 0x33);
    EXPECT_EQ(p.b, 0x99);
}

// A program that does not build is 0, with the stage and the driver's words; one that builds is
// a program (the device's draws that need a program that failed are refused, not reported done).
TEST_F(PixelTest, ProgramsThatDoNotBuildAreZeroWithTheReason) {
    const std::string vs =
        "#version 330 core\nlayout(location = 0) in vec4 p;\nvoid main() { gl_Position = p; }\n";
    const std::string fs = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const struct {
        const char* what;
        std::string vertex, fragment;
        const char* reason;  // the start of the log; nullptr: it builds
    } cases[] = {
        {"both shaders sound", vs, fs, nullptr},
        {"vertex shader with a syntax error", "#version 330 core\nvoid main() { x }\n", fs,
         "the vertex shader does not compile: "},
        {"fragment shader with an unknown name", vs,
         "#version 330 core\nout vec4 c;\nvoid main() { c = undefinedName; }\n",
         "the fragment shader does not compile: "},
        {"fragment shader without main", vs,
         "#version 330 core\nout vec4 c;\nvoid shade() { c = vec4(1.0); }\n",
         "the program does not link: "},
    };
    for (const auto& c : cases) {
        std::string log;
        const unsigned program = LinkGlProgram(c.vertex, c.fragment, &log);
        if (!c.reason) {
            EXPECT_NE(program, 0u) << c.what << ": " << log;
            glDeleteProgram(program);
            continue;
        }
        EXPECT_EQ(program, 0u) << c.what;
        EXPECT_EQ(log.rfind(c.reason, 0), 0u) << c.what << ": " << log;
        EXPECT_GT(log.size(), std::strlen(c.reason))
            << c.what << ": the driver's words are missing";
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    dev_->InvalidateStateCache();
}

// A texture released while bound to a later stage, and a new one that may get its GL name (as
// drivers that reuse names give it; Mesa's llvmpipe does not): the new one is what that stage
// samples.
TEST_F(PixelTest, ANewTextureOnAStageOfAReleasedOneIsSampled) {
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    for (const D3DCOLOR colour : {0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u}) {
        SCOPED_TRACE(colour);
        static D3DCOLOR fill;
        fill = colour;
        std::unique_ptr<Texture> tex = MakeTexture(4, [](UINT, UINT) { return fill; });
        ASSERT_NE(tex, nullptr);
        dev_->SetTexture(1, tex.get());
        DrawRect(0, 0, 64, 64, 0xFFFFFFFF);
        const Rgba p = Pixel(Read(), 32, 32);
        EXPECT_EQ(p.r, (colour >> 16) & 0xFF);
        EXPECT_EQ(p.g, (colour >> 8) & 0xFF);
        EXPECT_EQ(p.b, colour & 0xFF);
        tex.reset();  // released while the stage still names it
    }
}

// Reset gives a new back buffer size and Direct3D's default states.
TEST_F(PixelTest, ResetRestoresDefaults) {
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    ASSERT_EQ(dev_->Reset(48, 24), D3D_OK);
    EXPECT_EQ(dev_->BackBufferWidth(), 48u);
    DWORD v = 0;
    dev_->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, D3DCULL_CCW);
    dev_->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, D3DTOP_MODULATE);
    D3DVIEWPORT8 vp;
    dev_->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 48u);
    EXPECT_EQ(vp.Height, 24u);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    std::vector<std::uint8_t> img;
    UINT w = 0, h = 0;
    ASSERT_EQ(dev_->ReadRenderTarget(&img, &w, &h), D3D_OK);
    EXPECT_EQ(w, 48u);
    EXPECT_EQ(h, 24u);
    EXPECT_EQ(img[(23 * 48 + 47) * 4 + 1], 255);
}

}  // namespace
}  // namespace scenara::gfx::test

namespace scenara::gfx::test {
namespace {

// Two headless devices on one thread, each made current before use.
TEST_F(PixelTest, TwoHeadlessDevicesTakeTurns) {
    Error err;
    auto second = CreateHeadlessDevice(16, 16, &err, /*software=*/true);
    ASSERT_TRUE(second) << err.Describe();
    second->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    ASSERT_TRUE(MakeDeviceCurrent(*dev_));
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    EXPECT_EQ(Pixel(Read(), 3, 3).r, 255);
    ASSERT_TRUE(MakeDeviceCurrent(*second));
    std::vector<std::uint8_t> img;
    ASSERT_EQ(second->ReadRenderTarget(&img, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(img[1], 255);
    second.reset();
    ASSERT_TRUE(MakeDeviceCurrent(*dev_));
    EXPECT_EQ(Pixel(Read(), 3, 3).r, 255);
}

}  // namespace
}  // namespace scenara::gfx::test

namespace scenara::gfx::test {
namespace {

// Every primitive type from vertex and index buffers (16- and 32-bit, with a base vertex),
// flat shading's colour vertex, and a user clip plane.
TEST_F(PixelTest, PrimitiveTypesAndClipPlanes) {
    struct CV {
        float x, y, z, rhw;
        D3DCOLOR c;
    };
    constexpr D3DCOLOR W = 0xFFFFFFFF, R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;
    // Tile 0: triangle list; 1: strip; 2: fan, flat shaded; 3: line list; 4: line strip;
    // 5: point list; 6: indexed 16-bit with base vertex; 7: indexed 32-bit, start index 3.
    const std::vector<CV> verts = {
        // 0..2 list
        {2, 2, 0.5f, 1, W},
        {14, 2, 0.5f, 1, W},
        {2, 14, 0.5f, 1, W},
        // 3..6 strip
        {18, 2, 0.5f, 1, W},
        {30, 2, 0.5f, 1, W},
        {18, 14, 0.5f, 1, W},
        {30, 14, 0.5f, 1, W},
        // 7..10 fan: centre blue, then red, green, white; flat colour = each triangle's v(k+1)
        {40, 8, 0.5f, 1, B},
        {34, 2, 0.5f, 1, R},
        {46, 2, 0.5f, 1, G},
        {46, 14, 0.5f, 1, W},
        // 11..12 line list (horizontal at y = 8)
        {50, 8, 0.5f, 1, W},
        {62, 8, 0.5f, 1, W},
        // 13..15 line strip (vertical at x = 8, then horizontal at y = 28)
        {8, 18, 0.5f, 1, W},
        {8, 28, 0.5f, 1, W},
        {14, 28, 0.5f, 1, W},
        // 16 point
        {24, 24, 0.5f, 1, W},
    };
    std::unique_ptr<VertexBuffer> vb;
    ASSERT_EQ(dev_->CreateVertexBuffer(static_cast<UINT>(verts.size() * sizeof(CV)), 0,
                                       D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb),
              D3D_OK);
    std::uint8_t* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, verts.data(), verts.size() * sizeof(CV));
    vb->Unlock();
    // Quads for the indexed tiles, written after the others: 17..20 and 21..24.
    const CV quads[8] = {{34, 18, 0.5f, 1, W}, {46, 18, 0.5f, 1, W}, {34, 30, 0.5f, 1, W},
                         {46, 30, 0.5f, 1, W}, {50, 18, 0.5f, 1, W}, {62, 18, 0.5f, 1, W},
                         {50, 30, 0.5f, 1, W}, {62, 30, 0.5f, 1, W}};
    std::unique_ptr<VertexBuffer> vb2;
    ASSERT_EQ(dev_->CreateVertexBuffer(sizeof quads, 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                                       D3DPOOL_MANAGED, &vb2),
              D3D_OK);
    vb2->Lock(0, 0, &p, 0);
    std::memcpy(p, quads, sizeof quads);
    vb2->Unlock();
    const std::uint16_t i16[6] = {0, 1, 2, 1, 3, 2};
    const std::uint32_t i32[9] = {9, 9, 9, 0, 1, 2, 1, 3, 2};
    std::unique_ptr<IndexBuffer> ib16, ib32;
    ASSERT_EQ(dev_->CreateIndexBuffer(sizeof i16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib16),
              D3D_OK);
    ASSERT_EQ(dev_->CreateIndexBuffer(sizeof i32, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib32),
              D3D_OK);
    ib16->Lock(0, 0, &p, 0);
    std::memcpy(p, i16, sizeof i16);
    ib16->Unlock();
    ib32->Lock(0, 0, &p, 0);
    std::memcpy(p, i32, sizeof i32);
    ib32->Unlock();

    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    dev_->SetStreamSource(0, vb.get(), sizeof(CV));
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 2), D3D_OK);
    dev_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLEFAN, 7, 2), D3D_OK);
    dev_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_LINELIST, 11, 1), D3D_OK);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_LINESTRIP, 13, 2), D3D_OK);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_POINTLIST, 16, 1), D3D_OK);
    dev_->SetStreamSource(0, vb2.get(), sizeof(CV));
    dev_->SetIndices(ib16.get(), 0);
    EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    dev_->SetIndices(ib32.get(), 4);
    EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3D_OK);

    // Lower half: a transformed quad over x in [-1, 1] clipped by the world-space plane
    // x >= 0.25 (A, B, C, D) = (1, 0, 0, -0.25).
    const float plane[4] = {1, 0, 0, -0.25f};
    dev_->SetClipPlane(0, plane);
    dev_->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    D3DVIEWPORT8 vp{0, 32, 64, 32, 0, 1};
    dev_->SetViewport(&vp);
    struct XV {
        float x, y, z;
        D3DCOLOR c;
    };
    const XV quad[4] = {{-1, 1, 0.5f, G}, {1, 1, 0.5f, G}, {-1, -1, 0.5f, G}, {1, -1, 0.5f, G}};
    dev_->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XV)), D3D_OK);

    const auto img = Read();
    ExpectGolden("primitives");
    const struct {
        const char* what;
        int x, y;
        D3DCOLOR want;
    } checks[] = {
        {"list", 5, 5, W},
        {"strip", 28, 12, W},
        {"fan first triangle takes its second vertex (red)", 40, 4, R},
        {"fan second triangle takes its third vertex (green)", 44, 8, G},
        {"line list", 56, 8, W},
        {"line strip first segment", 8, 22, W},
        {"line strip second segment", 11, 28, W},
        {"point", 24, 24, W},
        {"indexed 16-bit", 40, 24, W},
        {"indexed 32-bit with base vertex", 56, 24, W},
        {"outside everything", 60, 2, 0xFF000000},
        {"clip plane keeps x >= 0.25", 50, 48, G},
        {"clip plane removes x < 0.25", 20, 48, 0xFF000000},
    };
    for (const auto& c : checks) {
        const Rgba px = Pixel(img, c.x, c.y);
        EXPECT_EQ(px.r, static_cast<int>((c.want >> 16) & 255)) << c.what;
        EXPECT_EQ(px.g, static_cast<int>((c.want >> 8) & 255)) << c.what;
        EXPECT_EQ(px.b, static_cast<int>(c.want & 255)) << c.what;
    }
}

}  // namespace
}  // namespace scenara::gfx::test

namespace scenara::gfx::test {
namespace {

// A recording device in front of the GL device: the trace is written and the drawing happens.
TEST_F(PixelTest, RecordingInFrontOfTheGlDevice) {
    RecordingDevice rec(kSize, kSize, dev_.get());
    rec.DebugMarker("frame");
    rec.SetRenderState(D3DRS_LIGHTING, 0);
    rec.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    const TlVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                           {64, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                           {0, 64, 0.5f, 1, 0xFFFF0000, 0, 0}};
    rec.SetVertexShader(kTlFvf);
    EXPECT_EQ(rec.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TlVertex)), D3D_OK);
    const std::vector<std::string> expected = {
        "# frame",
        "SetRenderState D3DRS_LIGHTING(137) 0",
        "Clear flags 1 colour 0xFF0000FF z 1 stencil 0",
        "SetVertexShader 0x144",
        "DrawPrimitiveUP TRIANGLELIST 1 stride 28",
    };
    EXPECT_EQ(rec.Lines(), expected);
    DWORD lighting = 1;
    rec.GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, 0u);
    const auto img = Read();
    EXPECT_EQ(Pixel(img, 5, 5).r, 255);    // inside the triangle
    EXPECT_EQ(Pixel(img, 60, 60).b, 255);  // cleared
}

}  // namespace
}  // namespace scenara::gfx::test

namespace scenara::gfx::test {
namespace {

// The software device is Mesa's rasterizer, which the device tables call "REF".
TEST_F(PixelTest, SoftwareDeviceIsTheReferenceRasterizer) {
    EXPECT_EQ(dev_->GetDeviceType(), D3DDEVTYPE_REF);
    EXPECT_NE(dev_->RendererName().find("pipe"), std::string::npos) << dev_->RendererName();
    EXPECT_EQ(dev_->BackBufferFormat(), D3DFMT_X8R8G8B8);
    EXPECT_EQ(dev_->DepthStencilFormat(), D3DFMT_D24S8);
}

}  // namespace
}  // namespace scenara::gfx::test
