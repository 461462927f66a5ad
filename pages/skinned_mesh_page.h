// The skinned mesh page (dialog 14401, "Skinned Mesh Settings"): the model's animation sets,
// the player's position and speed, and sequential (keyed positions) or continuous (keyed
// speed) play. Position and speed follow the player every 102 ms while the page shows.
#pragma once

#include "pages/kind_page.h"

class QLineEdit;
class QListWidget;
class QRadioButton;

namespace scenara {

class SpinButton;

class SkinnedMeshPage : public KindPage {
public:
    SkinnedMeshPage(Document& doc, QWidget* parent);
    // The timer's work.
    void Refresh() override;
    QListWidget* AnimationSets() const { return m_sets; }

protected:
    void Selected() override;
    void Fill() override;

private:
    void CommitPosition();
    void CommitSpeed();
    void CommitPlay();

    QListWidget* m_sets = nullptr;
    QLineEdit* m_position = nullptr;
    QLineEdit* m_speed = nullptr;
    SpinButton* m_spin = nullptr;
    QRadioButton* m_sequential = nullptr;
    QRadioButton* m_continuous = nullptr;
};

}  // namespace scenara
