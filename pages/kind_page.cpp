/*
 * Holds one object by place and checks it against the page's kind code on every Kind call. When
 * the document reports a change to that object, it refills the controls with commits blocked. The
 * page observes the document for its whole life, while the optional refresh timer runs only while
 * the page is shown.
 */
#include "pages/kind_page.h"

#include <QTimer>

#include "document/document.h"
#include "document/kind_edits.h"
#include "objects/obj_kind.h"

namespace scenara {

KindPage::KindPage(Document& doc, int kind, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_kind(kind) {
    m_doc.Events().AddObserver(this);
}

KindPage::~KindPage() {
    m_doc.Events().RemoveObserver(this);
}

bool KindPage::Select(const ItemRef& item) {
    // Only scene and slot are kept, so a frame reference turns into the reference of its object.
    m_object = ItemRef::Object(item.scene, item.slot);
    if (!Kind()) {
        m_object = {};
        return false;
    }
    Selected();
    Refill();
    return true;
}

CObjKind* KindPage::Kind() const {
    if (m_object.kind == ItemKind::kNone) return nullptr;
    CObjKind* kind = KindOf(m_doc, m_object);
    return kind && kind->GetKind() == m_kind ? kind : nullptr;
}

void KindPage::Refill() {
    // The previous value is restored rather than set, so a Refill nested inside another keeps
    // commits blocked until the outer one ends.
    const bool was = m_updating;
    m_updating = false;
    Fill();
    m_updating = was;
}

void KindPage::RefreshEvery(int ms) {
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] { Refresh(); });
    }
    m_timer->setInterval(ms);
}

void KindPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_timer) m_timer->start();
}

void KindPage::hideEvent(QHideEvent* e) {
    if (m_timer) m_timer->stop();
    QWidget::hideEvent(e);
}

void KindPage::OnModelEvent(const ModelEvent& event) {
    if (m_object.kind != ItemKind::kNone && EventTouchesObject(event, m_object)) Refill();
}

}  // namespace scenara
