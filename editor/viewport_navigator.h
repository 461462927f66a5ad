// Keyboard and mouse in the viewport: flying the active camera with the arrows and the number
// pad, speed keys, the animation keys, growing and shrinking, and mouse drags that turn or
// slide the camera (with Ctrl) or move and spin the selected thing. Speeds are set in the
// camera's frame and the transforms integrate them each frame.
//
// Drags are gestures of the document: the thing's state when the button went down and when it
// came up make one undo step. Flying the camera is not a step, except in recording mode, where
// the key the release writes makes it one.
#pragma once

#include <QPoint>
#include <functional>

#include "editor/viewport_input.h"
#include "scene/model_events.h"

class QWidget;

namespace scenara {

class Document;
class CTransform;
class CCamera;

// Speeds chosen with the number keys 1 to 6 (units per second).
inline constexpr float kMoveSpeeds[6] = {1.5f, 5.0f, 10.0f, 20.0f, 40.0f, 80.0f};
inline constexpr float kDefaultMoveSpeed = 15.0f;
inline constexpr float kDefaultTurnSpeed = 1.0f;
inline constexpr float kTurnSpeedStep = 0.005f;
// The mouse motion is smoothed: m := (m + d) × this.
inline constexpr float kMouseSmoothing = 0.33333334f;

class ViewportNavigator : public ViewportInput {
public:
    // `view` is the viewport widget (focus, cursor); `capsLock` says whether sub-mesh mode is on
    // (Caps Lock); `toggleMaterialEditor` serves the middle button.
    ViewportNavigator(Document& doc, QWidget& view, std::function<bool()> capsLock,
                      std::function<void()> toggleMaterialEditor);

    bool KeyPress(QKeyEvent& e) override;
    bool KeyRelease(QKeyEvent& e) override;
    bool MousePress(QMouseEvent& e) override;
    bool MouseRelease(QMouseEvent& e) override;
    bool MouseMove(QMouseEvent& e) override;
    void FocusLost() override;

    float MoveSpeed() const { return m_moveSpeed; }
    float TurnSpeed() const { return m_turnSpeed; }
    bool Dragging() const { return m_leftDrag || m_rightDrag; }
    // Where drags measure motion from: the screen centre while the cursor can be put there.
    QPoint Anchor() const { return m_anchor; }

private:
    CCamera* Camera() const;
    void LevelCamera(CCamera& camera);
    void Grow(float wrapFactor, float transformFactor);
    void BeginHold(const QPoint& globalPos);
    void EndHold();
    void StartCameraGesture();
    void EndCameraGesture();
    // The item a camera gesture concerns.
    ItemRef CameraItem() const;

    Document& m_doc;
    QWidget& m_view;
    std::function<bool()> m_capsLock;
    std::function<void()> m_toggleMaterialEditor;
    float m_moveSpeed = kDefaultMoveSpeed;
    float m_turnSpeed = kDefaultTurnSpeed;
    float m_mx = 0;
    float m_my = 0;
    bool m_leftDrag = false;
    bool m_rightDrag = false;
    ItemRef m_manipulated;
    bool m_objectGesture = false;
    bool m_cameraGesture = false;
    QPoint m_anchor;
    QPoint m_savedCursor;
    bool m_canWarp = false;
    bool m_cursorHidden = false;
};

}  // namespace scenara
