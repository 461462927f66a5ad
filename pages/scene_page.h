// The scene page (template 152): background, ambient and fog colours, playback speed, fog,
// motion blur and the scene's render-to-texture target, of the scene the tree's "Scene" item
// stands for (the current scene). Values that change while the scene plays are read again every
// 100 ms while the page is visible; every change is written through a document edit, so that
// recording mode keys the fog distances and colours and undo takes the change back.
#pragma once

#include <QWidget>
#include <functional>

#include "scene/model_events.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace scenara {

class CColorPalette;
class CScene;
class ColourSwatch;
class Document;

class CScenePage : public QWidget, public ModelObserver {
public:
    CScenePage(Document& doc, CColorPalette& palette, QWidget* parent);
    ~CScenePage() override;

    // Edits scene `index` of the table (-1: none) and fills the controls.
    void SetScene(int index);
    int SceneIndex() const { return m_scene; }
    // Reads the scene's values into the controls (a field being typed into keeps its text).
    void Refresh();

    // Runs before the page makes device objects ("Apply"): the editor makes its GL context
    // current.
    std::function<void()> beforeDeviceWork;

    void OnModelEvent(const ModelEvent& event) override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    CScene* Scene() const;
    void EditScene(int property, const char* text, bool merge,
                   const std::function<void(CScene&)>& change);
    void CommitField(QLineEdit* field);
    void OpenPalette(int channel, ColourSwatch* swatch);
    void Apply();

    Document& m_doc;
    CColorPalette& m_palette;
    int m_scene = -1;
    QLabel* m_title = nullptr;
    ColourSwatch* m_sceneColour = nullptr;
    ColourSwatch* m_ambient = nullptr;
    ColourSwatch* m_fogColour = nullptr;
    QLineEdit* m_speed = nullptr;
    QLineEdit* m_fogBegin = nullptr;
    QLineEdit* m_fogEnd = nullptr;
    QLineEdit* m_interval = nullptr;
    QCheckBox* m_motionBlur = nullptr;
    QCheckBox* m_fog = nullptr;
    QCheckBox* m_renderToTexture = nullptr;
    QComboBox* m_size = nullptr;
    QPushButton* m_apply = nullptr;
    QTimer* m_refresh = nullptr;
};

}  // namespace scenara
