#include "app/player/player.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/player/qt_system.h"
#include "app/saver_display.h"
#include "common/message.h"

namespace scenara {
namespace {

constexpr int kMinimumWindowSize = 100;

class QtPlayerHost : public PlayerHost {
public:
    using PlayerHost::PlayerHost;
    void PostQuit() override {
        m_quitPosted = true;
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    }
    // What the system found (the desktop's renderer, named when the software device takes
    // over); filled when the host makes its system.
    const QtSystemInfo* m_systemInfo = nullptr;
    // Why the system could not be made, once it was tried.
    const std::string* m_systemError = nullptr;

    // A windowed run has no message box to show: taking the software device is one line, and
    // why (no hardware device, or the hardware one failed) goes to the debug trace.
    void ShowErrorBox(const std::string& text, ErrorKind kind) override {
        // No OpenGL to draw with: the system's reason comes first, as the general text below
        // does not say what is missing on this machine.
        if (kind == ErrorKind::kMustExit && m_systemError && !m_systemError->empty())
            m_messages->Show("cannot draw: " + *m_systemError);
        if (kind != ErrorKind::kSwitchedToReference) return PlayerHost::ShowErrorBox(text, kind);
        DebugLog("player: %s", text.c_str());
        if (m_softwareNamed) return;
        m_softwareNamed = true;
        m_messages->Show("drawing with the software rasterizer (" + ShortRendererName() + ")");
    }

private:
    std::string ShortRendererName() const {
        const std::string renderer = m_systemInfo ? m_systemInfo->renderer : std::string();
        std::string name = renderer.substr(0, renderer.find_first_of(" ("));
        return name.empty() ? std::string("unknown") : name;
    }
    bool m_softwareNamed = false;
};

class PlayerWindow : public QWindow {
public:
    PlayerWindow(QtPlayerHost* host, const PlayerOptions* options)
        : host_(host), options_(options) {
        setSurfaceType(QSurface::OpenGLSurface);
        setTitle(QString::fromStdString(host->m_windowTitle));
        setMinimumSize(QSize(kMinimumWindowSize, kMinimumWindowSize));
        pace_.setSingleShot(true);
        pace_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pace_, &QTimer::timeout, this, [this] { Frame(); });
    }

    void StartFrames() {
        running_ = true;
        period_ = FramePeriodNs();
        clock_.start();
        nextDue_ = 0;
        requestUpdate();
    }
    void StopFrames() { running_ = false; }
    long presented() const { return presented_; }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::UpdateRequest:
                Frame();
                return true;
            case QEvent::Close:
                running_ = false;
                host_->HandleMessage(HostMessage::kClose);
                break;
            case QEvent::WindowStateChange:
                host_->HandleMessage((windowStates() & Qt::WindowMinimized)
                                         ? HostMessage::kSizeMinimized
                                         : HostMessage::kSizeRestored);
                break;
            default:
                break;
        }
        return QWindow::event(e);
    }
    void exposeEvent(QExposeEvent*) override {
        if (isExposed() && running_) requestUpdate();
    }
    void resizeEvent(QResizeEvent*) override {
        const qreal dpr = devicePixelRatio();
        host_->ResizeBackBuffer(int(width() * dpr), int(height() * dpr));
    }
    void keyPressEvent(QKeyEvent* e) override {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (!options_->saverMode && enter &&
            (e->modifiers() & (Qt::AltModifier | Qt::ControlModifier)))
            host_->ToggleFullScreen();
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        if (e->isAutoRepeat()) return;
        if (options_->saverMode) {
            close();  // a released key ends a screen saver
        } else if (e->key() == Qt::Key_Escape && !host_->m_windowed) {
            host_->ToggleFullScreen();
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPointF p = e->position() * devicePixelRatio();
        host_->HandleMessage(HostMessage::kSetCursor);
        host_->HandleMessage(HostMessage::kMouseMove, int(p.x()), int(p.y()));
    }

private:
    void Frame() {
        if (!running_ || !host_->m_device) return;
        if (isExposed()) {
            const long before = host_->m_framesDrawn;
            host_->Idle();
            if (host_->m_framesDrawn != before) {
                ++presented_;
                if (options_->afterPresent) options_->afterPresent(*host_, *this);
                if (options_->maxFrames > 0 && host_->m_framesDrawn >= options_->maxFrames) {
                    running_ = false;
                    close();
                    return;
                }
            }
        }
        if (running_) ScheduleNext();
    }

    // Nanoseconds between frames; 0 for no cap. With vsync the swap itself waits for the
    // display, and the timer below then finds its deadline passed and does not wait.
    qint64 FramePeriodNs() const {
        int fps = options_->fps;
        if (fps < 0) {
            const qreal refresh = screen() ? screen()->refreshRate() : 0;
            fps = refresh >= 1 ? int(refresh + 0.5) : kFallbackFrameRate;
        }
        return fps > 0 ? 1000000000LL / fps : 0;
    }
    // Draws the next frame at the next deadline of the cap (from the timer: the window
    // system's update request would add its own delay). Deadlines follow one another by
    // the period, so the rate holds on average though the timer counts whole milliseconds; a
    // late frame moves the deadline to now rather than drawing a burst to catch up.
    void ScheduleNext() {
        if (period_ <= 0) {
            requestUpdate();
            return;
        }
        const qint64 now = clock_.nsecsElapsed();
        nextDue_ = std::max(nextDue_ + period_, now);
        pace_.start(int((nextDue_ - now) / 1000000));
    }

    QtPlayerHost* host_;
    const PlayerOptions* options_;
    bool running_ = false;
    long presented_ = 0;
    // The frame cap: the period, the clock deadlines are counted on, the next deadline, and
    // the timer that waits for it.
    qint64 period_ = 0;
    QElapsedTimer clock_;
    qint64 nextDue_ = 0;
    QTimer pace_;
};

int g_argc = 1;
char g_arg0[] = "scenara";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

int RunPlayer(const PlayerOptions& options, MessageSink* messages) {
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QGuiApplication>(g_argc, g_argv);

    std::string why;
    QtSystemInfo info;
    info.beforeRestart = options.beforeRestart;
    QtPlayerHost host([&why, &info]() { return CreateQtSystem(&why, &info); });
    if (messages) host.m_messages = messages;
    host.m_systemInfo = &info;
    host.m_systemError = &why;
    host.m_sceneColour = options.sceneColour;
    if (options.settings) ApplySaverSettings(*options.settings, host);
    host.m_saverMode = options.saverMode;
    if (options.saverMode) host.m_fullScreenWanted = options.fullScreen;

    PlayerWindow window(&host, &options);
    window.resize(options.windowWidth, options.windowHeight);
    if (options.foreignWindow) {
        if (QWindow* parent = QWindow::fromWinId(static_cast<WId>(options.foreignWindow))) {
            window.setParent(parent);
            // A foreign window's size may not be known yet: its screen's then.
            QRect area(0, 0, parent->width(), parent->height());
            if (area.isEmpty() && parent->screen()) area.setSize(parent->screen()->size());
            window.setGeometry(area);
        }
    }
    auto hostWindow = MakeQtHostWindow(&window);
    host.m_deviceWindow = hostWindow.get();

    const HRESULT hr = host.CreateHost();
    if (Failed(hr)) {
        if (!why.empty()) DebugLog("player: %s", why.c_str());
        host.StopDevice();
        return 1;
    }
    if (options.fullScreen && host.m_windowed && !options.saverMode) host.ToggleFullScreen();
    if (options.onDeviceReady && !options.onDeviceReady(host)) {
        if (options.onDeviceClosing) options.onDeviceClosing(host);
        host.StopDevice();
        return 1;
    }
    if (options.foreignWindow) window.show();

    if (options.seconds > 0)
        QTimer::singleShot(static_cast<int>(options.seconds * 1000), &window,
                           [&window] { window.close(); });
    window.StartFrames();
    const float start = FrameTimer(TimerCommand::kAbsoluteTime);
    QGuiApplication::exec();
    window.StopFrames();
    DebugLog("player: %ld frames in %.1f s", window.presented(),
             FrameTimer(TimerCommand::kAbsoluteTime) - start);
    if (options.onDeviceClosing) options.onDeviceClosing(host);
    host.StopDevice();
    return 0;
}

}  // namespace scenara
