/*
 * Places its one viewport child: SetViewport, SetFillMode and every resize end in Relayout, which
 * either stretches the viewport over the whole pane or puts it at the centred rectangle
 * ViewportInPane computes.
 */
#include "editor/view_pane.h"

#include "editor/viewport_layout.h"

namespace scenara {

ViewPane::ViewPane(QWidget* parent) : QWidget(parent) {
    setObjectName("59648");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(96, 96, 104));
    setPalette(p);
    setFocusPolicy(Qt::NoFocus);
}

void ViewPane::SetViewport(QWidget* viewport) {
    m_viewport = viewport;
    Relayout();
}

void ViewPane::SetFillMode(bool fill) {
    m_fill = fill;
    Relayout();
}

void ViewPane::Relayout() {
    // Resizes can arrive before SetViewport has run; until then there is nothing to place.
    if (!m_viewport) return;
    if (m_fill) {
        m_viewport->setGeometry(rect());
        return;
    }
    const ViewRect r = ViewportInPane(width(), height());
    m_viewport->setGeometry(r.x, r.y, r.width, r.height);
}

void ViewPane::resizeEvent(QResizeEvent*) { Relayout(); }

}  // namespace scenara
