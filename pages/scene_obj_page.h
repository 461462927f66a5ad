// The scene object page (dialog 14402, "Scene Object Settings"): which scene of the project the
// object plays (chosen from the other scenes, taken on "Apply"), "Online", the player's keyed
// position and speed, sequential or continuous play, the play mode and "Play".
#pragma once

#include "pages/kind_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace scenara {

class SceneObjPage : public KindPage {
public:
    SceneObjPage(Document& doc, QWidget* parent);
    void Refresh() override;
    QComboBox* Scenes() const { return m_scenes; }
    void Apply();

protected:
    void Selected() override;
    void Fill() override;

private:
    void CommitKey();
    void CommitSpeed();
    void CommitOnline();
    void CommitPlay();
    void Restart();

    QComboBox* m_scenes = nullptr;
    QCheckBox* m_online = nullptr;
    QLineEdit* m_key = nullptr;
    QLineEdit* m_speed = nullptr;
    QRadioButton* m_sequential = nullptr;
    QRadioButton* m_continuous = nullptr;
    QRadioButton* m_modes[3] = {};
};

}  // namespace scenara
