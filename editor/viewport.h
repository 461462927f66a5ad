// The viewport (dialog 131): a QOpenGLWidget whose GL context carries the program's gfx device.
// It draws a frame whenever the previous one was presented (or, for tests, one per StepFrame),
// and hands its keyboard and mouse input to the input handler.
#pragma once

#include <QOpenGLWidget>
#include <functional>
#include <memory>
#include <string>

namespace scenara {

namespace gfx {
class Device;
}

class ViewportInput;

class Viewport : public QOpenGLWidget {
public:
    struct Hooks {
        // The device exists (after a context was made); the scenes may make their objects.
        std::function<void(gfx::Device&)> deviceReady;
        // The device goes next (the context is current); the scenes drop their objects.
        std::function<void()> deviceClosing;
        // Draws one frame: BeginScene ... EndScene (the viewport presents).
        std::function<void(gfx::Device&)> drawFrame;
        // The back buffer changed size (the device was reset).
        std::function<void(gfx::Device&)> deviceReset;
    };

    Viewport(Hooks hooks, bool manualFrames, QWidget* parent);
    ~Viewport() override;

    // Set before the widget is first shown.
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    gfx::Device* Device() const { return m_device.get(); }
    // Why no device could be made; empty while there is one or none was tried.
    const std::string& DeviceError() const { return m_error; }
    // Draws the next frame now (tests; manual frames).
    void StepFrame();
    long FramesDrawn() const { return m_frames; }
    void SetInput(ViewportInput* input) { m_input = input; }
    // Drops the device while the context is still there.
    void ReleaseDevice();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    Hooks m_hooks;
    bool m_manual;
    std::unique_ptr<gfx::Device> m_device;
    std::string m_error;
    long m_frames = 0;
    ViewportInput* m_input = nullptr;
};

}  // namespace scenara
