// What the viewport does with its keyboard and mouse input. Each returns true when it used the
// event.
#pragma once

class QKeyEvent;
class QMouseEvent;

namespace scenara {

class ViewportInput {
public:
    virtual ~ViewportInput() = default;
    virtual bool KeyPress(QKeyEvent& e) = 0;
    virtual bool KeyRelease(QKeyEvent& e) = 0;
    virtual bool MousePress(QMouseEvent& e) = 0;
    virtual bool MouseRelease(QMouseEvent& e) = 0;
    virtual bool MouseMove(QMouseEvent& e) = 0;
    virtual void FocusLost() = 0;
};

}  // namespace scenara
