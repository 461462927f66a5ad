// The view pane (59648): fills the frame's client area and keeps the viewport at the largest
// 4:3 rectangle it holds, less a margin, centred. In full-screen mode the viewport fills it.
#pragma once

#include <QWidget>

namespace scenara {

class ViewPane : public QWidget {
public:
    explicit ViewPane(QWidget* parent);
    // The one child the pane places.
    void SetViewport(QWidget* viewport);
    void SetFillMode(bool fill);
    void Relayout();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* m_viewport = nullptr;
    bool m_fill = false;
};

}  // namespace scenara
