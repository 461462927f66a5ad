#include "gfx/egl_host.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <string>

#include "gfx/gl_device.h"

namespace scenara::gfx {
namespace {

// Owns the display and context; released after the device's GL objects.
struct EglContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    ~EglContext() {
        if (display == EGL_NO_DISPLAY) return;
        // Leave another device's context current.
        if (eglGetCurrentContext() == context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        // The display stays initialised: EGL displays are per process and other devices of
        // this process may still use it.
    }
};

std::string EglError(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s (EGL error 0x%x)", what, eglGetError());
    return buf;
}

}  // namespace

std::unique_ptr<Device> CreateHeadlessDevice(UINT width, UINT height, Error* error) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<Device> {
        if (error) *error = Error{"", reason};
        return nullptr;
    };
    if (width == 0 || height == 0 || width > 8192 || height > 8192)
        return fail("invalid back-buffer size");
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return fail("EGL has no eglGetPlatformDisplayEXT");
    auto ctx = std::make_shared<EglContext>();
    ctx->display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (ctx->display == EGL_NO_DISPLAY) return fail(EglError("no surfaceless EGL display"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(ctx->display, &major, &minor)) {
        ctx->display = EGL_NO_DISPLAY;
        return fail(EglError("cannot initialise EGL"));
    }
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(EglError("EGL has no desktop OpenGL"));
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                              3,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    ctx->context = eglCreateContext(ctx->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (ctx->context == EGL_NO_CONTEXT)
        return fail(EglError("cannot create an OpenGL 3.3 core context"));
    if (!eglMakeCurrent(ctx->display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->context))
        return fail(EglError("cannot make the context current"));
    GlDeviceOptions options;
    options.width = width;
    options.height = height;
    EglContext* raw = ctx.get();
    options.makeCurrent = [raw]() {
        return eglMakeCurrent(raw->display, EGL_NO_SURFACE, EGL_NO_SURFACE, raw->context) ==
               EGL_TRUE;
    };
    options.keepAlive = ctx;
    return CreateGlDevice(options, error);
}

}  // namespace scenara::gfx
