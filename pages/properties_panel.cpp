/*
 * Builds a scrolling panel that holds one page per entry kind, looked up through a kind-to-page
 * map. The constructor fills the map with a placeholder for every kind in kPages, labelled with
 * its name; SetPage swaps in real pages later. Every page sits hidden in one holder widget's
 * vertical layout, and ShowPage shows at most one at a time, hiding the one shown before.
 */
#include "pages/properties_panel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace scenara {
namespace {

struct PageEntry {
    int kind;
    const char* name;
};

// The page table: entry kind to page.
const PageEntry kPages[] = {
    {2, "Frame"},         {3, "Material"},       {4, "Light"},
    {6, "Camera"},        {8, "Texture"},        {9, "Cube Texture"},
    {21, "Screen Saver"}, {101, "3D Text"},      {103, "Particle System"},
    {104, "Lens Flare"},  {105, "Skinned Mesh"}, {106, "Scene Object"},
    {1000, "Scene"},
};

}  // namespace

PropertiesPanel::PropertiesPanel(QWidget* parent) : QScrollArea(parent) {
    setObjectName("143");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_holder = new QWidget(this);
    auto* layout = new QVBoxLayout(m_holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The holder is never smaller than the shown page: a taller page scrolls, not squeezes.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The stretch stays last because each page is inserted at index 0, ahead of it, so the shown
    // page sits at the top with the spare space below it.
    layout->addStretch(1);
    setWidget(m_holder);
    for (const PageEntry& p : kPages) {
        auto* page = new QWidget(m_holder);
        page->setObjectName(QString("page %1").arg(p.kind));
        auto* l = new QVBoxLayout(page);
        auto* title = new QLabel(QString("%1").arg(p.name), page);
        title->setAlignment(Qt::AlignCenter);
        l->addWidget(title);
        SetPage(p.kind, page);
    }
}

// A page already in the table for this kind is deleted later through deleteLater unless it is the
// same page. m_shown is cleared first if it pointed at the old page, so ShowPage never hides a
// deleted widget.
void PropertiesPanel::SetPage(int kind, QWidget* page) {
    auto it = m_table.find(kind);
    if (it != m_table.end() && it->second != page) {
        if (m_shown == it->second) m_shown = nullptr;
        it->second->deleteLater();
    }
    page->setParent(m_holder);
    page->hide();
    static_cast<QVBoxLayout*>(m_holder->layout())->insertWidget(0, page);
    m_table[kind] = page;
}

QWidget* PropertiesPanel::PageFor(int kind) const {
    auto it = m_table.find(kind);
    return it == m_table.end() ? nullptr : it->second;
}

// Showing the page already shown skips the hide. A null page still hides the current one, clears
// m_shown and returns false.
bool PropertiesPanel::ShowPage(QWidget* page) {
    if (m_shown && m_shown != page) m_shown->hide();
    m_shown = page;
    if (!page) return false;
    page->show();
    // The holder's height follows the shown page: recompute the scroll range now.
    m_holder->layout()->activate();
    setWidgetResizable(true);
    // Scrolls back to the top so a newly shown page starts at its first row rather than at the
    // previous page's offset.
    ensureVisible(0, 0);
    return true;
}

}  // namespace scenara
