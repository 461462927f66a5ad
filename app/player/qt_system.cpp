#include "app/player/qt_system.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/gl_system_caps.h"
#include "app/headless_system.h"
#include "common/message.h"
#include "gfx/device.h"
#include "gfx/gl_device.h"

namespace scenara {
namespace {

QSurfaceFormat CoreFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setVersion(3, 3);
    f.setDepthBufferSize(24);
    f.setStencilBufferSize(8);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return f;
}

class QtHostWindow : public HostWindow {
public:
    explicit QtHostWindow(QWindow* w) : w_(w) {}

    void Show() override { w_->setVisible(true); }
    void Hide() override { w_->hide(); }
    bool IsMinimized() const override { return w_->windowStates() & Qt::WindowMinimized; }
    void Restore() override { w_->showNormal(); }
    void SetFullScreenStyle(bool fullScreen) override {
        if (fullScreen) {
            // Without a window manager the full-screen state alone does not cover the screen.
            if (w_->screen()) w_->setGeometry(w_->screen()->geometry());
            w_->showFullScreen();
            w_->setCursor(Qt::BlankCursor);
        } else {
            if (w_->windowStates() & Qt::WindowFullScreen) w_->showNormal();
            w_->unsetCursor();
        }
    }
    WindowRect Bounds() const override {
        const QRect g = w_->geometry();
        return WindowRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    }
    WindowRect ClientRect() const override {
        const qreal dpr = w_->devicePixelRatio();
        return WindowRect{0, 0, int(w_->width() * dpr), int(w_->height() * dpr)};
    }
    void ShowAt(const WindowRect& b) override {
        if (!(w_->windowStates() & Qt::WindowFullScreen))
            w_->setGeometry(b.left, b.top, b.Width(), b.Height());
        w_->setVisible(true);
    }
    void SetCursorVisible(bool visible) override {
        if (visible)
            w_->unsetCursor();
        else
            w_->setCursor(Qt::BlankCursor);
    }
    void RequestClose() override {
        QWindow* w = w_;
        QTimer::singleShot(0, w, [w] { w->close(); });
    }
    void* PlatformWindow() const override { return w_; }

private:
    QWindow* w_;
};

// A device drawing into a QWindow's default framebuffer, or, when the parameters ask to scale
// to the window, into a back buffer of its own of the chosen size and format that each Present
// scales into the window (the display mode itself is never changed). A context that has been
// lost is reported as a lost device; moving to another screen asks for a reset.
class QtDevice : public HostDevice {
public:
    QtDevice(QWindow* window, std::unique_ptr<QOpenGLContext> context)
        : window_(window), context_(std::move(context)), screen_(window->screen()) {}
    ~QtDevice() override {
        if (context_->makeCurrent(window_)) device_.reset();
    }

    bool Init(const PresentParameters& p, Error* error) {
        if (!context_->makeCurrent(window_)) {
            *error = Error{"", "the OpenGL context cannot draw into the window"};
            return false;
        }
        gfx::GlDeviceOptions options;
        const SurfaceDesc size = ChooseBackBuffer(p);
        options.width = size.width;
        options.height = size.height;
        options.useHostFramebuffer = !scaled_;
        options.backBufferFormat = size.format;
        options.hostFramebuffer = context_->defaultFramebufferObject();
        QOpenGLContext* context = context_.get();
        QWindow* window = window_;
        options.makeCurrent = [context, window] { return context->makeCurrent(window); };
        device_ = gfx::CreateGlDevice(options, error);
        return device_ != nullptr;
    }

    void MakeCurrent() override { context_->makeCurrent(window_); }
    HRESULT TestCooperativeLevel() override {
        if (!context_->isValid()) return kDeviceLost;
        // Another screen, or a framebuffer resized behind the host's back (a full-screen switch
        // completes after the window system agrees): the device must be reset.
        if (window_->screen() != screen_) return kDeviceNotReset;
        if (scaled_) return device_->TestCooperativeLevel();
        const SurfaceDesc size = WindowSize();
        if (size.width != device_->BackBufferWidth() || size.height != device_->BackBufferHeight())
            return kDeviceNotReset;
        return device_->TestCooperativeLevel();
    }
    HRESULT Reset(const PresentParameters& p) override {
        screen_ = window_->screen();
        if (!context_->makeCurrent(window_)) return kDeviceLost;
        const SurfaceDesc size = ChooseBackBuffer(p);
        gfx::SetBackBufferSource(*device_, scaled_, size.format,
                                 context_->defaultFramebufferObject());
        if (!scaled_)
            gfx::SetHostFramebuffer(*device_, context_->defaultFramebufferObject(), size.width,
                                    size.height);
        return device_->Reset(size.width, size.height);
    }
    HRESULT Present() override {
        device_->Present();
        if (scaled_) {
            const SurfaceDesc window = WindowSize();
            gfx::BlitBackBuffer(*device_, context_->defaultFramebufferObject(), window.width,
                                window.height);
        }
        context_->swapBuffers(window_);
        device_->InvalidateStateCache();  // Qt may touch GL state in swapBuffers
        return kOk;
    }
    SurfaceDesc GetBackBufferDesc() const override {
        return SurfaceDesc{device_->BackBufferFormat(), device_->BackBufferWidth(),
                           device_->BackBufferHeight()};
    }
    void ShowCursor(bool show) override {
        if (show) window_->unsetCursor();
    }
    gfx::Device* Device() override { return device_.get(); }

private:
    // Decides from the parameters whether the device scales its own back buffer into the
    // window, and returns that back buffer: scaled, their size and format (16 bits as R5G6B5,
    // else 32); otherwise the window's framebuffer, whatever they ask.
    SurfaceDesc ChooseBackBuffer(const PresentParameters& p) {
        scaled_ = p.scaleToWindow && p.backBufferWidth > 0 && p.backBufferHeight > 0;
        if (!scaled_) return WindowSize();
        return SurfaceDesc{FormatBits(p.backBufferFormat) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8,
                           p.backBufferWidth, p.backBufferHeight};
    }
    SurfaceDesc WindowSize() const {
        const qreal dpr = window_->devicePixelRatio();
        return SurfaceDesc{D3DFMT_X8R8G8B8,
                           std::max(1u, static_cast<std::uint32_t>(window_->width() * dpr)),
                           std::max(1u, static_cast<std::uint32_t>(window_->height() * dpr))};
    }

    QWindow* window_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<gfx::Device> device_;
    QScreen* screen_;
    bool scaled_ = false;
};

// The first program a process compiles makes the driver set up its shader compiler, which on
// Mesa takes about 30 ms and outlives the context it was made for. The probe's context
// compiles a trivial program on a thread of its own while the window and the device come up,
// so that the first frame does not wait for that set-up.
class CompilerWarmUp {
public:
    CompilerWarmUp(std::unique_ptr<QOffscreenSurface> surface,
                   std::unique_ptr<QOpenGLContext> context)
        : surface_(std::move(surface)), context_(std::move(context)) {
        QThread* home = QThread::currentThread();
        QOpenGLContext* gl = context_.get();
        QOffscreenSurface* on = surface_.get();
        thread_.reset(QThread::create([gl, on, home] {
            if (gl->makeCurrent(on)) {
                CompileTrivialProgram(*gl->functions());
                gl->doneCurrent();
            }
            gl->moveToThread(home);  // deleted where it was made
        }));
        context_->moveToThread(thread_.get());
        thread_->start();
    }
    ~CompilerWarmUp() {
        thread_->wait();
        context_.reset();
        surface_.reset();
    }
    CompilerWarmUp(const CompilerWarmUp&) = delete;
    CompilerWarmUp& operator=(const CompilerWarmUp&) = delete;

private:
    static void CompileTrivialProgram(QOpenGLFunctions& f) {
        const char* vertex = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
        const char* fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
        const GLuint program = f.glCreateProgram();
        GLuint shaders[2] = {f.glCreateShader(GL_VERTEX_SHADER),
                             f.glCreateShader(GL_FRAGMENT_SHADER)};
        const char* sources[2] = {vertex, fragment};
        for (int i = 0; i < 2; ++i) {
            f.glShaderSource(shaders[i], 1, &sources[i], nullptr);
            f.glCompileShader(shaders[i]);
            f.glAttachShader(program, shaders[i]);
        }
        f.glLinkProgram(program);
        for (GLuint shader : shaders) f.glDeleteShader(shader);
        f.glDeleteProgram(program);
        f.glFinish();
    }

    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QThread> thread_;
};

class QtSystem : public D3DSystem {
public:
    QtSystem(DevType renderer, std::function<void()> beforeRestart,
             std::unique_ptr<CompilerWarmUp> warmUp)
        : renderer_(renderer),
          beforeRestart_(std::move(beforeRestart)),
          warmUp_(std::move(warmUp)) {
        for (QScreen* s : QGuiApplication::screens()) screens_.push_back(s);
    }

    int GetAdapterCount() const override { return static_cast<int>(screens_.size()); }
    AdapterIdentifier GetAdapterIdentifier(int a) const override {
        AdapterIdentifier id;
        const QByteArray name = screens_[a]->name().toUtf8();
        std::strncpy(id.description, name.isEmpty() ? "Screen" : name.constData(),
                     sizeof id.description - 1);
        return id;
    }
    HRESULT GetAdapterDisplayMode(int a, DisplayMode* mode) const override {
        *mode = Desktop(a);
        return kOk;
    }
    int GetAdapterModeCount(int a) const override { return static_cast<int>(Modes(a).size()); }
    HRESULT EnumAdapterModes(int a, int index, DisplayMode* mode) const override {
        const auto modes = Modes(a);
        if (index < 0 || index >= static_cast<int>(modes.size())) return kFail;
        *mode = modes[static_cast<std::size_t>(index)];
        return kOk;
    }
    HRESULT GetDeviceCaps(int, DevType type, DeviceCaps* caps) const override {
        *caps = GlDeviceCaps(type);
        return kOk;
    }
    HRESULT CheckDeviceType(int, DevType type, D3DFORMAT displayFormat, D3DFORMAT,
                            bool) const override {
        if (!Offers(type)) return kNotAvailable;
        return FormatBits(displayFormat) ? kOk : kNotAvailable;
    }
    HRESULT CheckDepthStencilFormat(int, DevType, D3DFORMAT, D3DFORMAT format) const override {
        return CheckGlDepthStencilFormat(format);
    }
    HRESULT CheckDepthStencilMatch(int, DevType, D3DFORMAT, D3DFORMAT, D3DFORMAT) const override {
        return kOk;
    }
    HRESULT CreateDevice(int adapter, DevType type, HostWindow*, std::uint32_t,
                         PresentParameters* p, std::unique_ptr<HostDevice>* device) override {
        if (!Offers(type)) return kNotAvailable;
        if (type != renderer_) RestartOnSoftwareRasterizer(beforeRestart_);
        QWindow* window =
            p->deviceWindow ? static_cast<QWindow*>(p->deviceWindow->PlatformWindow()) : nullptr;
        if (!window) return kFail;
        if (!p->windowed) {
            // Full screen on the adapter's screen; the display mode itself stays the desktop's.
            if (adapter < static_cast<int>(screens_.size())) window->setScreen(screens_[adapter]);
            if (window->screen()) window->setGeometry(window->screen()->geometry());
            window->showFullScreen();
            window->setCursor(Qt::BlankCursor);
        }
        window->setSurfaceType(QSurface::OpenGLSurface);
        window->setFormat(CoreFormat());
        if (!window->handle()) window->create();
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(CoreFormat());
        context->setScreen(window->screen());
        if (!context->create()) return kNotAvailable;
        auto qtDevice = std::make_unique<QtDevice>(window, std::move(context));
        Error error;
        if (!qtDevice->Init(*p, &error)) {
            DebugLog("window device: %s", error.Describe().c_str());
            return kNotAvailable;
        }
        *device = std::move(qtDevice);
        return kOk;
    }
    std::unique_ptr<HostWindow> CreateFrameworkWindow(const WindowRect& b) override {
        auto* w = new QWindow();
        w->setGeometry(b.left, b.top, b.Width(), b.Height());
        w->setFlags(Qt::FramelessWindowHint);
        owned_.emplace_back(w);
        return MakeQtHostWindow(w);
    }

private:
    // Mesa picks its rasterizer when the process first talks to the display, so the software
    // device cannot be had next to a hardware context: the program starts itself again with
    // Mesa's software rasterizer selected. Only once: when the variable is already set (or the
    // driver ignores it) the desktop's OpenGL renders the "REF" device.
    static void RestartOnSoftwareRasterizer(const std::function<void()>& beforeRestart) {
        if (std::getenv("LIBGL_ALWAYS_SOFTWARE")) {
            DebugLog("software device requested; the desktop's OpenGL renders it");
            return;
        }
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        for (std::size_t at = 0; at < cmdline.size();) {
            const std::size_t end = cmdline.find('\0', at);
            args.push_back(cmdline.substr(at, end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        if (args.empty()) return;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (beforeRestart) beforeRestart();
        ::execv("/proc/self/exe", argv.data());
        DebugLog("could not restart on the software rasterizer: %s", std::strerror(errno));
    }

    // The hardware device exists when the desktop's OpenGL is a hardware driver; the software
    // device is always offered, as the fall-back.
    bool Offers(DevType type) const { return type == DevType::kRef || type == renderer_; }

    DisplayMode Desktop(int a) const {
        const QScreen* s = screens_[a];
        const QSize size = s->size() * s->devicePixelRatio();
        return DisplayMode{static_cast<std::uint32_t>(size.width()),
                           static_cast<std::uint32_t>(size.height()),
                           static_cast<std::uint32_t>(s->refreshRate()),
                           s->depth() <= 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
    }
    // The screen's own mode first, then every common mode that fits on it.
    std::vector<DisplayMode> Modes(int a) const {
        const DisplayMode desktop = Desktop(a);
        std::vector<DisplayMode> modes{desktop};
        for (const DisplayMode& m : CommonDisplayModes())
            if (m.width <= desktop.width && m.height <= desktop.height) modes.push_back(m);
        return modes;
    }

    DevType renderer_;
    std::function<void()> beforeRestart_;
    std::vector<QScreen*> screens_;
    std::vector<std::unique_ptr<QWindow>> owned_;
    std::unique_ptr<CompilerWarmUp> warmUp_;
};

}  // namespace

std::unique_ptr<HostWindow> MakeQtHostWindow(QWindow* window) {
    return std::make_unique<QtHostWindow>(window);
}

std::unique_ptr<D3DSystem> CreateQtSystem(std::string* error, QtSystemInfo* info) {
    // Which renderer the desktop's OpenGL gives decides whether this system offers "HAL" or
    // "REF".
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(CoreFormat());
    surface->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(CoreFormat());
    if (!context->create() || !context->makeCurrent(surface.get())) {
        if (error) *error = "no OpenGL 3.3 core context can be made";
        return nullptr;
    }
    // The renderer is asked directly: a whole device only to read its name would cost start-up
    // time for nothing.
    gfx::GlRenderer renderer;
    Error e;
    if (!gfx::QueryGlRenderer(&renderer, &e)) {
        if (error) *error = e.Describe();
        context->doneCurrent();
        return nullptr;
    }
    // SCENARA_DESKTOP_GL=hardware takes the desktop's OpenGL for a hardware driver whatever it
    // is, so that the start on the software rasterizer can be tried on any machine.
    const char* desktopGl = std::getenv("SCENARA_DESKTOP_GL");
    const bool hardware = (desktopGl && std::strcmp(desktopGl, "hardware") == 0) ||
                          renderer.type != gfx::D3DDEVTYPE_REF;
    const DevType type = hardware ? DevType::kHal : DevType::kRef;
    DebugLog("player: desktop OpenGL \"%s\" offers the %s device", renderer.name.c_str(),
             hardware ? "hardware" : "software");
    if (info) info->renderer = renderer.name;
    context->doneCurrent();
    // The probe's context goes on to warm up the shader compiler where contexts may be used
    // from other threads.
    std::unique_ptr<CompilerWarmUp> warmUp;
    if (QOpenGLContext::supportsThreadedOpenGL())
        warmUp = std::make_unique<CompilerWarmUp>(std::move(surface), std::move(context));
    return std::make_unique<QtSystem>(type, info ? info->beforeRestart : nullptr,
                                      std::move(warmUp));
}

}  // namespace scenara
