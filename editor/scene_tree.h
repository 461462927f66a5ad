// The scene tree (dialog 133, tree 1000): the project's scenes, and the current scene's frames,
// lights, cameras and textures under their group items. It is rebuilt from the document
// whenever the document says that something it shows was added, removed, renamed or replaced;
// each item that stands for a thing carries a registry key whose entry names the thing by
// place (never by pointer). Selecting an item selects the thing in the document and shows its
// page; right clicks offer the add menus; a double click on a scene makes it current.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "scene/model_events.h"

class QTreeWidget;
class QTreeWidgetItem;
class QMenu;

namespace scenara {

class Document;

// Entry kinds: which page serves an item.
enum TreeEntryKind : int {
    kEntryMesh = 1,
    kEntryFrame = 2,
    kEntryMaterial = 3,
    kEntryLight = 4,
    kEntryCamera = 6,
    kEntryTexture = 8,
    kEntryCubeTexture = 9,
    kEntryProject = 21,
};

// The record behind a tree item.
struct TreeEntry {
    int kind = 0;
    ItemRef item;
    // Slot of the thing in its table (camera, light, texture id); 0 where there is none.
    int index = 0;
};

// Item data of scene items: 10000 + table entry.
inline constexpr int kSceneItemBase = 10000;

class SceneTree : public QWidget, public ModelObserver {
public:
    SceneTree(Document& doc, QWidget* parent);
    ~SceneTree() override;

    // Rebuilds the groups below "Scenes" and renews the scene items.
    void BuildTree();
    QTreeWidget* Tree() const { return m_tree; }
    QTreeWidgetItem* Group(const char* name) const;
    // The entry under an item's key, or null for items without one.
    const TreeEntry* EntryOf(QTreeWidgetItem* item) const;
    // The item that shows `item`, or null.
    QTreeWidgetItem* ItemFor(const ItemRef& item) const;

    // Told when an item is selected: the entry (null for group and scene items) and the item.
    std::function<void(const TreeEntry* entry, QTreeWidgetItem* item)> onSelect;
    // Runs a command of the main menu (the context menus send the same numbers).
    std::function<void(int command)> runCommand;
    // Asks for a scene file to open ("Open Other"); "" when cancelled.
    std::function<std::string()> askScenePath;
    // The context menu of an item that stands for a thing (its page's menu), at global `at`.
    std::function<void(const TreeEntry& entry, const QPoint& at)> itemMenu;
    // A double click on an item that stands for a thing (its page activates it).
    std::function<void(const TreeEntry& entry)> activate;
    // Time the last BuildTree took, in milliseconds.
    double LastBuildMs() const { return m_lastBuildMs; }

    void OnModelEvent(const ModelEvent& event) override;

private:
    int AddEntry(const TreeEntry& entry);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int image, int key);
    void AddFrames();
    void AddLights();
    void AddCameras();
    void AddTextures();
    void SelectFromDocument();
    void OnSelectionChanged();
    void OnContextMenu(const QPoint& at);
    void OnDoubleClick(QTreeWidgetItem* item);
    // Opens a context menu at the cursor less 10 pixels; the chosen command, or 0.
    int PopUp(QMenu& menu, const QPoint& globalAt);

    Document& m_doc;
    QTreeWidget* m_tree;
    QTreeWidgetItem* m_scenes = nullptr;
    std::map<int, TreeEntry> m_registry;
    bool m_selecting = false;
    double m_lastBuildMs = 0;
};

}  // namespace scenara
