// The timeline (dialog 167 in the "Timeline Window" bar): time as a row of key cells under a
// ruler, and one row per track of what is shown, with its keys. It shows one of three things:
// the key tracks of the selected thing (mode 101), the current scene's camera cuts (102) or the
// project's scene sequence (103). The scene tree and the material editor choose what is shown
// through the Show* calls; the time is set by clicking or dragging in the ruler, typing into
// edit 1168, or spin 1167; button 1174 opens "Anim Setup". In mode 101 a drag selects a span of
// keys in a track and a right click on it offers to delete them; in modes 102 and 103 the mouse
// paints cuts. Everything is painted by the program.
//
// The timeline keeps no model pointers between events: what it shows is named by place
// (TrackGroupRef, KeyRateRef) and listed again after every change the document tells of. Keys
// written anywhere reach it as kKeyAdded notifications and repaint their cell.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "document/timeline_edits.h"
#include "scene/model_events.h"

class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QToolButton;

namespace scenara {

class Document;
class SpinButton;
class AnimPlayer;
class AnimTrack;
class Timeline;

// What the timeline shows.
enum TimelineMode : int {
    kTimelineTracks = 101,
    kTimelineCameraCuts = 102,
    kTimelineSceneSequence = 103,
};

// The arithmetic of the grid and the ruler: where keys, rows and times lie. Plain values so
// that tests check it without pixels.
struct TimelineGeometry {
    int rowHeight = 15;
    int cellWidth = 6;
    int firstKey = 0;
    int firstRow = 0;
    int nameWidth = 100;
    int rulerHeight = 20;
    int keyRate = 20;
    int totalKeys = 200;

    int SecondWidth() const { return keyRate * cellWidth; }
    // The key of the cell under x (grid or ruler coordinates).
    int KeyAtX(int x) const { return (x - nameWidth) / cellWidth + firstKey; }
    // The left edge of key `key`'s cell.
    int XOfKey(int key) const { return nameWidth + (key - firstKey) * cellWidth; }
    // The row under y (grid coordinates).
    int RowAtY(int y) const { return y / rowHeight + firstRow; }
    int YOfRow(int row) const { return (row - firstRow) * rowHeight; }
    // Whole cells right of the name column in a grid `width` wide, at most the total keys.
    int VisibleKeys(int width) const;
    // The time a ruler click at x sets: whole keys.
    float TimeAtRulerX(int x) const;
    // The key a time falls in.
    int KeyOfTime(float t) const { return static_cast<int>(static_cast<float>(keyRate) * t); }
    // The x of the current-time marker's cell, or -1 when it lies left of the cells.
    int MarkerX(float t) const;
    // The first key that keeps key k in view of `visible` cells, starting from firstKey.
    int FirstKeyShowing(int k, int visible) const;
};

// A selected run of keys in one track row (first <= last).
struct KeySpan {
    bool selected = false;
    int first = -1;
    int last = -1;
    bool Contains(int key) const { return selected && key >= first && key <= last; }
};

// The grid (dialog 165): names and keys, painted by the timeline.
class KeyGrid : public QWidget {
public:
    KeyGrid(Timeline& timeline, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    Timeline& m_timeline;
};

class Timeline : public QWidget, public ModelObserver {
public:
    Timeline(Document& doc, QWidget* parent);
    ~Timeline() override;

    // --- what is shown
    // Mode 101 with the current scene's tracks ("Scene"), or no tracks at all.
    void ShowSceneTracks(bool withTracks);
    // Mode 101 with the tracks of a frame (its transform, its material colours, its object's
    // kind), a light or a camera; other items show no tracks.
    void ShowThingTracks(const ItemRef& item);
    // Listing 0 := the tracks of pass `row` of material `material` of the current scene (the
    // material editor's selected pass); the mode and the other listings stay.
    void ShowPassTracks(int material, int row);
    // Mode 102: the current scene's cameras and its camera cuts.
    void ShowCameraCuts();
    // Mode 103: the project's scenes and its scene sequence.
    void ShowSceneSequence();
    // Mode 101 with exactly these listings (at most ten) and key-rate source.
    void ShowGroups(const std::vector<TrackGroupRef>& groups, const KeyRateRef& source);

    // --- time
    // Sets the shown time (and, with alsoScene, the current scene's), keeping the marker in
    // view. Nothing changes while t falls in the key already shown.
    void SetTime(float t, bool alsoScene);
    // Shows the played time (the project's in mode 103, else the current scene's).
    void RefreshTime();
    // Takes the key rate from `source`, clamped to 1..100 (the clamped value is written back,
    // as neither an undo step nor a modification), and the number of keys from the player.
    void SetKeyRateSource(const KeyRateRef& source);
    // Opens "Anim Setup" for the key rate, the length and the play mode; applies them as one step.
    void OpenAnimSetup();

    // --- state, for the editor and tests
    int Mode() const { return m_mode; }
    float Time() const { return m_time; }
    const TimelineGeometry& Geometry() const { return m_geo; }
    const KeyRateRef& KeyRateSource() const { return m_source; }
    // The rows as painted: title rows carry track -1.
    struct Row {
        std::string name;
        int listing = -1;
        int track = -1;                  // index in its listing; -1 for a title row
        int thing = -1;                  // camera slot (102) or scene entry (103)
        const AnimTrack* key = nullptr;  // the track, for matching notifications; never read
    };
    const std::vector<Row>& Rows();
    // The span of a track row (listing, track).
    KeySpan Span(int listing, int track) const;
    KeyGrid* Grid() const { return m_grid; }
    QLineEdit* TimeEdit() const { return m_edit; }
    SpinButton* Spin() const { return m_spin; }
    QToolButton* SetupButton() const { return m_setup; }
    QScrollBar* HorizontalBar() const { return m_hbar; }
    // The top-left corner of the grid in the timeline's own coordinates.
    QPoint GridOrigin() const;
    // The popup menu of a span ("Keys"); tests watch for it.
    static constexpr const char* kKeysMenuName = "146";

    void OnModelEvent(const ModelEvent& event) override;

    // Painting and the mouse (the grid forwards its own).
    void PaintGrid(QPainter& p, const QSize& size);
    void GridPress(QMouseEvent* e);
    void GridMove(QMouseEvent* e);
    void GridRelease(QMouseEvent* e);
    void GridWheel(int rows);
    void GridResized();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void PaintRuler(QPainter& p);
    void PaintMarker(QPainter& p, int height);
    void Relist();
    void ApplyKeyRate();
    AnimPlayer* ShownPlayer() const;
    void UpdateScrollBars();
    void ScrollToKey(int firstKey);
    void ClearSpans();
    void ShowEditTime();
    void OnTimeTyped(const QString& text);
    void OnSpin(int delta);
    // A time from the ruler or the spin.
    void SetTimeByHand(float t);
    void PaintCut(int key, int thing);
    void SetMode(int mode);
    void ShowSpanMenu(const QPoint& global, int listing, int track);
    const Row* RowAt(int y);

    Document& m_doc;
    int m_mode = kTimelineTracks;
    std::vector<TrackGroupRef> m_groups;  // the listings (at most ten)
    std::array<std::array<KeySpan, 20>, 10> m_spans{};
    std::vector<Row> m_rows;
    bool m_rowsDirty = true;
    TimelineGeometry m_geo;
    float m_time = 3.0f;
    KeyRateRef m_source;

    // Mouse state.
    enum Drag { kDragNone = 0, kDragSpan = 102, kDragCameraCuts = 103, kDragSceneCuts = 104 };
    int m_drag = kDragNone;
    bool m_rulerDrag = false;
    // Set while a typed time is applied: the field keeps what is typed.
    bool m_typing = false;
    int m_dragListing = -1;
    int m_dragTrack = -1;
    int m_anchorKey = -1;
    int m_lastPaintedKey = -1;
    std::unique_ptr<TimelineStep> m_step;
    QRect m_lastInvalidated;

    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    SpinButton* m_spin = nullptr;
    QToolButton* m_setup = nullptr;
    QWidget* m_scroller = nullptr;
    KeyGrid* m_grid = nullptr;
    QScrollBar* m_hbar = nullptr;
    QScrollBar* m_vbar = nullptr;
};

}  // namespace scenara
