// "View Texture" (template 141): a popup of the main window that shows one texture at its own
// size. Textures smaller than 32 pixels on a side and block-compressed ones are not shown: the
// window hides. Releasing the left button in the window hides it.
#pragma once

#include <QImage>
#include <QWidget>

namespace scenara {

namespace gfx {
class Texture;
}

// The texture's top level as a picture (alpha dropped); a null image when it is not shown
// (smaller than 32 in either direction, a DXT format, or not readable).
QImage TexturePicture(gfx::Texture& texture);

class TextureView : public QWidget {
public:
    // Lives in `window` (the main frame's popup), which it resizes, shows and hides.
    explicit TextureView(QWidget* window);
    // True when shown; false (the window hidden at 64 x 64) when it cannot be.
    bool ShowTexture(gfx::Texture* texture);
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QWidget* m_window;
    QImage m_picture;
};

}  // namespace scenara
