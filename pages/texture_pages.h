// The texture page (template 146) and the cube-texture page (template 159). The texture page
// shows one texture of the registry: its name and file, "Show" (the texture view), "Load
// Other" and the colour key ("Color Key", its swatch, "Apply"). The cube-texture page edits a
// cube texture's edge size and frame interval, taken over by "Apply". Changes are steps of the
// document (a texture's file and colour key; a cube's edge and interval).
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "pages/colour_swatch.h"
#include "scene/model_events.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace scenara {

class Document;

class TexturePage : public QWidget, public ModelObserver {
public:
    TexturePage(Document& doc, QWidget* parent);
    ~TexturePage() override;

    // Shows texture `id` of the registry; an id the registry does not hold is ignored.
    void Select(int id);
    int Shown() const { return m_id; }
    void Fill();
    // "Load Other" with the file `askTexture` gives.
    void LoadOther();
    // The scene tree's menu of texture `id` (menu 139: "Load Other ", "Show") at global `at`.
    void ContextMenu(int id, const QPoint& at);
    // A double click on texture `id` in the scene tree: shows it in the texture view.
    void Activate(int id);
    // Writes the colour key's colour (the palette's direct mode).
    void SetKeyColour(std::uint32_t colour);

    // The texture file dialog: the chosen path, or "" when cancelled.
    std::function<std::string()> askTexture;
    // Shows texture `id` in the texture view; `onlyIfVisible` leaves a hidden view hidden.
    std::function<void(int id, bool onlyIfVisible)> showTexture;
    ColourPicker pickColour;

    void OnModelEvent(const ModelEvent& event) override;

private:
    bool Valid() const;

    Document& m_doc;
    int m_id = -1;
    QLabel* m_name;
    QLineEdit* m_file;
    QCheckBox* m_key;
    ColourSwatch* m_swatch;
};

class CubeTexturePage : public QWidget, public ModelObserver {
public:
    // The edge sizes offered, in list order.
    static constexpr int kSizes[5] = {32, 64, 128, 256, 512};

    CubeTexturePage(Document& doc, QWidget* parent);
    ~CubeTexturePage() override;

    // Shows cube entry `index` (1..29, texture id 1000 + index); -1 for none.
    void Select(int index);
    int Shown() const { return m_index; }
    void Fill();
    // Takes over the size and the interval (one step); the cube is made again at its new
    // size when it is next drawn.
    void Apply();

    void OnModelEvent(const ModelEvent& event) override;

private:
    Document& m_doc;
    int m_index = -1;
    bool m_updating = true;
    QComboBox* m_size;
    QLineEdit* m_interval;
};

}  // namespace scenara
