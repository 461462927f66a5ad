/*
 * Keeps a Qt tree widget in step with the document. BuildTree clears the registry, remakes the
 * four group items and renews the scene items, and the Add functions hang one item per frame,
 * texture, cube texture, light and camera under them. Each such item stores a registry key in
 * Qt::UserRole, whose TreeEntry names the thing by scene, slot and frame; EntryOf and ItemFor map
 * between items and entries. m_selecting breaks the loop between the tree's selection and the
 * document's. Model events either rebuild the tree or copy the document's selection into it.
 */
#include "editor/scene_tree.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "document/document.h"
#include "editor/command_ids.h"
#include "editor/icons.h"
#include "objects/camera.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "persist/project.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {
namespace {

// Commands of the scene menu (147) that only it sends.
constexpr int kSetActiveScene = 32833;
constexpr int kDeleteScene = 32814;
constexpr int kOpenNewScene = 32837;
constexpr int kOpenOtherScene = 32838;

// Group() finds the top-level items by this exact text, so these names double as their keys.
const char* const kGroupNames[] = {"Scene", "Lights", "Cameras", "Textures"};
const int kGroupImages[] = {kTreeGroup, kTreeLight, kTreeCamera, kTreeTexture};

QString FrameText(const CFrame& frame, int number) {
    if (!frame.Name().empty()) return QString::fromStdString(frame.Name());
    return QString("Frame %1").arg(number);
}

}  // namespace

SceneTree::SceneTree(Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setObjectName("133");
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("1000");
    m_tree->setHeaderHidden(true);
    // Custom context menus and no expand-on-double-click leave both gestures to OnContextMenu and
    // OnDoubleClick.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setIconSize(QSize(16, 16));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { OnContextMenu(at); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnDoubleClick(item); });
    m_doc.Events().AddObserver(this);
    BuildTree();
}

SceneTree::~SceneTree() {
    m_doc.Events().RemoveObserver(this);
}

// Searches the top-level items one by one, and the first match wins. It returns null before the
// first build, and deleting that null in BuildTree does nothing.
QTreeWidgetItem* SceneTree::Group(const char* name) const {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->text(0) == name) return item;
    }
    return nullptr;
}

// Group items and "Scenes" hold key 0, which maps to the empty entry and so gives null, as does
// any key missing from the registry.
const TreeEntry* SceneTree::EntryOf(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    auto it = m_registry.find(item->data(0, Qt::UserRole).toInt());
    return it == m_registry.end() || it->first == 0 ? nullptr : &it->second;
}

// Right after a rebuild the registry holds only key 0, so the size guesses right. The first entry
// gets key 1, the next key 2, and so on; the while loop moves on only when a guess is taken.
int SceneTree::AddEntry(const TreeEntry& entry) {
    // The lowest free key (key 0 stands for "no entry"); keys are handed out in order after a
    // rebuild, so the size is the first guess.
    int key = std::max<int>(1, static_cast<int>(m_registry.size()));
    while (m_registry.count(key)) ++key;
    m_registry[key] = entry;
    return key;
}

QTreeWidgetItem* SceneTree::AddItem(QTreeWidgetItem* parent, const QString& text, int image,
                                    int key) {
    auto* item = new QTreeWidgetItem(parent, QStringList(text));
    item->setIcon(0, QIcon(TreeImagePixmap(image)));
    item->setData(0, Qt::UserRole, key);
    return item;
}

void SceneTree::BuildTree() {
    QElapsedTimer clock;
    clock.start();
    // Stays set until the new items exist, so selection changes Qt reports while items are deleted
    // are not sent to the document. SelectFromDocument then marks the document's selection on the
    // new items.
    m_selecting = true;
    m_tree->setUpdatesEnabled(false);
    m_registry.clear();
    m_registry[0] = TreeEntry{};
    // "Scenes" stays; the groups of the current scene are made anew.
    for (const char* name : kGroupNames) delete Group(name);
    // Deleting a group item also deletes its children, so every frame, light, camera and texture
    // item goes with it; "Scenes" is made once and keeps key 0.
    if (!m_scenes) {
        m_scenes = new QTreeWidgetItem(m_tree, QStringList("Scenes"));
        m_scenes->setIcon(0, QIcon(TreeImagePixmap(kTreeGroup)));
        m_scenes->setData(0, Qt::UserRole, 0);
    }
    for (int i = 0; i < 4; ++i) {
        auto* group = new QTreeWidgetItem(m_tree, QStringList(kGroupNames[i]));
        group->setIcon(0, QIcon(TreeImagePixmap(i == 0 ? kTreeGroup : kGroupImages[i])));
        group->setData(0, Qt::UserRole, 0);
    }
    // Scene items: one per filled table entry, renewed in place.
    std::map<int, QTreeWidgetItem*> existing;
    // Scene items are matched by the plain table entry in UserRole + 1, so an entry that still
    // holds a scene keeps its item.
    for (int i = 0; i < m_scenes->childCount(); ++i)
        existing[m_scenes->child(i)->data(0, Qt::UserRole + 1).toInt()] = m_scenes->child(i);
    for (int s = 0; s < kMaxScenes; ++s) {
        CScene* scene = m_doc.Scene(s);
        auto it = existing.find(s);
        if (!scene) {
            if (it != existing.end()) delete it->second;
            continue;
        }
        QTreeWidgetItem* item = it != existing.end() ? it->second : nullptr;
        if (!item) {
            item = new QTreeWidgetItem(QStringList());
            item->setIcon(0, QIcon(TreeImagePixmap(kTreeScene)));
            // Keep table order among the scene items.
            int at = 0;
            // With children for entries 0 and 3, entry 2 stops at index 1 and goes between them.
            while (at < m_scenes->childCount() &&
                   m_scenes->child(at)->data(0, Qt::UserRole + 1).toInt() < s)
                ++at;
            m_scenes->insertChild(at, item);
        }
        item->setText(0, QString::fromStdString(scene->Name()));
        // UserRole holds 10000 + entry, which OnDoubleClick reads; UserRole + 1 holds the plain
        // entry used by the menu and by the matching above.
        item->setData(0, Qt::UserRole, kSceneItemBase + s);
        item->setData(0, Qt::UserRole + 1, s);
        QFont font = item->font(0);
        font.setBold(s == m_doc.CurrentSceneIndex());
        item->setFont(0, font);
    }
    // Without a current scene the groups stay empty. The add order fixes the key order: frames,
    // textures, lights, then cameras.
    if (m_doc.CurrentScene()) {
        AddFrames();
        AddTextures();
        AddLights();
        AddCameras();
    }
    // New items start collapsed, so "Textures" is the only group left closed.
    m_scenes->setExpanded(true);
    Group("Scene")->setExpanded(true);
    Group("Lights")->setExpanded(true);
    Group("Cameras")->setExpanded(true);
    m_tree->setUpdatesEnabled(true);
    m_selecting = false;
    SelectFromDocument();
    m_lastBuildMs = clock.nsecsElapsed() / 1e6;
}

void SceneTree::AddFrames() {
    CScene& scene = *m_doc.CurrentScene();
    const int s = m_doc.CurrentSceneIndex();
    QTreeWidgetItem* group = Group("Scene");
    for (int slot = 0; slot < kMaxObjects; ++slot) {
        CObj* obj = scene.Object(slot);
        if (!obj) continue;
        // The frame tree in tree order (parent, then its children): number 0 is the object.
        int number = 0;
        // Frames are numbered per object in preorder. For example, a root A with children B
        // (parent of C) and D gives A 0, B 1, C 2, D 3.
        std::function<void(CFrame&, QTreeWidgetItem*)> visit = [&](CFrame& frame,
                                                                   QTreeWidgetItem* parent) {
            const int n = number++;
            QString text = FrameText(frame, n);
            // The root item shows its frame name, else the last '/' part of the source path, else
            // "Object <slot>".
            if (n == 0 && frame.Name().empty()) {
                text = QString::fromStdString(obj->SourcePath()).section('/', -1);
                if (text.isEmpty()) text = QString("Object %1").arg(slot);
            }
            // The entry's index is the object slot. The frame number in the ItemRef is what
            // OnSelectionChanged and SelectFromDocument translate.
            TreeEntry entry{kEntryFrame, ItemRef::Frame(s, slot, n), slot};
            QTreeWidgetItem* item =
                AddItem(parent, text, n == 0 ? kTreeObject : kTreeFrame, AddEntry(entry));
            for (CFrame* c = frame.FirstChild(); c; c = c->Next()) visit(*c, item);
        };
        visit(*obj, group);
    }
}

void SceneTree::AddLights() {
    CScene& scene = *m_doc.CurrentScene();
    const int s = m_doc.CurrentSceneIndex();
    for (int slot = 0; slot < kLightTableSize; ++slot) {
        CLight* light = scene.Light(slot);
        if (!light) continue;
        QString text = QString::fromStdString(light->Name());
        if (text.isEmpty()) text = QString("Light %1").arg(slot);
        // The display name: the type follows the name.
        text += CLight::TypeSuffix(static_cast<gfx::D3DLIGHTTYPE>(light->Light().Type));
        AddItem(Group("Lights"), text, kTreeLight,
                AddEntry({kEntryLight, ItemRef::Light(s, slot), slot}));
    }
}

void SceneTree::AddCameras() {
    CScene& scene = *m_doc.CurrentScene();
    const int s = m_doc.CurrentSceneIndex();
    for (int slot = 0; slot < kMaxCameras; ++slot) {
        CCamera* camera = scene.Camera(slot);
        if (!camera) continue;
        QString text = QString::fromStdString(camera->Name());
        if (text.isEmpty()) text = QString("Camera %1").arg(slot);
        AddItem(Group("Cameras"), text, kTreeCamera,
                AddEntry({kEntryCamera, ItemRef::Camera(s, slot), slot}));
    }
}

void SceneTree::AddTextures() {
    CTextureList& textures = m_doc.Textures();
    for (int id = 1; id < kMaxFileTextures; ++id) {
        const CTextureList::FileEntry* e = textures.Entry(id);
        if (!e || e->name.empty()) continue;
        TreeEntry entry{kEntryTexture, ItemRef{ItemKind::kTexture, -1, id, -1}, id};
        AddItem(Group("Textures"), QString::fromStdString(e->name), kTreeTexture, AddEntry(entry));
    }
    // Cube textures that were made (entry i is texture id 1000 + i).
    for (int i = 1; i < kCubeTextureSlots; ++i) {
        // A cube slot is listed only when its edge is positive; slot 0 is never listed.
        if (textures.Cube(i).edge <= 0) continue;
        TreeEntry entry{kEntryCubeTexture,
                        ItemRef{ItemKind::kTexture, -1, kFirstCubeTextureId + i, -1}, i};
        AddItem(Group("Textures"), QString("Cube %1 (Cube Texture)").arg(i), kTreeTexture,
                AddEntry(entry));
    }
}

// Walks the registry in key order, and for each entry equal to ref scans every item for that key.
// The first item found wins. The worst case costs the registry size times the item count.
QTreeWidgetItem* SceneTree::ItemFor(const ItemRef& ref) const {
    for (auto& [key, entry] : m_registry) {
        if (key == 0 || !(entry.item == ref)) continue;
        QTreeWidgetItemIterator it(m_tree);
        for (; *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == key) return *it;
    }
    return nullptr;
}

// The document's selection, shown as the tree's.
void SceneTree::SelectFromDocument() {
    const Selection& sel = m_doc.GetSelection();
    const int s = m_doc.CurrentSceneIndex();
    ItemRef ref;
    switch (sel.what) {
        case Selection::What::kObject:
            // A whole-object selection (frame -1) is shown on the object's own item, frame 0;
            // OnSelectionChanged maps 0 back to -1.
            ref = ItemRef::Frame(s, sel.slot, sel.frame < 0 ? 0 : sel.frame);
            break;
        case Selection::What::kLight:
            ref = ItemRef::Light(s, sel.slot);
            break;
        case Selection::What::kCamera:
            ref = ItemRef::Camera(s, sel.slot);
            break;
        // Other selections, such as textures, leave the tree's current item as it is.
        default:
            return;
    }
    QTreeWidgetItem* item = ItemFor(ref);
    // Nothing happens when no item shows the thing or it is already current, so no selection
    // signal is raised.
    if (!item || item == m_tree->currentItem()) return;
    m_selecting = true;
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
    m_selecting = false;
}

void SceneTree::OnSelectionChanged() {
    // Skips changes the tree makes itself: BuildTree, SelectFromDocument and the echo of
    // m_doc.Select.
    if (m_selecting) return;
    QTreeWidgetItem* item = m_tree->currentItem();
    const TreeEntry* entry = EntryOf(item);
    if (entry) {
        Selection sel;
        switch (entry->kind) {
            case kEntryFrame:
                sel = Selection::Object(entry->item.slot,
                                        entry->item.frame == 0 ? -1 : entry->item.frame);
                break;
            case kEntryLight:
                sel = Selection::Light(entry->item.slot);
                break;
            case kEntryCamera:
                sel = Selection::Camera(entry->item.slot);
                break;
            case kEntryTexture:
                // Texture items pass their texture id. Cube texture items reach default and send a
                // default-constructed Selection.
                sel = Selection::Texture(entry->index);
                break;
            default:
                break;
        }
        // Set around Select so the kSelectionChanged event it raises does not call
        // SelectFromDocument.
        m_selecting = true;
        m_doc.Select(sel);
        m_selecting = false;
    }
    if (onSelect) onSelect(entry, item);
}

int SceneTree::PopUp(QMenu& menu, const QPoint& globalAt) {
    QAction* chosen = menu.exec(globalAt - QPoint(10, 10));
    return chosen ? chosen->data().toInt() : 0;
}

void SceneTree::OnContextMenu(const QPoint& at) {
    // `at` is in viewport coordinates. Making the item current first selects it in the document,
    // as a click would.
    QTreeWidgetItem* item = m_tree->itemAt(at);
    if (!item) return;  // empty space: nothing
    m_tree->setCurrentItem(item);
    const QPoint global = m_tree->viewport()->mapToGlobal(at);
    auto add = [](QMenu& menu, const char* text, int id) { menu.addAction(text)->setData(id); };
    QMenu menu(this);
    if (item == Group("Cameras")) {
        menu.setObjectName("144");
        add(menu, "Add New Camera", cmd::kNewCamera);
    } else if (item == Group("Lights")) {
        menu.setObjectName("145");
        add(menu, "Add Directional Light", cmd::kDirectionalLight);
        add(menu, "Add Point Light", cmd::kPointLight);
        add(menu, "Add Spot Light", cmd::kSpotLight);
    } else if (item->parent() == m_scenes) {
        menu.setObjectName("147");
        add(menu, "Set Active", kSetActiveScene);
        add(menu, "Delete", kDeleteScene);
        add(menu, "Open New", kOpenNewScene);
        add(menu, "Open Other", kOpenOtherScene);
        add(menu, "New Project", cmd::kNewAll);
        add(menu, "Open Project", cmd::kOpenProject);
        add(menu, "Save Project", cmd::kSaveProject);
    } else {
        // Items that stand for a thing get their page's menu.
        const TreeEntry* entry = EntryOf(item);
        // "Scenes" and the "Scene" and "Textures" groups have no entry, so no menu opens for them.
        if (entry && itemMenu) itemMenu(*entry, global);
        return;
    }
    const int chosen = PopUp(menu, global);
    if (chosen == 0) return;
    // Scene menu commands act on the clicked table entry from UserRole + 1; the group menus give
    // -1, which none of their commands reads.
    const int entry = item->parent() == m_scenes ? item->data(0, Qt::UserRole + 1).toInt() : -1;
    switch (chosen) {
        case kSetActiveScene:
            m_doc.SetActiveScene(entry);
            break;
        case kDeleteScene:
            m_doc.DeleteScene(entry);
            break;
        case kOpenOtherScene:
            // Opening into the clicked entry replaces its scene (one step).
            if (askScenePath) {
                const std::string path = askScenePath();
                if (!path.empty()) m_doc.OpenSceneIntoEntry(entry, path);
            }
            break;
        // Runs the main menu's open-scene command rather than opening into this entry.
        case kOpenNewScene:
            if (runCommand) runCommand(cmd::kOpenScene);
            break;
        default:
            if (runCommand) runCommand(chosen);
            break;
    }
}

void SceneTree::OnDoubleClick(QTreeWidgetItem* item) {
    if (!item) return;
    const int d = item->data(0, Qt::UserRole).toInt();
    // Keys outside 1..64999, such as the 0 of groups and "Scenes", do nothing.
    if (d < 1 || d >= 65000) return;
    // Scene items hold 10000 + entry, so key 10002 activates scene entry 2.
    if (item->parent() == m_scenes && d >= kSceneItemBase && d < kSceneItemBase + kMaxScenes) {
        m_doc.SetActiveScene(d - kSceneItemBase);
        return;
    }
    // Other items are activated by their pages.
    if (const TreeEntry* entry = EntryOf(item); entry && activate) activate(*entry);
}

void SceneTree::OnModelEvent(const ModelEvent& event) {
    switch (event.type) {
        case ModelEventType::kItemAdded:
        case ModelEventType::kItemRemoved:
        case ModelEventType::kSceneSwitched:
        case ModelEventType::kSceneTableChanged:
        case ModelEventType::kDocumentOpened:
        case ModelEventType::kMaterialsChanged:
            BuildTree();
            break;
        // kPropSeveral rebuilds too; any other property leaves the tree alone.
        case ModelEventType::kPropertyChanged:
            // Names, and cube textures made or unmade.
            if (event.property == kPropName || event.property == kPropSeveral ||
                (event.item.kind == ItemKind::kTexture && IsCubeTextureId(event.item.slot)))
                BuildTree();
            break;
        case ModelEventType::kSelectionChanged:
            // Skipped while the tree itself is telling the document, whose echo would otherwise
            // re-enter SelectFromDocument.
            if (!m_selecting) SelectFromDocument();
            break;
        default:
            break;
    }
}

}  // namespace scenara
