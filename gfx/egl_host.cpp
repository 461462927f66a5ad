/*
 * Creates a headless OpenGL device. It picks an EGL display (Mesa's software device on request,
 * otherwise the surfaceless platform), initialises it, creates an OpenGL 3.3 core context without
 * a config or surface, makes it current and passes it to CreateGlDevice. The context lives in a
 * shared EglContext handed over as keepAlive, and the device re-binds it through the makeCurrent
 * callback. Every failure fills `error` and returns nullptr, and ctx's destructor then releases
 * whatever was created.
 */
#include "gfx/egl_host.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/message.h"
#include "gfx/gl_device.h"

namespace scenara::gfx {
namespace {

// Owns the display and context; released after the device's GL objects.
struct EglContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    ~EglContext() {
        // A display that was never initialised is left untouched, which is why a failed
        // eglInitialize clears display.
        if (display == EGL_NO_DISPLAY) return;
        // Leave another device's context current.
        if (eglGetCurrentContext() == context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        // The display stays initialised: EGL displays are per process and other devices of
        // this process may still use it.
    }
};

// eglGetError reports the last error on this thread, so this must run straight after the failing
// call; messages longer than 95 characters are truncated.
std::string EglError(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s (EGL error 0x%x)", what, eglGetError());
    return buf;
}

// The display of Mesa's software device, or EGL_NO_DISPLAY when EGL offers none.
EGLDisplay SoftwareDisplay(PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay) {
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDevices || !queryString) return EGL_NO_DISPLAY;
    // At most 16 devices are examined, and the first one whose extension string contains the
    // software extension wins.
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!queryDevices(16, devices, &count)) return EGL_NO_DISPLAY;
    for (EGLint i = 0; i < count; ++i) {
        const char* ext = queryString(devices[i], EGL_EXTENSIONS);
        if (ext && std::strstr(ext, "EGL_MESA_device_software"))
            return getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    }
    return EGL_NO_DISPLAY;
}

}  // namespace

std::unique_ptr<Device> CreateHeadlessDevice(UINT width, UINT height, Error* error, bool software) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<Device> {
        if (error) *error = Error{"", reason};
        return nullptr;
    };
    // Each side must be 1 to 8192 pixels.
    if (width == 0 || height == 0 || width > 8192 || height > 8192)
        return fail("invalid back-buffer size");
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return fail("EGL has no eglGetPlatformDisplayEXT");
    auto ctx = std::make_shared<EglContext>();
    if (software) {
        ctx->display = SoftwareDisplay(getPlatformDisplay);
        if (ctx->display == EGL_NO_DISPLAY)
            DebugLog("no EGL software device; using the surfaceless platform's renderer");
    }
    // The fallback serves both the default path and a request for a software device that EGL does
    // not offer.
    if (ctx->display == EGL_NO_DISPLAY)
        ctx->display =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (ctx->display == EGL_NO_DISPLAY) return fail(EglError("no surfaceless EGL display"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(ctx->display, &major, &minor)) {
        // Cleared so the destructor does not touch a display that failed to initialise.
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
    // With EGL_NO_CONFIG_KHR here and EGL_NO_SURFACE when made current, the context has no default
    // framebuffer; drawing goes to the offscreen back buffer.
    ctx->context = eglCreateContext(ctx->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (ctx->context == EGL_NO_CONTEXT)
        return fail(EglError("cannot create an OpenGL 3.3 core context"));
    if (!eglMakeCurrent(ctx->display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->context))
        return fail(EglError("cannot make the context current"));
    GlDeviceOptions options;
    options.width = width;
    options.height = height;
    EglContext* raw = ctx.get();
    // The lambda holds a raw pointer, so it stays valid only while keepAlive keeps ctx alive.
    options.makeCurrent = [raw]() {
        return eglMakeCurrent(raw->display, EGL_NO_SURFACE, EGL_NO_SURFACE, raw->context) ==
               EGL_TRUE;
    };
    options.keepAlive = ctx;
    return CreateGlDevice(options, error);
}

}  // namespace scenara::gfx
