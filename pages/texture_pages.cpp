/*
 * Two pages. TexturePage edits one texture file entry by its id: it shows the entry's name, path
 * and colour key, and reaches the rest of the editor through the showTexture, askTexture and
 * pickColour hooks and through document edits on texture items. CubeTexturePage edits one cube
 * texture slot's size and render interval and applies both as a single SetCubeTexture step. Both
 * pages register as document observers when built and unregister when destroyed, and both refill
 * on notifications that name their texture.
 */
#include "pages/texture_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/message.h"
#include "document/material_edits.h"
#include "gfx/device.h"
#include "pages/page_controls.h"
#include "pages/page_fields.h"
#include "scene/context.h"
#include "scene/texture_list.h"

namespace scenara {

namespace {
ItemRef TextureItem(int id) {
    // Textures belong to no scene, so the scene is -1 and the slot carries the texture id.
    return ItemRef{ItemKind::kTexture, -1, id, -1};
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TexturePage

TexturePage::TexturePage(Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setObjectName("146");
    auto* g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(new QLabel("Texture :", this), 0, 0);
    // Fill replaces this text with the entry's name.
    m_name = new QLabel("Camera", this);
    m_name->setObjectName("1065");
    g->addWidget(m_name, 0, 1, 1, 2);
    g->addWidget(new QLabel("Texture File Name", this), 1, 0, 1, 3);
    m_file = new QLineEdit(this);
    m_file->setObjectName("1023");
    m_file->setReadOnly(true);
    g->addWidget(m_file, 2, 0, 1, 3);
    auto* show = new QPushButton("Show", this);
    show->setObjectName("1025");
    auto* other = new QPushButton("Load Other", this);
    other->setObjectName("1109");
    g->addWidget(show, 3, 0);
    g->addWidget(other, 3, 1);
    m_key = new QCheckBox("Color Key", this);
    m_key->setObjectName("1107");
    m_swatch = new ColourSwatch(this);
    m_swatch->setObjectName("1110");
    auto* apply = new QPushButton("Apply", this);
    apply->setObjectName("1106");
    g->addWidget(m_key, 4, 0);
    g->addWidget(m_swatch, 4, 1);
    g->addWidget(apply, 4, 2);
    g->setRowStretch(5, 1);

    connect(show, &QPushButton::clicked, this, [this] {
        // "Show" passes false. Select, Apply and Load Other pass true.
        if (Valid() && showTexture) showTexture(m_id, false);
    });
    connect(other, &QPushButton::clicked, this, [this] { LoadOther(); });
    connect(apply, &QPushButton::clicked, this, [this] {
        if (!Valid()) return;
        // The colour stored earlier by SetKeyColour takes effect here, when the key is switched on
        // or off with the entry's colourKey.
        const bool on = m_key->isChecked();
        const int id = m_id;
        m_doc.Edit(
            TextureItem(id), kPropTexture,
            [id, on](EditAccess& a) {
                CTextureList* t = a.Ctx().textures;
                // Without a texture list or an entry for the id, the edit changes nothing.
                if (const CTextureList::FileEntry* e = t ? t->Entry(id) : nullptr)
                    t->SetColourKey(id, on, e->colourKey);
            },
            EditMerge::kNewStep, "Color Key");
        if (showTexture) showTexture(m_id, true);
    });
    m_swatch->onClick = [this] {
        if (!Valid() || !pickColour) return;
        // Sealing first keeps the colour edits that follow from merging into an earlier edit.
        m_doc.SealMerge();
        pickColour(m_swatch, 1, m_swatch->Colour(),
                   [this](std::uint32_t colour) { SetKeyColour(colour); });
    };
    m_doc.Events().AddObserver(this);
}

TexturePage::~TexturePage() {
    m_doc.Events().RemoveObserver(this);
}

bool TexturePage::Valid() const {
    // Ids of 0 or below are never valid, and an id stays valid only while the list still has its
    // entry, which a newly opened document may not.
    return m_id > 0 && m_doc.Textures().Entry(m_id) != nullptr;
}

void TexturePage::Select(int id) {
    // An unknown id is ignored, and the page keeps its current texture.
    if (!m_doc.Textures().Entry(id)) return;
    m_id = id;
    Fill();
    if (showTexture) showTexture(m_id, true);
}

void TexturePage::ContextMenu(int id, const QPoint& at) {
    constexpr int kLoadOther = 32811;
    constexpr int kShow = 32812;
    if (!m_doc.Textures().Entry(id)) return;
    // A dismissed menu returns 0.
    const int command =
        PopUpMenu(this, "139", "Texture", {{"Load Other ", kLoadOther}, {"Show", kShow}}, at);
    if (command == 0) return;
    // The texture is selected first so that LoadOther acts on it.
    if (m_id != id) Select(id);
    if (command == kLoadOther) LoadOther();  // shows the texture when the view is open
    if (command == kShow && showTexture) showTexture(id, false);
}

void TexturePage::Activate(int id) {
    if (m_doc.Textures().Entry(id) && showTexture) showTexture(id, false);
}

void TexturePage::Fill() {
    // When invalid, only the swatch changes (to black), and the other controls keep their last
    // values.
    const CTextureList::FileEntry* e = Valid() ? m_doc.Textures().Entry(m_id) : nullptr;
    m_swatch->SetColour(e ? e->colourKey : 0);
    if (!e) return;
    m_key->setChecked(e->colourKeyOn != 0);
    m_name->setText(QString::fromStdString(e->name));
    m_file->setText(QString::fromStdString(e->path));
}

void TexturePage::LoadOther() {
    if (!Valid() || !askTexture) return;
    const std::string path = askTexture();
    // An empty path means the user chose nothing.
    if (path.empty()) return;
    const int id = m_id;
    bool loaded = false;
    m_doc.Edit(
        TextureItem(id), kPropTexture,
        [&](EditAccess& a) {
            // `loaded` stays false when there is no texture list.
            if (a.Ctx().textures) loaded = a.Ctx().textures->Reload(id, path);
        },
        EditMerge::kNewStep, "Load Other");
    // The message follows the edit, and the edit stays recorded even when loading failed.
    if (!loaded)
        m_doc.Ctx().messages->Show(FormatMessageText("Cannot load the texture %s", path.c_str()));
    if (showTexture) showTexture(m_id, true);
    // The scene tree shows the texture's name.
    m_doc.Post(ModelEventType::kMaterialsChanged, ItemRef{});
    Fill();
}

void TexturePage::SetKeyColour(std::uint32_t colour) {
    if (!Valid()) return;
    const int id = m_id;
    // Only the value: "Apply" makes the texture again with it.
    m_doc.Edit(
        TextureItem(id), kPropTexture,
        [id, colour](EditAccess& a) {
            // The edit only stores the colour, and Apply uses it later.
            if (CTextureList::FileEntry* e =
                    a.Ctx().textures ? a.Ctx().textures->Entry(id) : nullptr)
                e->colourKey = colour;
        },
        EditMerge::kMerge, "Color Key");
    Fill();
}

void TexturePage::OnModelEvent(const ModelEvent& event) {
    // Any notification about this texture id refills the page, whatever its type.
    if (event.item.kind == ItemKind::kTexture && event.item.slot == m_id) Fill();
    // After a document is opened, an id that no longer exists is dropped.
    if (event.type == ModelEventType::kDocumentOpened && !Valid()) m_id = -1;
}

// ---------------------------------------------------------------------------------------------
// CubeTexturePage

CubeTexturePage::CubeTexturePage(Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    m_doc.Events().AddObserver(this);
    setObjectName("159");
    auto* g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    auto* title = new QLabel("Cube Texture", this);
    title->setObjectName("1065");
    g->addWidget(title, 0, 0, 1, 3);
    g->addWidget(new QLabel("Size", this), 1, 0);
    m_size = new QComboBox(this);
    m_size->setObjectName("1117");
    // Each entry's data holds its edge length, which Apply reads back.
    for (int s : kSizes) m_size->addItem(QString::number(s), s);
    g->addWidget(m_size, 1, 1);
    g->addWidget(new QLabel("Render Every", this), 2, 0);
    m_interval = new QLineEdit(this);
    m_interval->setObjectName("1118");
    m_interval->setFixedWidth(56);
    g->addWidget(m_interval, 2, 1);
    g->addWidget(new QLabel("Frame", this), 2, 2);
    auto* apply = new QPushButton("Apply", this);
    apply->setObjectName("1106");
    g->addWidget(apply, 3, 1);
    g->setRowStretch(4, 1);
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
}

CubeTexturePage::~CubeTexturePage() {
    m_doc.Events().RemoveObserver(this);
}

void CubeTexturePage::Select(int index) {
    // Slot 0 and out-of-range indexes become -1, so only 1 to kCubeTextureSlots - 1 can be edited.
    m_index = index >= 1 && index < kCubeTextureSlots ? index : -1;
    Fill();
}

void CubeTexturePage::Fill() {
    if (m_index < 0) {
        m_interval->setText("-");
        return;
    }
    CTextureList::CubeEntry& cube = m_doc.Textures().Cube(m_index);
    // m_updating is false while the controls are being filled.
    m_updating = false;
    m_interval->setText(QString::number(cube.value1));
    // An edge that is not among the five sizes leaves the combo box as it was.
    for (int i = 0; i < 5; ++i)
        if (cube.edge == kSizes[i]) m_size->setCurrentIndex(i);
    m_updating = true;
}

void CubeTexturePage::Apply() {
    if (m_index < 0) return;
    const CTextureList::CubeEntry& cube = m_doc.Textures().Cube(m_index);
    int edge = cube.edge;
    // With no size selected, the cube's current edge is kept.
    if (m_size->currentIndex() >= 0) edge = m_size->currentData().toInt();
    // The typed value is truncated and clamped to at least 0: "2.7" gives 2 and "-3" gives 0.
    int interval = static_cast<int>(ReadValue(m_interval));
    if (interval < 0) interval = 0;
    // One step; the cube is made again at the new edge when it is next drawn.
    SetCubeTexture(m_doc, m_index, edge, interval, "Cube Texture");
    Fill();
}

void CubeTexturePage::OnModelEvent(const ModelEvent& event) {
    // Cube notifications carry kFirstCubeTextureId plus the slot index as their slot.
    if (event.item.kind == ItemKind::kTexture && event.item.slot == kFirstCubeTextureId + m_index)
        Fill();
}

}  // namespace scenara
