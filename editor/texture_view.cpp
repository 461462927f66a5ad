/*
 * Converts the top level of a texture into an opaque QImage and shows it in a popup window at the
 * texture's own size. TexturePicture reads the level-0 description and rejects small or
 * block-compressed textures. It then locks the level, converts every texel row by row through
 * BytesPerTexel and Rgb, and unlocks. TextureView puts itself into the window's layout.
 * ShowTexture stores the picture and sizes and shows the window, or hides it when no picture
 * results. paintEvent draws the stored picture, and a left-button release hides the window.
 */
#include "editor/texture_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cstring>

#include "gfx/device.h"

namespace scenara {

namespace {
constexpr int kSmallest = 32;
constexpr int kHiddenSize = 64;

// A texel as 0xRRGGBB.
std::uint32_t Rgb(const std::uint8_t* p, gfx::DWORD format) {
    // Builds a little-endian 16-bit texel from its first two bytes, whatever the host order.
    auto u16 = [p] { return static_cast<std::uint32_t>(p[0] | p[1] << 8); };
    // Widens an n-bit channel to 0..255 by integer arithmetic: a 5-bit 31 gives 31*255/31 = 255,
    // and 16 gives 4080/31 = 131.
    auto scale = [](std::uint32_t v, int bits) { return v * 255 / ((1u << bits) - 1); };
    switch (format) {
        case gfx::D3DFMT_R5G6B5: {
            const std::uint32_t v = u16();
            // Red is the top 5 bits, green the middle 6 and blue the low 5, so 0xF800 gives
            // 0xFF0000.
            return scale(v >> 11 & 31, 5) << 16 | scale(v >> 5 & 63, 6) << 8 | scale(v & 31, 5);
        }
        case gfx::D3DFMT_X1R5G5B5:
        case gfx::D3DFMT_A1R5G5B5: {
            const std::uint32_t v = u16();
            // The masks drop the top bit, so the alpha and unused variants convert alike.
            return scale(v >> 10 & 31, 5) << 16 | scale(v >> 5 & 31, 5) << 8 | scale(v & 31, 5);
        }
        case gfx::D3DFMT_A4R4G4B4:
        case gfx::D3DFMT_X4R4G4B4: {
            const std::uint32_t v = u16();
            // The top nibble (alpha or unused) is masked away, leaving 4 bits per colour.
            return scale(v >> 8 & 15, 4) << 16 | scale(v >> 4 & 15, 4) << 8 | scale(v & 15, 4);
        }
        default: {
            // Read as a 32-bit ARGB value.
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            // The top byte, which is alpha in ARGB, is dropped.
            return v & 0xFFFFFF;
        }
    }
}

// Must agree with Rgb: exactly the five 16-bit formats it unpacks take 2 bytes, and everything
// else is stepped through as 4.
int BytesPerTexel(gfx::DWORD format) {
    switch (format) {
        case gfx::D3DFMT_R5G6B5:
        case gfx::D3DFMT_X1R5G5B5:
        case gfx::D3DFMT_A1R5G5B5:
        case gfx::D3DFMT_A4R4G4B4:
        case gfx::D3DFMT_X4R4G4B4:
            return 2;
        default:
            return 4;
    }
}

}  // namespace

QImage TexturePicture(gfx::Texture& texture) {
    gfx::D3DSURFACE_DESC desc{};
    if (texture.GetLevelDesc(0, &desc) != gfx::D3D_OK) return {};
    // A null image here is what ShowTexture treats as nothing to show.
    if (desc.Width < kSmallest || desc.Height < kSmallest) return {};
    // Every four-character code from "DXT1" to "DXT5" is block-compressed.
    if (desc.Format >= gfx::D3DFMT_DXT1 && desc.Format <= gfx::D3DFMT_DXT5) return {};
    gfx::D3DLOCKED_RECT locked{};
    // On failure nothing is locked, so returning without UnlockRect is consistent.
    if (texture.LockRect(0, &locked, 0) != gfx::D3D_OK) return {};
    QImage picture(static_cast<int>(desc.Width), static_cast<int>(desc.Height),
                   QImage::Format_RGB32);
    const int bytes = BytesPerTexel(desc.Format);
    const auto* base = static_cast<const std::uint8_t*>(locked.pBits);
    for (gfx::UINT y = 0; y < desc.Height; ++y) {
        // Rows are addressed through Pitch because a locked row may be wider than Width times the
        // texel size.
        const std::uint8_t* row = base + static_cast<std::size_t>(y) * locked.Pitch;
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(static_cast<int>(y)));
        // Alpha is forced to 0xFF so the RGB32 picture is opaque.
        for (gfx::UINT x = 0; x < desc.Width; ++x)
            out[x] = 0xFF000000u | Rgb(row + x * bytes, desc.Format);
    }
    // The picture holds converted copies, so it stays valid after the unlock.
    texture.UnlockRect(0);
    return picture;
}

TextureView::TextureView(QWidget* window) : QWidget(window), m_window(window) {
    setObjectName("texture view");
    // The layout is installed on the window with no margins, so this view fills it.
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
}

bool TextureView::ShowTexture(gfx::Texture* texture) {
    // A null texture yields the same null image as one that cannot be shown.
    m_picture = texture ? TexturePicture(*texture) : QImage();
    if (m_picture.isNull()) {
        m_window->resize(kHiddenSize, kHiddenSize);
        m_window->hide();
        return false;
    }
    // Fixing the size stops the window's layout from stretching the view away from one pixel per
    // texel.
    setFixedSize(m_picture.size());
    m_window->resize(m_picture.size());
    m_window->show();
    update();
    return true;
}

void TextureView::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
}

void TextureView::mouseReleaseEvent(QMouseEvent* e) {
    // The release is still passed to QWidget after the hide.
    if (e->button() == Qt::LeftButton) m_window->hide();
    QWidget::mouseReleaseEvent(e);
}

}  // namespace scenara
