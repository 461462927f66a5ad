// What the camera and light pages share: each edits the camera or light that the document has
// selected, follows the selection and the scene's changes through the document's
// notifications, and reads its item again on a timer while visible (played values change
// without a notification).
#pragma once

#include <QWidget>

#include "scene/model_events.h"

class QTimer;

namespace scenara {

class Document;

class SelectedItemPage : public QWidget, public ModelObserver {
public:
    ~SelectedItemPage() override;

    // Edits the item `item` names (ItemRef{} for none, or an item of another kind) and fills
    // the controls.
    virtual void Select(const ItemRef& item) = 0;
    // Reads the item again into the controls.
    virtual void Refresh() = 0;
    const ItemRef& Item() const { return m_item; }

    void OnModelEvent(const ModelEvent& event) override;

protected:
    // A page for items of `kind` (a camera or a light), read again every `refreshMs` while
    // visible.
    SelectedItemPage(Document& doc, ItemKind kind, int refreshMs, QWidget* parent);
    // `item` when it is of the page's kind, else none.
    ItemRef OwnKind(const ItemRef& item) const { return item.kind == m_kind ? item : ItemRef{}; }

    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    Document& m_doc;
    ItemRef m_item;

private:
    ItemKind m_kind;
    QTimer* m_refresh;
};

}  // namespace scenara
