/*
 * Builds the palette's controls around a CColorField and keeps them in step with it. The field is
 * the one source of the colour: typed RGB or HLS values are handed to the field, and the field's
 * onChange runs OnFieldChanged. OnFieldChanged rewrites the edits, packs the colour with the alpha
 * edit's value and pushes it to the bound target or store. The alpha edit and slider mirror each
 * other, and an alpha change re-runs OnFieldChanged so the owner gets the new alpha. Bind clears
 * m_guard while it loads a colour, and EndStep forwards the ends of drags, typed runs and slider
 * moves to onStepEnd.
 */
#include "pages/color_palette.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "pages/color_field.h"

namespace scenara {
namespace {

constexpr int kAlphaMax = 255;

// The leading number of a field's text; 0 when it does not start with one.
double LeadingNumber(const QLineEdit* field) {
    // The text is turned into Latin-1 bytes for strtod, which stops at the first character that
    // cannot continue a number, so "12abc" reads as 12.
    const QByteArray text = field->text().toLatin1();
    char* end = nullptr;
    const double v = std::strtod(text.constData(), &end);
    // When strtod consumed nothing, for example for "abc" or an empty field, end still points at
    // the start and the result is 0.
    return end == text.constData() ? 0.0 : v;
}

// Reads a whole number in lo..hi; a value outside is corrected in the field.
int ReadClamped(QLineEdit* field, int lo, int hi) {
    const double v = LeadingNumber(field);
    // Clamping in double before the cast keeps a huge typed value from overflowing int. The cast
    // truncates, so "300" with 0..255 gives 255 and "3.7" gives 3.
    const int n = static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
    // Only out-of-range text is rewritten; "3.7" stays as typed even though it reads as 3.
    if (v < lo || v > hi) {
        // The blocker stops setText from emitting textChanged; for the alpha edit that would call
        // OnAlphaChanged again from inside itself.
        QSignalBlocker block(field);
        field->setText(QString::number(n));
    }
    return n;
}

double ReadClamped01(QLineEdit* field) {
    const double v = LeadingNumber(field);
    const double c = std::clamp(v, 0.0, 1.0);
    // Any value outside 0..1 is rewritten with three decimals, so "1.5" becomes "1.000" and is
    // read as 1.
    if (v != c) {
        QSignalBlocker block(field);
        field->setText(QString::asprintf("%.3f", c));
    }
    return c;
}

// Writes a field's text unless the user is typing into it.
void Show(QLineEdit* field, const QString& text) {
    // A focused field keeps the user's partial text, for example "0." is not replaced by "0.500"
    // mid-typing. Equal text is skipped to avoid a needless setText.
    if (field->hasFocus() || field->text() == text) return;
    QSignalBlocker block(field);
    field->setText(text);
}

}  // namespace

CColorPalette::CColorPalette(QWidget* parent) : QWidget(parent) {
    setObjectName("palette");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* area = new QFrame(this);
    area->setObjectName("1063");
    area->setFrameShape(QFrame::NoFrame);
    area->setMinimumSize(160, 140);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    // The field sits in frame "1063", which takes the layout's spare height through stretch 1.
    m_field = new CColorField(area);
    areaLayout->addWidget(m_field);
    outer->addWidget(area, 1);

    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    // Every edit ends an undo step when its editing finishes (Return or loss of focus).
    auto edit = [&](int id, const char* label, int row, int col) {
        auto* l = new QLabel(label, this);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setFixedWidth(48);
        grid->addWidget(l, row, col * 2);
        grid->addWidget(e, row, col * 2 + 1);
        connect(e, &QLineEdit::editingFinished, this, [this] { EndStep(); });
        return e;
    };
    m_r = edit(1060, "R", 0, 0);
    m_g = edit(1061, "G", 0, 1);
    m_b = edit(1062, "B", 0, 2);
    m_h = edit(1026, "H", 1, 0);
    m_s = edit(1027, "S", 1, 1);
    m_l = edit(1028, "L", 1, 2);
    m_a = edit(1025, "A", 2, 0);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("1125");
    m_slider->setRange(0, kAlphaMax);
    grid->addWidget(m_slider, 2, 2, 1, 4);
    // This is set before textChanged is connected below, so it triggers no OnAlphaChanged.
    m_a->setText("0");

    m_field->onChange = [this] { OnFieldChanged(); };
    m_field->onDragStart = [this] { EndStep(); };
    m_field->onDragEnd = [this] { EndStep(); };
    // textEdited fires only for user typing, not for setText, so the field's own updates of these
    // edits through Show do not loop back into the field.
    for (QLineEdit* e : {m_r, m_g, m_b})
        connect(e, &QLineEdit::textEdited, this, [this] { OnRgbTyped(); });
    for (QLineEdit* e : {m_h, m_s, m_l})
        connect(e, &QLineEdit::textEdited, this, [this] { OnHlsTyped(); });
    // textChanged also catches the slider's setText below. OnAlphaChanged sets the slider with its
    // signals blocked, which ends that loop.
    connect(m_a, &QLineEdit::textChanged, this, [this] { OnAlphaChanged(); });
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int v) { m_a->setText(QString::asprintf("%d", v)); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { EndStep(); });

    // A parent without a layout gets one, so the palette fills the palette window.
    if (parent && parent->layout() == nullptr) {
        auto* host = new QVBoxLayout(parent);
        host->setContentsMargins(0, 0, 0, 0);
        host->addWidget(this);
    }
}

QLineEdit* CColorPalette::Edit(int id) const {
    for (QLineEdit* e : {m_r, m_g, m_b, m_a, m_h, m_s, m_l})
        if (e->objectName().toInt() == id) return e;
    return nullptr;
}

void CColorPalette::Bind(D3DCOLOR colour) {
    // Binding shows the colour without pushing it back: the owner already has it.
    EndStep();
    // With the guard clear, SetColor still updates the edits through OnFieldChanged, but nothing
    // is pushed to the owner.
    m_guard = false;
    m_slider->setRange(0, kAlphaMax);
    m_field->SetColor(D3DToGdi(colour));
    // The alpha is the colour's top byte. This setText runs OnAlphaChanged, which also pushes
    // nothing while the guard is clear.
    m_a->setText(QString::asprintf("%d", static_cast<int>(colour >> 24)));
    // No push ran, so the packed colour is stored here directly.
    m_colour = colour;
    m_guard = true;
    window()->show();
    window()->raise();
}

void CColorPalette::OpenForTarget(int channel, ColorTarget target, D3DCOLOR colour) {
    m_channel = channel;
    // Clearing the store means that with a channel above 0 only the target is called. m_swatch
    // keeps whatever SetOwnerSwatch named.
    m_target = std::move(target);
    m_store = nullptr;
    Bind(colour);
}

void CColorPalette::OpenForVariable(D3DCOLOR colour, ColorStore store, QWidget* swatch) {
    // Channel 0 routes OnFieldChanged to the store instead of a target.
    m_channel = 0;
    m_target = nullptr;
    m_store = std::move(store);
    m_swatch = swatch;
    Bind(colour);
}

void CColorPalette::Unbind() {
    m_target = nullptr;
    m_store = nullptr;
    m_swatch = nullptr;
    m_channel = 0;
}

int CColorPalette::AlphaValue() {
    return ReadClamped(m_a, 0, kAlphaMax);
}

void CColorPalette::OnFieldChanged() {
    const std::uint32_t gdi = m_field->Color();
    const Hls& hls = m_field->Current();
    Show(m_r, QString::number(gdi & 0xFF));
    Show(m_g, QString::number((gdi >> 8) & 0xFF));
    Show(m_b, QString::number((gdi >> 16) & 0xFF));
    Show(m_h, QString::asprintf("%.3f", hls.h));
    Show(m_s, QString::asprintf("%.3f", hls.s));
    Show(m_l, QString::asprintf("%.3f", hls.l));
    // The edits always follow the field; only the push to the owner depends on the guard.
    if (!m_guard) return;
    m_colour = GdiToD3D(gdi, static_cast<std::uint32_t>(AlphaValue()));
    // A positive channel calls the target with that channel, and channel 0 calls the store. When
    // neither callback is set, only the swatch is repainted.
    if (m_channel > 0) {
        if (m_target) m_target(m_channel, m_colour);
    } else if (m_store) {
        m_store(m_colour);
    }
    if (m_swatch) m_swatch->update();
}

void CColorPalette::OnRgbTyped() {
    const int r = ReadClamped(m_r, 0, 255);
    const int g = ReadClamped(m_g, 0, 255);
    const int b = ReadClamped(m_b, 0, 255);
    // The channels are packed as GDI: R=255, G=128, B=0 gives 0x0080FF.
    m_field->SetColor(static_cast<std::uint32_t>(r | g << 8 | b << 16));
}

void CColorPalette::OnHlsTyped() {
    // The arguments follow Hls's field order h, l, s, not the on-screen order H, S, L.
    m_field->SetHls({ReadClamped01(m_h), ReadClamped01(m_l), ReadClamped01(m_s)});
}

void CColorPalette::OnAlphaChanged() {
    const int alpha = AlphaValue();
    {
        // The slider's valueChanged would set the alpha text again and re-enter this method.
        QSignalBlocker block(m_slider);
        m_slider->setValue(alpha);
    }
    // The field tells its colour again, so that the new alpha reaches the owner.
    OnFieldChanged();
}

void CColorPalette::EndStep() {
    // onStepEnd may be unset, in which case step ends are dropped.
    if (onStepEnd) onStepEnd();
}

}  // namespace scenara
