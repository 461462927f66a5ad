// The transformation bar (dialog 14406): position, scale, direction angles, world and object
// spins and pivot of the selected camera, light or frame, eighteen fields with one shared spin
// button. It reads the document when it is pointed at a thing, when the document says that
// thing changed, and every 100 ms while visible (spins and velocities move things by
// themselves); it writes through the document's edits, a typed run of changes merging into one
// step that Enter or leaving the field closes.
#pragma once

#include <QWidget>
#include <array>

#include "scene/model_events.h"

class QLineEdit;
class QTimer;

namespace scenara {

class Document;
class SpinButton;

class TransformBar : public QWidget, public ModelObserver {
public:
    // The groups of three fields, in the bar's order.
    enum Group { kPosition, kScale, kDirection, kWorldSpin, kObjectSpin, kPivot, kGroupCount };

    TransformBar(Document& doc, QWidget* parent);
    ~TransformBar() override;

    // The thing the bar edits: a frame, a camera or a light; ItemRef{} for none.
    void SetTarget(const ItemRef& item);
    const ItemRef& Target() const { return m_target; }
    // Reads the target's values into the fields (the focused field keeps what is typed).
    void Refresh();
    QLineEdit* Field(Group group, int axis) const { return m_fields[group][axis]; }
    SpinButton* Spin() const { return m_spin; }

    void OnModelEvent(const ModelEvent& event) override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Commit(Group group);
    void OnStep(int delta);

    Document& m_doc;
    ItemRef m_target;
    std::array<std::array<QLineEdit*, 3>, kGroupCount> m_fields{};
    SpinButton* m_spin = nullptr;
    QTimer* m_refresh = nullptr;
    // Clear while the bar writes into its own fields, so their change signals do not commit.
    bool m_updating = true;
};

}  // namespace scenara
