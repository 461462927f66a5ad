// The yardstick of the saver start-up benchmark: the least a program can do to show a frame
// with OpenGL through Qt (a full-screen window, a core 3.3 context, one clear, one swap). It
// writes the monotonic clock's seconds at that first frame to the file named by its argument.
// With --triangle it also draws one textured triangle before the swap (one program, one
// texture, one draw): the least any program that draws geometry pays on top of the clear.
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

// A window that draws exactly one frame on its first exposure, stamps the monotonic time into the
// file named by out_, then ends the event loop.
class FirstFrameWindow : public QWindow {
public:
    // The format has to be set before the window is shown, so the native surface is made to match
    // the context requested later from requestedFormat().
    FirstFrameWindow(const char* out, bool triangle) : out_(out), triangle_(triangle) {
        setSurfaceType(QSurface::OpenGLSurface);
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        setFormat(format);
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        // done_ makes later expose events (resizes, the full-screen switch) do nothing, so only
        // one frame is drawn and one stamp written.
        if (!isExposed() || done_) return;
        done_ = true;
        context_ = std::make_unique<QOpenGLContext>();
        context_->setFormat(requestedFormat());
        // Exiting with 1 gives the process a nonzero status, so a caller that checks it can tell a
        // missing context from a slow one.
        if (!context_->create() || !context_->makeCurrent(this)) {
            std::fprintf(stderr, "minimal_gl_window: no OpenGL context\n");
            QCoreApplication::exit(1);
            return;
        }
        QOpenGLExtraFunctions* gl = context_->extraFunctions();
        gl->glClearColor(0.0f, 0.0f, 0.2f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (triangle_ && !DrawTriangle(gl)) {
            std::fprintf(stderr, "minimal_gl_window: the triangle could not be drawn\n");
            QCoreApplication::exit(1);
            return;
        }
        context_->swapBuffers(this);
        // glFinish blocks until every earlier GL command has completed, so the stamp below is
        // taken after the swap's work, not merely after it was queued.
        gl->glFinish();
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // If the file cannot be opened no stamp is written, but the program still exits 0.
        if (FILE* f = std::fopen(out_, "w")) {
            std::fprintf(f, "%.6f\n", double(now.tv_sec) + double(now.tv_nsec) * 1e-9);
            std::fclose(f);
        }
        // The quit is queued rather than called here, so it runs once exposeEvent has returned to
        // the event loop.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    }

private:
    // The compile status is not read; a shader that fails to compile shows up as the link failure
    // DrawTriangle checks.
    static GLuint Shader(QOpenGLExtraFunctions* gl, GLenum kind, const char* text) {
        const GLuint shader = gl->glCreateShader(kind);
        gl->glShaderSource(shader, 1, &text, nullptr);
        gl->glCompileShader(shader);
        return shader;
    }

    static bool DrawTriangle(QOpenGLExtraFunctions* gl) {
        const GLuint program = gl->glCreateProgram();
        gl->glAttachShader(program, Shader(gl, GL_VERTEX_SHADER, R"(#version 330 core
layout(location = 0) in vec2 position;
out vec2 uv;
void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); })"));
        gl->glAttachShader(program, Shader(gl, GL_FRAGMENT_SHADER, R"(#version 330 core
in vec2 uv;
uniform sampler2D image;
out vec4 colour;
void main() { colour = texture(image, uv); })"));
        gl->glLinkProgram(program);
        GLint linked = GL_FALSE;
        gl->glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) return false;
        gl->glUseProgram(program);

        // A 2x2 RGBA8 image: four texels of four bytes each, 16 in all.
        const GLubyte texels[] = {255, 0, 0,   255, 0,   255, 0,   255,
                                  0,   0, 255, 255, 255, 255, 255, 255};
        GLuint texture = 0;
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // The default minification filter samples mipmaps; with only level 0 uploaded the texture
        // would be incomplete, so GL_LINEAR is needed.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

        // With uv = position * 0.5 + 0.5, the corner (-0.8, -0.8) samples the texture at (0.1,
        // 0.1) and (0.0, 0.8) at (0.5, 0.9).
        const GLfloat corners[] = {-0.8f, -0.8f, 0.8f, -0.8f, 0.0f, 0.8f};
        GLuint array = 0, buffer = 0;
        gl->glGenVertexArrays(1, &array);
        gl->glBindVertexArray(array);
        gl->glGenBuffers(1, &buffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        gl->glEnableVertexAttribArray(0);
        gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl->glDrawArrays(GL_TRIANGLES, 0, 3);
        // Any GL error raised since the context was made current counts as a failed draw.
        return gl->glGetError() == GL_NO_ERROR;
    }

    const char* out_;
    bool triangle_;
    bool done_ = false;
    std::unique_ptr<QOpenGLContext> context_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: minimal_gl_window TIMESTAMP_FILE [--triangle]\n");
        return 2;
    }
    // Only an exact second argument of --triangle turns the triangle on; any other one is ignored.
    const bool triangle = argc > 2 && std::strcmp(argv[2], "--triangle") == 0;
    QGuiApplication app(argc, argv);
    FirstFrameWindow window(argv[1], triangle);
    window.resize(800, 600);
    window.showFullScreen();
    // exec returns 0 after quit and 1 after either exit(1) in exposeEvent.
    return QGuiApplication::exec();
}
