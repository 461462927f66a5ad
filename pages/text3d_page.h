// The 3D text page (dialog 161, "3D Text Settings"): the text, extrusion, deviation and font of
// a 3D text. ">>" chooses a font among the faces fontconfig knows; nothing reaches the text
// until "Apply", which writes everything as one step and so rebuilds the mesh.
#pragma once

#include <functional>
#include <string>

#include "pages/kind_page.h"

class QLineEdit;
class QPushButton;

namespace scenara {

// The font a 3D text is built in: face name, height, weight (100..900, 400 normal), italic.
struct TextFontChoice {
    std::string face;
    int height = 12;
    int weight = 400;
    int italic = 0;
};

class Text3DPage : public KindPage {
public:
    Text3DPage(Document& doc, QWidget* parent);

    // The font dialog: edits `font` and returns true, or false when cancelled. The default
    // is a font dialog over the system's (fontconfig's) faces.
    std::function<bool(TextFontChoice& font, QWidget* parent)> chooseFont;
    const TextFontChoice& FontChoice() const { return m_font; }

    // ">>" and "Apply".
    void ChooseFont();
    void Apply();
    void OnModelEvent(const ModelEvent& event) override;

protected:
    void Fill() override;

private:
    QLineEdit* m_text = nullptr;
    QLineEdit* m_extrude = nullptr;
    QLineEdit* m_deviation = nullptr;
    QLineEdit* m_faceName = nullptr;
    TextFontChoice m_font;
};

// The font dialog over the system's faces (QFontDialog; its families come from fontconfig).
bool ChooseFontWithDialog(TextFontChoice& font, QWidget* parent);

}  // namespace scenara
