// The particle pattern: 10 000 quads, each with its own world matrix and material, one draw
// each, through gfx::Device at 800x600; beside it the same image drawn by a minimal GL program
// (one buffer, one instanced draw) in the same context; then the cost of a fixed-function
// state change whose program is already cached.
//
// Usage: gfx_particles_bench [frames] [out-dir]   (PNGs of both images go to out-dir if given)
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/egl_host.h"
#include "gfx/png_write.h"

using namespace scenara;
using namespace scenara::gfx;
using Clock = std::chrono::steady_clock;

namespace {

constexpr UINT kWidth = 800, kHeight = 600;
constexpr int kParticles = 10000;
constexpr float kAmbient = 0x40 / 255.0f;

// One quad is a centre, a half-width (the corners at ±1 are scaled by size) and an RGBA colour:
// eight floats, 32 bytes. RawScene hands this layout to GL as it is, with position and size at
// offset 0 and colour at offset 16.
struct Particle {
    float x, y, z, size;
    float r, g, b, a;
};

// A linear congruential generator from a fixed seed gives the same particles on every run. Bits 8
// to 23 of each state, divided by 65535, give a value in [0, 1]. From that, x spans [-8, 8], y
// [-6, 6] and z [2, 12]; sizes span [0.05, 0.2], colours reach at most 0.5, and alpha spans [0.5,
// 1].
std::vector<Particle> MakeParticles() {
    std::vector<Particle> p(kParticles);
    std::uint32_t seed = 12345;
    auto rnd = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (auto& q : p) {
        q.x = rnd() * 16 - 8;
        q.y = rnd() * 12 - 6;
        q.z = rnd() * 10 + 2;
        q.size = 0.05f + rnd() * 0.15f;
        q.r = rnd() * 0.5f;
        q.g = rnd() * 0.5f;
        q.b = rnd() * 0.5f;
        q.a = 0.5f + rnd() * 0.5f;
    }
    return p;
}

// yScale = 1 / tan(0.5236) ≈ 1.732, and xScale ≈ 1.299. _34 = 1 copies view z into w. With _33 and
// _43, z = 1 gives depth 0 / 1 = 0, and z = 100 gives 9 900 / 99 / 100 = 1, so every particle's z
// of 2 to 12 lies inside that range.
D3DMATRIX Projection() {
    // 60 degree vertical field of view, 4:3, near 1, far 100, left-handed.
    const float yScale = 1.0f / std::tan(0.5236f), xScale = yScale * 0.75f;
    D3DMATRIX m{};
    m._11 = xScale;
    m._22 = yScale;
    m._33 = 100.0f / 99.0f;
    m._34 = 1.0f;
    m._43 = -100.0f / 99.0f;
    return m;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// --- through the device

struct DeviceScene {
    Device* dev;
    std::unique_ptr<VertexBuffer> quad;

    // Fills the quad (position, a normal facing -z and a texture coordinate: 8 floats, matching
    // the stride of 32) and sets the state shared by every frame. Additive blending without depth
    // writes makes overlapping particles add up in any draw order.
    void Setup() {
        struct V {
            float x, y, z, nx, ny, nz, u, v;
        };
        const V v[4] = {{-1, 1, 0, 0, 0, -1, 0, 0},
                        {1, 1, 0, 0, 0, -1, 1, 0},
                        {-1, -1, 0, 0, 0, -1, 0, 1},
                        {1, -1, 0, 0, 0, -1, 1, 1}};
        dev->CreateVertexBuffer(sizeof v, D3DUSAGE_WRITEONLY, 0x112, D3DPOOL_MANAGED, &quad);
        std::uint8_t* p = nullptr;
        quad->Lock(0, 0, &p, 0);
        std::memcpy(p, v, sizeof v);
        quad->Unlock();
        const D3DMATRIX proj = Projection(), view = IdentityMatrix();
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetRenderState(D3DRS_AMBIENT, 0x00404040);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetVertexShader(0x112);
        dev->SetStreamSource(0, quad.get(), 32);
    }

    void Frame(const std::vector<Particle>& ps) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev->BeginScene();
        D3DMATRIX world = IdentityMatrix();
        D3DMATERIAL8 m;
        for (const auto& p : ps) {
            // Only the scale and translation entries change, and the rest keeps its identity
            // values. The unit quad is scaled by size and moved to the particle.
            world._11 = world._22 = world._33 = p.size;
            world._41 = p.x;
            world._42 = p.y;
            world._43 = p.z;
            // Diffuse is black and carries only the alpha; the colour is given through the ambient
            // and emissive terms.
            m.Diffuse = {0, 0, 0, p.a};
            m.Ambient = m.Emissive = {p.r, p.g, p.b, p.a};
            dev->SetTransform(D3DTS_WORLD, &world);
            dev->SetMaterial(&m);
            dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        dev->EndScene();
        dev->Present();
    }
};

// --- minimal hand-written GL: one buffer of instances, one draw

const char* kVs = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 aPosSize;
layout(location = 2) in vec4 aColour;
uniform mat4 uProj;
uniform vec2 uHalfPixel;
out vec4 vColour;
void main() {
    vec4 clip = uProj * vec4(aPosSize.xyz + vec3(aCorner * aPosSize.w, 0.0), 1.0);
    // Direct3D conventions, as the device draws: depth [0, w], pixel centres, top row first.
    gl_Position = vec4(clip.x + uHalfPixel.x * clip.w, -(clip.y - uHalfPixel.y * clip.w),
                       2.0 * clip.z - clip.w, clip.w);
    vColour = vec4(clamp(aColour.rgb * (1.0 + )"
                  "0.25098"
                  R"(), 0.0, 1.0), aColour.a);
}
)";
const char* kFs = R"(#version 330 core
in vec4 vColour;
out vec4 oColour;
void main() { oColour = vColour; }
)";

// Compile errors are printed to standard error, and the shader is returned either way.
GLuint Shader(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader: %s\n", log);
    }
    return s;
}

struct RawScene {
    GLuint fbo = 0, colour = 0, depth = 0, program = 0, vao = 0, corners = 0, instances = 0;

    // Builds an 800 x 600 framebuffer of its own, so the raw draw never writes the device's
    // target. Attribute 0 holds the four corners (8 bytes apart). Attributes 1 and 2 advance once
    // per instance (divisor 1) through the particle array.
    void Setup(const std::vector<Particle>& ps) {
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, kWidth, kHeight);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depth);
        program = glCreateProgram();
        glAttachShader(program, Shader(GL_VERTEX_SHADER, kVs));
        glAttachShader(program, Shader(GL_FRAGMENT_SHADER, kFs));
        glLinkProgram(program);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        // The corners are in the same order as the device's quad, so the strip makes the same two
        // triangles.
        const float c[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
        glGenBuffers(1, &corners);
        glBindBuffer(GL_ARRAY_BUFFER, corners);
        glBufferData(GL_ARRAY_BUFFER, sizeof c, c, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        glGenBuffers(1, &instances);
        glBindBuffer(GL_ARRAY_BUFFER, instances);
        glBufferData(GL_ARRAY_BUFFER, ps.size() * sizeof(Particle), ps.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Particle), nullptr);
        glVertexAttribDivisor(1, 1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Particle),
                              reinterpret_cast<void*>(16));
        glVertexAttribDivisor(2, 1);
    }

    // Scissor and the colour and depth masks are set each frame because the device shares this
    // context and may leave them otherwise. The blending and depth settings after them mirror the
    // device's.
    void Frame() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(1, 1, 1, 1);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        const D3DMATRIX proj = Projection();
        // No transpose is asked for: GL reads the row-major D3DMATRIX column by column, that is,
        // as its transpose. uProj * v with a column vector then equals Direct3D's v * M.
        glUniformMatrix4fv(glGetUniformLocation(program, "uProj"), 1, GL_FALSE, &proj.m[0][0]);
        // A pixel is 2 / 800 in clip x, so half a pixel is 0.00125. The uniform is 63/64 of that,
        // about 0.00123.
        const float k = 63.0f / 64.0f;
        glUniform2f(glGetUniformLocation(program, "uHalfPixel"), k / kWidth, k / kHeight);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBindVertexArray(vao);
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kParticles);
        // Submits the work without waiting; only the Read after the last frame waits for it.
        glFlush();
    }

    // GL's row 0 is the bottom of the framebuffer. The shader's negated y puts the image's top row
    // there, so rows come out top row first.
    std::vector<std::uint8_t> Read() {
        std::vector<std::uint8_t> px(kWidth * kHeight * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or non-positive argument gives 1 frame.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string outDir = argc > 2 ? argv[2] : "";
    Error err;
    auto dev = CreateHeadlessDevice(kWidth, kHeight, &err, /*software=*/true);
    if (!dev) {
        std::fprintf(stderr, "no headless device: %s\n", err.Describe().c_str());
        return 1;
    }
    std::printf("renderer: %s (%s)\n", dev->RendererName().c_str(),
                dev->GetDeviceType() == D3DDEVTYPE_REF ? "REF" : "HAL");
    const auto particles = MakeParticles();

    DeviceScene scene{dev.get(), nullptr};
    scene.Setup();
    scene.Frame(particles);  // warm-up: compiles the program
    std::vector<std::uint8_t> deviceImage;
    UINT w = 0, h = 0;
    // Waits for the warm-up frame before the clock starts.
    dev->ReadRenderTarget(&deviceImage, &w, &h);
    auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f) scene.Frame(particles);
    dev->ReadRenderTarget(&deviceImage, &w, &h);  // waits for the last frame
    // The timed span covers the frames and the final read, which waits until they are drawn.
    const double deviceSeconds = Seconds(t0, Clock::now());

    RawScene raw;
    raw.Setup(particles);
    raw.Frame();
    auto rawImage = raw.Read();
    t0 = Clock::now();
    for (int f = 0; f < frames; ++f) raw.Frame();
    rawImage = raw.Read();
    const double rawSeconds = Seconds(t0, Clock::now());
    dev->InvalidateStateCache();  // the raw program changed GL state behind the device

    // Same image? Largest channel difference and share of pixels off by more than 8 levels.
    int worst = 0;
    std::size_t off = 0;
    // Compares RGB only and skips alpha. For example, raw (120, 40, 10) against device (113, 40,
    // 22) gives d = 12: worst becomes at least 12, and the pixel counts as off.
    for (std::size_t i = 0; i < rawImage.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(rawImage[i + c] - deviceImage[i + c]));
        worst = std::max(worst, d);
        off += d > 8;
    }
    if (!outDir.empty()) {
        WritePng(outDir + "/particles_device.png", kWidth, kHeight, deviceImage.data());
        WritePng(outDir + "/particles_raw.png", kWidth, kHeight, rawImage.data());
    }

    // rawFps / devFps is the device's frame time over the raw one: 10 against 200 frames/s prints
    // 20.
    const double devFps = frames / deviceSeconds, rawFps = frames / rawSeconds;
    std::printf("particles: %d quads, %dx%d, %d frames\n", kParticles, kWidth, kHeight, frames);
    std::printf("  gfx::Device      %8.2f frames/s  %10.0f draws/s\n", devFps, devFps * kParticles);
    std::printf("  instanced GL     %8.2f frames/s  %10.0f draws/s (1 draw per frame)\n", rawFps,
                rawFps);
    std::printf("  ratio (instanced / device frame time): %.2f\n", rawFps / devFps);
    // For example, 4 800 pixels off out of 480 000 prints 1.000%.
    std::printf("  images: largest channel difference %d, %.3f%% of pixels over 8 levels\n", worst,
                100.0 * off / (rawImage.size() / 4));

    // Program-cache hit cost: the same small draw with a key-changing state toggled between two
    // cached programs, against the same draws with no state change.
    const int draws = 20000;
    // Tiny draws (the quad scaled to 0.001, 5 units away, with a white emissive material) keep the
    // cost of filling pixels out of the figures.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    D3DMATERIAL8 m;
    m.Emissive = {1, 1, 1, 1};
    dev->SetMaterial(&m);
    D3DMATRIX tiny = IdentityMatrix();
    tiny._11 = tiny._22 = 0.001f;
    tiny._43 = 5.0f;
    dev->SetTransform(D3DTS_WORLD, &tiny);
    // toggle 0: no state change; 1: a state that is part of the key but leaves it equal (fog
    // vertex mode while fog is off): key rebuilt, same program found; 2: colour op switching
    // between two cached programs.
    auto timeDraws = [&](int toggle) {
        const auto a = Clock::now();
        for (int i = 0; i < draws; ++i) {
            // (i & 1) alternates the value on every draw, so each draw follows a change.
            if (toggle == 1)
                dev->SetRenderState(D3DRS_FOGVERTEXMODE, (i & 1) ? D3DFOG_LINEAR : D3DFOG_NONE);
            if (toggle == 2)
                dev->SetTextureStageState(0, D3DTSS_COLOROP,
                                          (i & 1) ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE);
            dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        std::vector<std::uint8_t> px;
        // Reading the target waits for the queued draws, so the time includes them.
        dev->ReadRenderTarget(&px, nullptr, nullptr);
        return Seconds(a, Clock::now());
    };
    timeDraws(2);  // both programs compiled and cached
    // Takes the smallest of three runs.
    auto best = [&](int toggle) {
        double t = 1e30;
        for (int r = 0; r < 3; ++r) t = std::min(t, timeDraws(toggle));
        return t;
    };
    // The cost per change is the extra time over the plain run divided by the draws. For example,
    // plain 0.02 s and switched 0.03 s over 20 000 draws give +0.50 us.
    const double plain = best(0), sameKey = best(1), switched = best(2);
    std::printf("state changes over %d small draws (%.2f us per draw without change):\n", draws,
                plain / draws * 1e6);
    std::printf("  key rebuilt, same program:          +%.2f us per change\n",
                (sameKey - plain) / draws * 1e6);
    std::printf("  program-cache hit, program switched: +%.2f us per change\n",
                (switched - plain) / draws * 1e6);
    return 0;
}
