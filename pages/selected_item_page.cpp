/*
 * The shared base of the camera and light pages registers itself as an observer of the document's
 * events when built and unregisters when destroyed. Notifications and a timer then drive the
 * derived page's Select and Refresh. The timer runs only between showEvent and hideEvent.
 */
#include "pages/selected_item_page.h"

#include <QTimer>

#include "document/document.h"

namespace scenara {

SelectedItemPage::SelectedItemPage(Document& doc, ItemKind kind, int refreshMs, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_kind(kind), m_refresh(new QTimer(this)) {
    m_refresh->setInterval(refreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
    m_doc.Events().AddObserver(this);
}

SelectedItemPage::~SelectedItemPage() {
    m_doc.Events().RemoveObserver(this);
}

void SelectedItemPage::OnModelEvent(const ModelEvent& event) {
    switch (event.type) {
        case ModelEventType::kSelectionChanged: {
            const Selection& sel = m_doc.GetSelection();
            const bool own =
                (m_kind == ItemKind::kCamera && sel.what == Selection::What::kCamera) ||
                (m_kind == ItemKind::kLight && sel.what == Selection::What::kLight);
            // The new item is in the current scene, at the selected slot. A selection of another
            // kind leaves m_item unchanged, so the page keeps editing its last item.
            if (own) Select(ItemRef{m_kind, m_doc.CurrentSceneIndex(), sel.slot, -1});
            break;
        }
        case ModelEventType::kPropertyChanged:
            // A change of several properties at once refills the page even when it names another
            // item.
            if (event.item == m_item || event.property == kPropSeveral) Select(m_item);
            break;
        case ModelEventType::kItemRemoved:
        case ModelEventType::kItemAdded:
        case ModelEventType::kDocumentOpened:
        case ModelEventType::kSceneSwitched:
        case ModelEventType::kKeyAdded:
        case ModelEventType::kKeyRemoved:
        case ModelEventType::kTimeChanged:
            // Hidden pages skip this work because showEvent refreshes them anyway when they
            // appear.
            if (isVisible()) Refresh();
            break;
        default:
            break;
    }
}

void SelectedItemPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The timer starts first, and one immediate Refresh follows so the controls do not wait a full
    // interval.
    m_refresh->start();
    Refresh();
}

void SelectedItemPage::hideEvent(QHideEvent* e) {
    m_refresh->stop();
    QWidget::hideEvent(e);
}

}  // namespace scenara
