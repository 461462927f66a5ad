/*
 * Hosts the gfx device inside a QOpenGLWidget. initializeGL makes the device over Qt's default
 * framebuffer, and resizeGL and paintGL hand that framebuffer and its pixel size back to it each
 * time. The Hooks tell the owner when the device appears, is reset, draws a frame and goes away.
 * Unless frames are manual, each paintGL schedules the next with update(). Keyboard, mouse and
 * focus events go first to the ViewportInput from SetInput and reach the base class only when
 * there is none or it declines them.
 */
#include "editor/viewport.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "common/status.h"
#include "editor/viewport_input.h"
#include "gfx/gl_device.h"

namespace scenara {

Viewport::Viewport(Hooks hooks, bool manualFrames, QWidget* parent)
    : QOpenGLWidget(parent), m_hooks(std::move(hooks)), m_manual(manualFrames) {
    setObjectName("131");
    // Asks for a 3.3 core context with 24-bit depth and 8-bit stencil; whether the device can be
    // made on it is only known in initializeGL.
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    setFormat(format);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The device's framebuffer is always complete: no partial updates.
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
}

Viewport::~Viewport() { ReleaseDevice(); }

void Viewport::ReleaseDevice() {
    if (!m_device) return;
    // The context is made current first so that deviceClosing and the device's destruction run
    // against it; once m_device is null a second call, such as the destructor's after a context
    // loss, does nothing.
    makeCurrent();
    if (m_hooks.deviceClosing) m_hooks.deviceClosing();
    m_device.reset();
    doneCurrent();
}

void Viewport::initializeGL() {
    // A widget moved into another window gets a new context: the old device went with the old
    // one (aboutToBeDestroyed below).
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { ReleaseDevice(); },
            Qt::DirectConnection);
    gfx::GlDeviceOptions options;
    // The device works in physical pixels: a widget 400 wide at ratio 1.5 gives 600; a size is
    // never below 1.
    const qreal dpr = devicePixelRatio();
    options.width = std::max(1, static_cast<int>(width() * dpr));
    options.height = std::max(1, static_cast<int>(height() * dpr));
    options.useHostFramebuffer = true;
    options.hostFramebuffer = defaultFramebufferObject();
    options.makeCurrent = [this] {
        makeCurrent();
        return true;
    };
    Error error;
    m_device = gfx::CreateGlDevice(options, &error);
    // On failure m_error keeps the device's reason, or a fallback text when it gives none;
    // m_device stays null, so every later GL callback returns at once.
    if (!m_device) {
        m_error = error.reason.empty() ? "no OpenGL 3.3 core context" : error.reason;
        return;
    }
    m_error.clear();
    if (m_hooks.deviceReady) m_hooks.deviceReady(*m_device);
}

void Viewport::resizeGL(int w, int h) {
    if (!m_device) return;
    const qreal dpr = devicePixelRatio();
    const gfx::UINT pw = std::max(1, static_cast<int>(w * dpr));
    const gfx::UINT ph = std::max(1, static_cast<int>(h * dpr));
    // The framebuffer object is passed again on every resize; Reset and deviceReset follow only
    // when the pixel size really differs from the back buffer's.
    gfx::SetHostFramebuffer(*m_device, defaultFramebufferObject(), pw, ph);
    if (pw != m_device->BackBufferWidth() || ph != m_device->BackBufferHeight()) {
        m_device->Reset(pw, ph);
        if (m_hooks.deviceReset) m_hooks.deviceReset(*m_device);
    }
}

void Viewport::paintGL() {
    if (!m_device) return;
    // Qt draws the widget stack with GL between our frames.
    m_device->InvalidateStateCache();
    const qreal dpr = devicePixelRatio();
    // Repeated each frame with the current framebuffer object and size, so drawing never goes to
    // one from an earlier paint.
    gfx::SetHostFramebuffer(*m_device, defaultFramebufferObject(),
                            std::max(1, static_cast<int>(width() * dpr)),
                            std::max(1, static_cast<int>(height() * dpr)));
    if (m_hooks.drawFrame) {
        m_hooks.drawFrame(*m_device);
    } else {
        // Without a drawFrame hook the frame is cleared to opaque black with depth 1.
        m_device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
    }
    m_device->Present();
    ++m_frames;
    if (!m_manual) update();  // the next frame as soon as this one is on the screen
}

void Viewport::StepFrame() {
    // Drawn now, into the widget's framebuffer; Qt shows it with the next composition.
    if (!isValid()) return;
    makeCurrent();
    paintGL();
    update();
}

void Viewport::keyPressEvent(QKeyEvent* e) {
    if (!m_input || !m_input->KeyPress(*e)) QOpenGLWidget::keyPressEvent(e);
}
void Viewport::keyReleaseEvent(QKeyEvent* e) {
    if (!m_input || !m_input->KeyRelease(*e)) QOpenGLWidget::keyReleaseEvent(e);
}
void Viewport::mousePressEvent(QMouseEvent* e) {
    if (!m_input || !m_input->MousePress(*e)) QOpenGLWidget::mousePressEvent(e);
}
void Viewport::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_input || !m_input->MouseRelease(*e)) QOpenGLWidget::mouseReleaseEvent(e);
}
void Viewport::mouseMoveEvent(QMouseEvent* e) {
    if (!m_input || !m_input->MouseMove(*e)) QOpenGLWidget::mouseMoveEvent(e);
}
void Viewport::focusOutEvent(QFocusEvent* e) {
    if (m_input) m_input->FocusLost();
    QOpenGLWidget::focusOutEvent(e);
}

}  // namespace scenara
