// The yardstick of the saver start-up benchmark: the least a program can do to show a frame
// with OpenGL through Qt (a full-screen window, a core 3.3 context, one clear, one swap). It
// writes the monotonic clock's seconds at that first frame to the file named by its argument.
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

class FirstFrameWindow : public QWindow {
public:
    explicit FirstFrameWindow(const char* out) : out_(out) {
        setSurfaceType(QSurface::OpenGLSurface);
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        setFormat(format);
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        if (!isExposed() || done_) return;
        done_ = true;
        context_ = std::make_unique<QOpenGLContext>();
        context_->setFormat(requestedFormat());
        if (!context_->create() || !context_->makeCurrent(this)) {
            std::fprintf(stderr, "minimal_gl_window: no OpenGL context\n");
            QCoreApplication::exit(1);
            return;
        }
        QOpenGLFunctions* gl = context_->functions();
        gl->glClearColor(0.0f, 0.0f, 0.2f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        context_->swapBuffers(this);
        gl->glFinish();
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (FILE* f = std::fopen(out_, "w")) {
            std::fprintf(f, "%.6f\n", double(now.tv_sec) + double(now.tv_nsec) * 1e-9);
            std::fclose(f);
        }
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    }

private:
    const char* out_;
    bool done_ = false;
    std::unique_ptr<QOpenGLContext> context_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: minimal_gl_window TIMESTAMP_FILE\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    FirstFrameWindow window(argv[1]);
    window.resize(800, 600);
    window.showFullScreen();
    return QGuiApplication::exec();
}
