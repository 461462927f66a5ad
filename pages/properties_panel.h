// The properties panel (dialog 143): one page per kind of thing, at most one shown, chosen by
// the entry kind of the selected tree item through the page table. Pages taller than the panel
// scroll. Pages that are not built yet stand in as empty placeholders that name their kind.
#pragma once

#include <QScrollArea>
#include <map>

namespace scenara {

// The panel's slot of the scene page, which serves the tree's "Scene" item (no entry kind).
inline constexpr int kScenePageKind = 1000;

class PropertiesPanel : public QScrollArea {
public:
    explicit PropertiesPanel(QWidget* parent);
    // The page that serves entry kind `kind`, or null (kinds without a page).
    QWidget* PageFor(int kind) const;
    // Shows `page` (null hides the shown one); true when a page is shown.
    bool ShowPage(QWidget* page);
    QWidget* ShownPage() const { return m_shown; }
    // Puts `page` into the table for `kind` (replacing a placeholder).
    void SetPage(int kind, QWidget* page);

private:
    QWidget* m_holder;
    std::map<int, QWidget*> m_table;
    QWidget* m_shown = nullptr;
};

}  // namespace scenara
