/*
 * Builds the 3D text page and keeps a pending font in m_font. Fill copies the text's settings into
 * the fields and into m_font. ChooseFont changes only m_font and the face field. Apply reads every
 * field together with m_font into a single document edit. OnModelEvent filters out property
 * notifications so that typed values survive other changes.
 */
#include "pages/text3d_page.h"

#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "document/document.h"
#include "document/kind_edits.h"
#include "objects/kinds/text3d.h"
#include "pages/page_fields.h"

namespace scenara {
namespace {

// At most this many characters of text (the stored field holds one more for its end).
constexpr int kMaxTextChars = 254;

// Fields show two decimals, so 1.5 shows as "1.50".
QString TwoPlaces(float v) {
    return QString::asprintf("%.2f", v);
}

}  // namespace

bool ChooseFontWithDialog(TextFontChoice& font, QWidget* parent) {
    QFont initial(QString::fromStdString(font.face));
    // The stored height may be negative or zero, so its absolute value is used with a floor of 1:
    // -16 gives 16 points and 0 gives 1.
    initial.setPointSize(std::max(1, std::abs(font.height)));
    // The weight is clamped to 100..900 before it becomes a QFont weight.
    initial.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 100, 900)));
    initial.setItalic(font.italic != 0);
    bool ok = false;
    const QFont chosen =
        QFontDialog::getFont(&ok, initial, parent, "Font",
                             QFontDialog::ScalableFonts | QFontDialog::DontUseNativeDialog);
    // Cancelling leaves `font` untouched.
    if (!ok) return false;
    font.face = chosen.family().toStdString();
    // A chosen font without a point size keeps the previous height.
    font.height = chosen.pointSize() > 0 ? chosen.pointSize() : font.height;
    font.weight = chosen.weight();
    font.italic = chosen.italic() ? 1 : 0;
    return true;
}

Text3DPage::Text3DPage(Document& doc, QWidget* parent) : KindPage(doc, kKindText3D, parent) {
    setObjectName("161");
    // The dialog is the default, and assigning chooseFont replaces it.
    chooseFont = ChooseFontWithDialog;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* title = new QLabel("3D Text Settings", this);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    auto* grid = new QGridLayout;
    auto field = [this](int id) {
        auto* f = new QLineEdit(this);
        f->setObjectName(QString::number(id));
        return f;
    };
    m_text = field(1054);
    m_text->setMaxLength(kMaxTextChars);
    m_extrude = field(1049);
    m_deviation = field(1050);
    m_faceName = field(1120);
    // The face name changes only through ">>", never by typing.
    m_faceName->setReadOnly(true);
    auto* choose = new QPushButton(">>", this);
    choose->setObjectName("1119");
    choose->setFixedWidth(32);
    auto* apply = new QPushButton("Apply", this);
    apply->setObjectName("1106");
    grid->addWidget(new QLabel("3D Text", this), 0, 0);
    grid->addWidget(m_text, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Extrude", this), 1, 0);
    grid->addWidget(m_extrude, 1, 1);
    grid->addWidget(new QLabel("Deviation (0-1)", this), 2, 0);
    grid->addWidget(m_deviation, 2, 1);
    grid->addWidget(new QLabel("Font Name", this), 3, 0);
    grid->addWidget(m_faceName, 3, 1);
    grid->addWidget(choose, 3, 2);
    grid->addWidget(apply, 4, 1);
    outer->addLayout(grid);
    outer->addStretch(1);
    connect(choose, &QPushButton::clicked, this, [this] { ChooseFont(); });
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
}

void Text3DPage::Fill() {
    auto* text = static_cast<CText3D*>(Kind());
    // With no 3D text selected, the fields keep whatever they hold.
    if (!text) return;
    m_extrude->setText(TwoPlaces(text->Extrusion()));
    m_deviation->setText(TwoPlaces(text->Deviation()));
    m_text->setText(QString::fromStdString(text->Text()));
    m_faceName->setText(QString::fromStdString(text->Face()));
    // Refilling drops any font chosen but not yet applied.
    m_font = {text->Face(), text->Height(), text->Weight(), text->Italic()};
}

void Text3DPage::ChooseFont() {
    // An empty chooseFont does nothing, and the face field changes only when a choice is
    // confirmed.
    if (chooseFont && chooseFont(m_font, this))
        m_faceName->setText(QString::fromStdString(m_font.face));
}

void Text3DPage::Apply() {
    if (!Kind()) return;
    const float extrusion = ReadValue(m_extrude);
    const float deviation = ReadValue(m_deviation);
    const std::string text = m_text->text().toStdString();
    // All values are read before the edit so that text, extrusion, deviation and font go in
    // together as one step.
    const TextFontChoice font = m_font;
    EditKind(
        m_doc, Object(), kPropText3D,
        [&](CObjKind& k) {
            auto& t = static_cast<CText3D&>(k);
            t.SetExtrusion(extrusion);
            t.SetDeviation(deviation);
            t.SetText(text);
            t.SetFont(font.face, font.height, font.weight, font.italic);
        },
        EditMerge::kNewStep, "3D Text");
}

void Text3DPage::OnModelEvent(const ModelEvent& event) {
    // The fields hold what is typed until "Apply": only a change of the text's own settings
    // (undo, redo) or of the object's existence fills them again.
    if (event.type == ModelEventType::kPropertyChanged && event.property != kPropText3D &&
        event.property != kPropSeveral)
        return;
    // Notifications that pass the filter go to KindPage as usual.
    KindPage::OnModelEvent(event);
}

}  // namespace scenara
