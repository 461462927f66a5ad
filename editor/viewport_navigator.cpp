/*
 * Turns viewport keys and mouse drags into camera flight, object and texture-wrap moves and
 * playback commands on the Document. Presses and moves set velocities and spins on the active
 * camera or the manipulated item's transform and write keys for them; releases zero them. Gestures
 * bracket this: a press or drag start may open one on the document, and the matching release or
 * lost focus closes it. While a button is held the cursor is hidden and, on xcb, put back at the
 * screen centre after each move, so motion is read as offsets from an anchor.
 */
#include "editor/viewport_navigator.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "document/document.h"
#include "objects/camera.h"
#include "objects/texture_wrap.h"
#include "objects/transform.h"
#include "persist/project.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// Speeds "in the world frame" turn about the world's axes.
const D3DXMATRIX& WorldFrame() {
    // Built once on first use and shared by every call.
    static const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return identity;
}

bool IsPad(const QKeyEvent& e) { return (e.modifiers() & Qt::KeypadModifier) != 0; }

// The number-pad digit of a key, or -1.
int PadDigit(const QKeyEvent& e) {
    // The keypad flag is required, so the digit row never counts here; those keys set speeds in
    // KeyPress.
    if (!IsPad(e) || e.key() < Qt::Key_0 || e.key() > Qt::Key_9) return -1;
    return e.key() - Qt::Key_0;
}

bool IsArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

}  // namespace

ViewportNavigator::ViewportNavigator(Document& doc, QWidget& view, std::function<bool()> capsLock,
                                     std::function<void()> toggleMaterialEditor)
    : m_doc(doc),
      m_view(view),
      m_capsLock(std::move(capsLock)),
      m_toggleMaterialEditor(std::move(toggleMaterialEditor)) {}

CCamera* ViewportNavigator::Camera() const {
    CScene* scene = m_doc.CurrentScene();
    return scene ? scene->Active() : nullptr;
}

ItemRef ViewportNavigator::CameraItem() const {
    CScene* scene = m_doc.CurrentScene();
    return scene ? ItemRef::Camera(m_doc.CurrentSceneIndex(), scene->ActiveCamera()) : ItemRef{};
}

// In recording mode the key a release writes is an undo step, with the motion before it.
void ViewportNavigator::StartCameraGesture() {
    // Outside recording, or while another gesture such as a mouse drag's is open, none starts and
    // m_cameraGesture stays false, so EndCameraGesture leaves the open one alone.
    if (!m_doc.Ctx().recording || m_doc.GestureOpen()) return;
    m_doc.BeginGesture(CameraItem());
    m_cameraGesture = true;
}

void ViewportNavigator::EndCameraGesture() {
    if (m_cameraGesture && m_doc.GestureOpen()) m_doc.EndGesture();
    m_cameraGesture = false;
    // Flying is saved with the scene even when it is no step.
    m_doc.MarkModified();
}

// Keeps the view direction d (the world matrix's third row) and builds an up vector with no roll:
// world Y with its part along d removed. Example: d = (0, 0.6, 0.8) gives (0, 0.64, -0.48),
// normalised to (0, 0.8, -0.6).
void ViewportNavigator::LevelCamera(CCamera& camera) {
    const D3DXMATRIX& w = camera.World();
    D3DXVECTOR3 d(w._31, w._32, w._33);
    D3DXVec3Normalize(&d, &d);
    D3DXVECTOR3 up(-d.y * d.x, 1.0f - d.y * d.y, -d.y * d.z);
    D3DXVec3Normalize(&up, &up);
    camera.SetOrientation(m_doc.Ctx(), d, up);
}

void ViewportNavigator::Grow(float wrapFactor, float transformFactor) {
    const Selection sel = m_doc.GetSelection();
    CScene* scene = m_doc.CurrentScene();
    if (!scene) return;
    // With a texture-wrap move target the tile is scaled as a merged "Tile" edit on its frame; the
    // lambda looks the wrap up again in the scene EditAccess gives it.
    if (MoveTarget(*scene, sel)) {
        m_doc.Edit(
            ItemRef::Frame(m_doc.CurrentSceneIndex(), sel.slot, sel.frame), kPropMaterials,
            [sel, wrapFactor](EditAccess& a) {
                if (TextureWrap* wrap = a.Scene() ? MoveTarget(*a.Scene(), sel) : nullptr)
                    wrap->SetTile(wrap->Tile().x * wrapFactor, wrap->Tile().y * wrapFactor);
            },
            EditMerge::kMerge, "Tile");
        return;
    }
    m_doc.SetSubMeshMode(m_capsLock());
    const ItemRef item = m_doc.ManipulatedItem();
    if (item.kind == ItemKind::kNone) return;
    EditAccess access(m_doc.Ctx(), item);
    const CTransform* t = access.Transform();
    if (!t) return;
    // Example: a scale of 2 becomes 2.06 after one keypad plus and 1.94 after one minus.
    m_doc.SetScale(item, t->Scale() * transformFactor, EditMerge::kMerge);
}

bool ViewportNavigator::KeyPress(QKeyEvent& e) {
    CCamera* camera = Camera();
    const int key = e.key();
    const int pad = PadDigit(e);
    const float s = m_moveSpeed;
    const float r = m_turnSpeed;
    // The checks run in order and the first match wins. Arrows and keypad 5 and 0 set a velocity
    // along the camera's own x, y or z at the move speed; it lasts until KeyRelease.
    if (camera && (IsArrow(key) || pad == 5 || pad == 0)) {
        StartCameraGesture();
        const D3DXMATRIX* frame = &camera->World();
        if (key == Qt::Key_Left) camera->SetVelocity(frame, -s, 0, 0);
        if (key == Qt::Key_Right) camera->SetVelocity(frame, s, 0, 0);
        if (key == Qt::Key_Up) camera->SetVelocity(frame, 0, s, 0);
        if (key == Qt::Key_Down) camera->SetVelocity(frame, 0, -s, 0);
        if (pad == 5) camera->SetVelocity(frame, 0, 0, s);
        if (pad == 0) camera->SetVelocity(frame, 0, 0, -s);
        return true;
    }
    // Pad 0 and 5 went above. 8 and 2 spin about the x component, 1 and 3 about y, 7 and 9 about
    // z, all in the camera's frame; 4 and 6 spin about the world's y through WorldFrame.
    if (camera && pad >= 1 && pad <= 9) {
        StartCameraGesture();
        const D3DXMATRIX* frame = &camera->World();
        switch (pad) {
        case 8: camera->SetWorldSpin(frame, -r, 0, 0); break;
        case 2: camera->SetWorldSpin(frame, r, 0, 0); break;
        case 1: camera->SetWorldSpin(frame, 0, -r, 0); break;
        case 3: camera->SetWorldSpin(frame, 0, r, 0); break;
        case 4: camera->SetWorldSpin(&WorldFrame(), 0, -r, 0); break;
        case 6: camera->SetWorldSpin(&WorldFrame(), 0, r, 0); break;
        case 7: camera->SetWorldSpin(frame, 0, 0, r); break;
        case 9: camera->SetWorldSpin(frame, 0, 0, -r); break;
        default: break;
        }
        return true;
    }
    // Levels the camera and keys its orientation within this one press; the key is used even with
    // no camera.
    if (IsPad(e) && (key == Qt::Key_Period || key == Qt::Key_Comma || key == Qt::Key_Delete)) {
        if (camera) {
            StartCameraGesture();
            LevelCamera(*camera);
            camera->KeyOrientation(m_doc.Ctx());
            EndCameraGesture();
        }
        return true;
    }
    if (IsPad(e) && key == Qt::Key_Plus) {
        Grow(1.02f, 1.03f);
        return true;
    }
    if (IsPad(e) && key == Qt::Key_Minus) {
        Grow(0.98f, 0.97f);
        return true;
    }
    // Digits 1 to 6 pick kMoveSpeeds by index 0 to 5; 8 and 9 change the turn speed by
    // kTurnSpeedStep.
    if (!IsPad(e) && key >= Qt::Key_1 && key <= Qt::Key_6) {
        m_moveSpeed = kMoveSpeeds[key - Qt::Key_1];
        return true;
    }
    if (!IsPad(e) && key == Qt::Key_8) {
        m_turnSpeed += kTurnSpeedStep;
        return true;
    }
    if (!IsPad(e) && key == Qt::Key_9) {
        m_turnSpeed -= kTurnSpeedStep;
        return true;
    }
    AnimPlayer* player = m_doc.Project().AnimationTarget();
    // Playback letters act only with no modifier besides keypad; an unlisted key returns false for
    // the base class, and a handled one posts kTimeChanged.
    if (player && (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_W: player->FirstKey(); break;
        case Qt::Key_E: player->PrevKey(); break;
        case Qt::Key_R: player->NextKey(); break;
        case Qt::Key_T: player->LastKey(); break;
        case Qt::Key_U: player->Play(kPlayOnce); break;
        case Qt::Key_I: player->Play(kPlayLoop); break;
        case Qt::Key_O: player->Play(kPlayPingPong); break;
        case Qt::Key_Y: player->Stop(); break;
        default: return false;
        }
        m_doc.Post(ModelEventType::kTimeChanged);
        return true;
    }
    return false;
}

bool ViewportNavigator::KeyRelease(QKeyEvent& e) {
    // Auto-repeat releases are swallowed, so a held key keeps its motion until the real release.
    if (e.isAutoRepeat()) return true;
    CCamera* camera = Camera();
    const int pad = PadDigit(e);
    if (!camera) return false;
    // Stops the motion, keys the position reached (the orientation below), then closes a gesture
    // StartCameraGesture opened.
    if (IsArrow(e.key()) || pad == 0 || pad == 5) {
        camera->SetVelocity(0, 0, 0);
        camera->KeyPosition(m_doc.Ctx());
        EndCameraGesture();
        return true;
    }
    if (pad >= 1 && pad <= 9) {
        camera->SetWorldSpin(0, 0, 0);
        camera->KeyOrientation(m_doc.Ctx());
        EndCameraGesture();
        return true;
    }
    return false;
}

void ViewportNavigator::BeginHold(const QPoint& globalPos) {
    // The real cursor place is kept for EndHold, and m_mx and m_my restart at zero so no smoothing
    // carries over from an earlier drag.
    m_savedCursor = globalPos;
    QScreen* screen = m_view.screen();
    const QPoint centre = screen ? screen->geometry().topLeft() +
                                       QPoint(screen->geometry().width() / 2,
                                              screen->geometry().height() / 2)
                                 : globalPos;
    // Where the cursor cannot be put (Wayland), motion is measured from the last position.
    QCursor::setPos(screen, centre);
    // Elsewhere the anchor starts at the press point and follows the cursor on each move.
    m_canWarp = QGuiApplication::platformName() == "xcb";
    m_anchor = m_canWarp ? centre : globalPos;
    if (!m_cursorHidden) {
        m_view.setCursor(Qt::BlankCursor);
        m_cursorHidden = true;
    }
    m_mx = 0;
    m_my = 0;
}

void ViewportNavigator::EndHold() {
    if (m_canWarp) QCursor::setPos(m_view.screen(), m_savedCursor);
    if (m_cursorHidden) {
        m_view.unsetCursor();
        m_cursorHidden = false;
    }
    if (CCamera* camera = Camera()) camera->SetWorldSpin(0, 0, 0);
}

bool ViewportNavigator::MousePress(QMouseEvent& e) {
    // The middle button only toggles the material editor. Left and right pick at the press point,
    // select what was hit, grab the mouse and start the hold.
    if (e.button() == Qt::MiddleButton) {
        if (m_toggleMaterialEditor) m_toggleMaterialEditor();
        return true;
    }
    if (e.button() != Qt::LeftButton && e.button() != Qt::RightButton) return false;
    // Picking is in device pixels: at ratio 2 a click at (100, 50) picks at (200, 100).
    const qreal dpr = m_view.devicePixelRatioF();
    m_doc.SetSubMeshMode(m_capsLock());
    const PickHit hit = m_doc.PickAt(static_cast<int>(e.position().x() * dpr),
                                     static_cast<int>(e.position().y() * dpr));
    m_doc.Select(Selection::FromPick(hit));
    m_view.grabMouse();
    if (e.button() == Qt::LeftButton) m_leftDrag = true;
    if (e.button() == Qt::RightButton) m_rightDrag = true;
    BeginHold(e.globalPosition().toPoint());
    // What this drag may change becomes one step when the buttons come up.
    if (!m_doc.GestureOpen()) {
        const Selection sel = m_doc.GetSelection();
        CScene* scene = m_doc.CurrentScene();
        ItemRef item;
        // Ctrl drags fly the camera, so the gesture is on the camera, and only while recording;
        // otherwise a texture-wrap target's frame, else the manipulated item.
        if (e.modifiers() & Qt::ControlModifier) {
            if (m_doc.Ctx().recording) item = CameraItem();
        } else if (scene && MoveTarget(*scene, sel)) {
            item = ItemRef::Frame(m_doc.CurrentSceneIndex(), sel.slot, sel.frame);
        } else {
            item = m_doc.ManipulatedItem();
        }
        if (item.kind != ItemKind::kNone) {
            m_doc.BeginGesture(item);
            m_objectGesture = true;
        }
    }
    return true;
}

bool ViewportNavigator::MouseRelease(QMouseEvent& e) {
    if (e.button() != Qt::LeftButton && e.button() != Qt::RightButton) return false;
    m_view.releaseMouse();
    // m_manipulated is the item MouseMove last chose, so the release stops the transform the moves
    // drove: left its spin, right its velocity.
    EditAccess access(m_doc.Ctx(), m_manipulated);
    CTransform* target = m_manipulated.kind == ItemKind::kNone ? nullptr : access.Transform();
    if (e.button() == Qt::LeftButton) {
        m_leftDrag = false;
        EndHold();
        if (target) target->SetWorldSpin(0, 0, 0);
    } else {
        m_rightDrag = false;
        EndHold();
        if (target) target->SetVelocity(0, 0, 0);
    }
    // The gesture closes only once both buttons are up, so a drag that passes from one button to
    // the other stays one gesture.
    if (!m_leftDrag && !m_rightDrag && m_objectGesture) {
        if (m_doc.GestureOpen()) m_doc.EndGesture();
        m_objectGesture = false;
    }
    return true;
}

bool ViewportNavigator::MouseMove(QMouseEvent& e) {
    // Any move over the view takes keyboard focus, so flight keys work without a click.
    m_view.setFocus(Qt::MouseFocusReason);
    const QPoint global = e.globalPosition().toPoint();
    const bool left = e.buttons() & Qt::LeftButton;
    const bool right = e.buttons() & Qt::RightButton;
    const bool ctrl = e.modifiers() & Qt::ControlModifier;
    const bool shift = e.modifiers() & Qt::ShiftModifier;
    if (m_leftDrag || m_rightDrag) {
        // The smoothing adds the offset to the previous value and scales the sum, so with factor f
        // a steady move of d per event settles at d·f/(1−f).
        const QPoint d = global - m_anchor;
        if (m_canWarp)
            QCursor::setPos(m_view.screen(), m_anchor);  // back to the centre for the next move
        else
            m_anchor = global;
        m_mx = (m_mx + d.x()) * kMouseSmoothing;
        m_my = (m_my + d.y()) * kMouseSmoothing;
    }
    const float mx = m_mx;
    const float my = m_my;
    CCamera* camera = Camera();
    if (!camera) return true;
    const D3DXMATRIX* frame = &camera->World();
    // Ctrl+left turns the camera, levelled first so it never rolls: vertical motion spins about x,
    // horizontal about y.
    if (left && ctrl && m_leftDrag) {
        LevelCamera(*camera);
        camera->SetWorldSpin(frame, my, mx, 0);
        return true;
    }
    camera->SetWorldSpin(0, 0, 0);
    // Ctrl+Shift+right moves the camera in its x–z plane, Ctrl+right in its x–y plane; each move
    // is keyed at once.
    if (right && ctrl && shift && m_rightDrag) {
        camera->SetVelocity(frame, mx, 0, -my);
        camera->KeyPosition(m_doc.Ctx());
        return true;
    }
    if (right && ctrl && m_rightDrag) {
        camera->SetVelocity(frame, mx, -my, 0);
        camera->KeyPosition(m_doc.Ctx());
        return true;
    }
    CScene* scene = m_doc.CurrentScene();
    const Selection sel = m_doc.GetSelection();
    // With a texture-wrap target, drags move the wrap instead: motion scaled by 0.001 is turned by
    // the camera's rotation alone (translation zeroed) to follow the screen; right sets the
    // offset, left the rotation, no drag zeroes the wrap's velocity.
    if (TextureWrap* wrap = scene ? MoveTarget(*scene, sel) : nullptr) {
        D3DXMATRIX rot = camera->World();
        rot._41 = rot._42 = rot._43 = 0;
        if (right && m_rightDrag) {
            D3DXVECTOR3 v(mx * 0.001f, -my * 0.001f, 0), out;
            D3DXVec3TransformNormal(&out, &v, &rot);
            wrap->SetOffset(out.x, out.y, out.z);
            return true;
        }
        if (left && m_leftDrag) {
            D3DXVECTOR3 v(-my * 0.001f, mx * 0.001f, 0), out;
            D3DXVec3TransformNormal(&out, &v, &rot);
            wrap->SetRotation(out.x, out.y, out.z);
            return true;
        }
        wrap->SetWrapVelocity(0, 0);
    }
    m_doc.SetSubMeshMode(m_capsLock());
    m_manipulated = m_doc.ManipulatedItem();
    EditAccess access(m_doc.Ctx(), m_manipulated);
    CTransform* target = m_manipulated.kind == ItemKind::kNone ? nullptr : access.Transform();
    if (target) {
        // Without Ctrl the same drags move the item in the camera's frame: Shift+right in x–z,
        // right in x–y, left spins it; each writes a key.
        if (right && shift && m_rightDrag) {
            target->SetVelocity(frame, mx, 0, -my);
            target->KeyPosition(m_doc.Ctx());
            return true;
        }
        if (right && m_rightDrag) {
            target->SetVelocity(frame, mx, -my, 0);
            target->KeyPosition(m_doc.Ctx());
            return true;
        }
        if (left && m_leftDrag) {
            target->SetWorldSpin(frame, -my, -mx, 0);
            target->KeyOrientation(m_doc.Ctx());
            return true;
        }
    }
    // With no drag that applies, plain hovering included, the camera stops both ways, and the move
    // still counts as used.
    camera->SetWorldSpin(0, 0, 0);
    camera->SetVelocity(0, 0, 0);
    return true;
}

void ViewportNavigator::FocusLost() {
    // A key released elsewhere never reaches us: stop what the keys started.
    if (CCamera* camera = Camera()) {
        camera->SetVelocity(0, 0, 0);
        camera->SetWorldSpin(0, 0, 0);
    }
    // Only the camera's gesture closes here; a mouse gesture waits for its buttons.
    if (m_cameraGesture) EndCameraGesture();
}

}  // namespace scenara
