// What the pages of the object kinds share: the object they edit (named by place, never by
// pointer), the updating flag that keeps their own writes from committing, and a refresh when
// the document says the object changed.
#pragma once

#include <QWidget>
#include <string>

#include "document/kind_edits.h"
#include "scene/model_events.h"

class QTimer;

namespace scenara {

class Document;
class CObjKind;

class KindPage : public QWidget, public ModelObserver {
public:
    KindPage(Document& doc, int kind, QWidget* parent);
    ~KindPage() override;

    // Takes the object `item` names (an object or its root frame). When its kind is this page's,
    // fills the controls and returns true (the panel then shows the page); otherwise the page
    // forgets its object and returns false.
    bool Select(const ItemRef& item);
    // The object edited (ItemRef{} when none).
    const ItemRef& Object() const { return m_object; }
    // The edited object's kind, or null (no object, or the object is gone or of another kind).
    CObjKind* Kind() const;
    int KindCode() const { return m_kind; }

    void OnModelEvent(const ModelEvent& event) override;
    // What the refresh timer does (nothing unless a page says).
    virtual void Refresh() {}

protected:
    // Runs Refresh every `ms` milliseconds while the page is shown.
    void RefreshEvery(int ms);
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // Writes the model's values into the controls; runs with the updating flag clear.
    virtual void Fill() = 0;
    // Called by Select before the first Fill of a new object.
    virtual void Selected() {}
    // Fill with the flag clear.
    void Refill();
    // True while the page may commit: it has its object and is not writing its own controls.
    bool Updating() const { return m_updating && Kind(); }
    // One edit of the page's object as kind `K` (the page's own kind), when the page may
    // commit; false otherwise or when nothing changed.
    template <typename K, typename Change>
    bool EditAs(int property, EditMerge merge, const std::string& text, Change change) {
        if (!Updating()) return false;
        return EditKind(
            m_doc, Object(), property, [&change](CObjKind& k) { change(static_cast<K&>(k)); },
            merge, text);
    }

    Document& m_doc;

private:
    int m_kind;
    ItemRef m_object;
    bool m_updating = true;
    QTimer* m_timer = nullptr;
};

}  // namespace scenara
