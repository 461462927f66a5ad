/*
 * Provides a timeline panel: a ruler with a time field, a spin button and an anim-setup button,
 * above a scroll area whose KeyGrid forwards its painting, mouse, wheel and resize events back to
 * Timeline. The rows depend on the mode: track listings from m_groups (a title row plus up to 20
 * track rows each), one row per camera of the current scene, or one row per scene. Rows are
 * rebuilt lazily through Rows() while m_rowsDirty is set. ApplyKeyRate reads the key rate from
 * m_source and derives totalKeys from the shown player's length before scroll bars and time are
 * updated. Cut drags are wrapped in a TimelineStep that is finished on button release, and model
 * events arrive through OnModelEvent.
 */
#include "editor/timeline.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "document/document.h"
#include "objects/anim_player.h"
#include "objects/anim_track.h"
#include "objects/camera.h"
#include "objects/frame.h"
#include "pages/anim_setup_dialog.h"
#include "pages/page_fields.h"
#include "persist/project.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// ShowGroups keeps at most this many groups, and Span rejects listing indices at or beyond it.
constexpr int kMaxListings = 10;
// Relist takes at most this many tracks from one listing, and Span rejects track indices at or
// beyond it.
constexpr int kMaxListingTracks = 20;
// Relist drops every row past this count.
constexpr int kMaxRows = 100;
constexpr int kTimeTextLength = 19;

const QColor kKeyColour(0, 0, 255);
const QColor kTimeColour(221, 0, 0);
const QColor kGridColour(136, 136, 136);
const QColor kHalfSecondDark(153, 136, 153);

QFont PixelFont(int pixels) {
    QFont f("Arial");
    f.setPixelSize(pixels);
    return f;
}

// The leading decimal number of a typed time; 0 when there is none.
float ReadTime(const QString& text) {
    // Accepts an optional sign and then digits with an optional fraction, or a bare fraction:
    // "12.5s" gives 12.5, ".5" gives 0.5, and "abc" gives 0.
    static const QRegularExpression number("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+))");
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toFloat() : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry

int TimelineGeometry::VisibleKeys(int width) const {
    // Guards the division below.
    if (cellWidth <= 0) return 0;
    // Counts whole cells right of the name column, capped at totalKeys: width 500, nameWidth 100
    // and cellWidth 10 give 40 keys.
    return std::clamp((width - nameWidth) / cellWidth, 0, std::max(totalKeys, 0));
}

float TimelineGeometry::TimeAtRulerX(int x) const {
    // Converts the key under x to seconds, with the rate floored at 1: key 25 at rate 10 gives 2.5
    // s.
    return static_cast<float>(KeyAtX(x)) / static_cast<float>(std::max(keyRate, 1));
}

int TimelineGeometry::MarkerX(float t) const {
    const int x = nameWidth + cellWidth * (KeyOfTime(t) - firstKey);
    // Gives -1 when the time's key lies left of the first shown key; callers then draw no marker.
    return x >= nameWidth ? x : -1;
}

int TimelineGeometry::FirstKeyShowing(int k, int visible) const {
    // A key before the view becomes the first shown key.
    if (k < firstKey) return k;
    // A key past the last three columns scrolls the view so that the key sits at column visible -
    // 3. With 40 visible, firstKey 0 and key 38, the first key becomes 1; key 37 leaves the view
    // alone.
    if (visible < k - firstKey + 3) return k - visible + 3;
    return firstKey;
}

// ---------------------------------------------------------------------------------------------
// The grid widget

KeyGrid::KeyGrid(Timeline& timeline, QWidget* parent) : QWidget(parent), m_timeline(timeline) {
    setObjectName("165");
    // PaintGrid fills the whole area first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

void KeyGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_timeline.PaintGrid(p, size());
}

void KeyGrid::mousePressEvent(QMouseEvent* e) {
    m_timeline.GridPress(e);
}
void KeyGrid::mouseMoveEvent(QMouseEvent* e) {
    m_timeline.GridMove(e);
}
void KeyGrid::mouseReleaseEvent(QMouseEvent* e) {
    m_timeline.GridRelease(e);
}
void KeyGrid::wheelEvent(QWheelEvent* e) {
    // Each wheel event moves exactly one row, up for a forward turn, whatever the delta's size.
    m_timeline.GridWheel(e->angleDelta().y() > 0 ? -1 : 1);
    e->accept();
}
void KeyGrid::resizeEvent(QResizeEvent*) {
    // The scroll ranges depend on the grid's size.
    m_timeline.GridResized();
}

// ---------------------------------------------------------------------------------------------
// The panel

Timeline::Timeline(Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setObjectName("167");
    QFont small = font();
    small.setPixelSize(10);
    m_label = new QLabel("Time :", this);
    m_label->setFont(small);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("1168");
    m_edit->setMaxLength(kTimeTextLength);
    m_edit->setFont(small);
    m_spin = new SpinButton(this);
    m_spin->setObjectName("1167");
    m_spin->Up()->setFixedSize(16, 10);
    m_spin->Down()->setFixedSize(16, 10);
    m_setup = new QToolButton(this);
    m_setup->setObjectName("1174");
    m_setup->setText("@");
    m_setup->setToolTip("Anim Setup");
    m_setup->setFocusPolicy(Qt::NoFocus);

    m_scroller = new QWidget(this);
    m_scroller->setObjectName("166");
    m_grid = new KeyGrid(*this, m_scroller);
    m_hbar = new QScrollBar(Qt::Horizontal, m_scroller);
    m_vbar = new QScrollBar(Qt::Vertical, m_scroller);
    m_hbar->setSingleStep(2);
    m_vbar->setSingleStep(1);
    m_hbar->hide();
    m_vbar->hide();
    // Room for the ruler and at least one row.
    setMinimumHeight(m_geo.rulerHeight + m_geo.rowHeight);
    // The span menu is the timeline's own; right clicks go no further (the main window would
    // offer its bars).
    setContextMenuPolicy(Qt::PreventContextMenu);
    m_grid->setContextMenuPolicy(Qt::PreventContextMenu);

    // textEdited fires only for user typing, not for setText, so ShowEditTime's writes never come
    // back here as input.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& t) { OnTimeTyped(t); });
    // Dropping focus lets ShowEditTime, which skips a focused field, rewrite the time in its
    // two-decimal form.
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        m_edit->clearFocus();
        ShowEditTime();
    });
    m_spin->onStep = [this](int delta) { OnSpin(delta); };
    connect(m_setup, &QToolButton::clicked, this, [this] { OpenAnimSetup(); });
    // The ruler is repainted too, because its labels and marker follow firstKey.
    connect(m_hbar, &QScrollBar::valueChanged, this, [this](int v) {
        m_geo.firstKey = v;
        m_grid->update();
        update();
    });
    // Only the grid has rows, so the ruler is left alone.
    connect(m_vbar, &QScrollBar::valueChanged, this, [this](int v) {
        m_geo.firstRow = v;
        m_grid->update();
    });

    // Matched by RemoveObserver in the destructor.
    m_doc.Events().AddObserver(this);
    // Runs with the default m_source, which also sizes the scroll bars and loads the time.
    ApplyKeyRate();
}

Timeline::~Timeline() {
    // The step is destroyed without Finish being called.
    m_doc.Events().RemoveObserver(this);
    // A drag cut short still leaves its step.
    m_step.reset();
}

QPoint Timeline::GridOrigin() const {
    // The grid's top-left corner in this widget's coordinates: the scroller's position plus the
    // grid's offset inside it.
    return m_scroller->geometry().topLeft() + m_grid->pos();
}

void Timeline::resizeEvent(QResizeEvent*) {
    const int h = m_geo.rulerHeight;
    // The four controls share the ruler's height at fixed x positions, and the scroller takes
    // everything below the ruler.
    m_label->setGeometry(1, 0, 31, h);
    m_edit->setGeometry(32, 1, 34, h - 2);
    m_spin->setGeometry(66, 0, 16, h);
    m_setup->setGeometry(82, 1, 18, h - 2);
    m_scroller->setGeometry(0, h, width(), std::max(0, height() - h));
    UpdateScrollBars();
}

// ---------------------------------------------------------------------------------------------
// What is shown

void Timeline::SetMode(int mode) {
    // The project is told whether the sequence is shown; rows are only marked dirty here, and
    // callers re-list through SetKeyRateSource or ApplyKeyRate.
    m_mode = mode;
    m_doc.Project().SetTimelineShowsProject(mode == kTimelineSceneSequence);
    m_rowsDirty = true;
    m_geo.firstRow = 0;
}

void Timeline::ShowSceneTracks(bool withTracks) {
    SetMode(kTimelineTracks);
    m_groups.clear();
    ClearSpans();
    // Without tracks the group list stays empty, so track mode shows no rows.
    if (withTracks) {
        const ItemRef scene = ItemRef::Scene(m_doc.CurrentSceneIndex());
        m_groups.push_back({TrackGroupRef::Kind::kScene, scene});
        SetKeyRateSource({KeyRateRef::Kind::kScene, scene});
        return;
    }
    ApplyKeyRate();
}

void Timeline::ShowThingTracks(const ItemRef& item) {
    SetMode(kTimelineTracks);
    m_groups.clear();
    ClearSpans();
    using G = TrackGroupRef::Kind;
    switch (item.kind) {
        case ItemKind::kObject:
        case ItemKind::kFrame: {
            // A negative frame index becomes frame 0.
            const ItemRef frame = ItemRef::Frame(item.scene, item.slot, std::max(item.frame, 0));
            // Listings without tracks (no colours override, no kind) show no rows.
            m_groups.push_back({G::kTransform, frame});
            m_groups.push_back({G::kColours, frame});
            // The kind listing is keyed by the object rather than by its frame.
            m_groups.push_back({G::kObjectKind, ItemRef::Object(item.scene, item.slot)});
            SetKeyRateSource({KeyRateRef::Kind::kTransform, frame});
            return;
        }
        case ItemKind::kLight:
            m_groups.push_back({G::kTransform, item});
            m_groups.push_back({G::kLight, item});
            SetKeyRateSource({KeyRateRef::Kind::kLight, item});
            return;
        case ItemKind::kCamera:
            m_groups.push_back({G::kTransform, item});
            m_groups.push_back({G::kCamera, item});
            SetKeyRateSource({KeyRateRef::Kind::kCamera, item});
            return;
        // Any other item shows no rows and keeps the previous key-rate source.
        default:
            ApplyKeyRate();
            return;
    }
}

void Timeline::ShowPassTracks(int material, int row) {
    const ItemRef materials = ItemRef::Materials(m_doc.CurrentSceneIndex());
    // The mode and other listings are kept; only the first listing is replaced, and it is created
    // when there is none.
    if (m_groups.empty()) m_groups.resize(1);
    m_groups[0] = {TrackGroupRef::Kind::kPass, materials, material, row};
    // Clears the selected spans of listing 0 only.
    m_spans[0] = {};
    m_rowsDirty = true;
    SetKeyRateSource({KeyRateRef::Kind::kScene, ItemRef::Scene(m_doc.CurrentSceneIndex())});
}

void Timeline::ShowCameraCuts() {
    SetMode(kTimelineCameraCuts);
    ClearSpans();
    SetKeyRateSource({KeyRateRef::Kind::kScene, ItemRef::Scene(m_doc.CurrentSceneIndex())});
}

void Timeline::ShowSceneSequence() {
    SetMode(kTimelineSceneSequence);
    ClearSpans();
    SetKeyRateSource({KeyRateRef::Kind::kProject, ItemRef::Project()});
}

void Timeline::ShowGroups(const std::vector<TrackGroupRef>& groups, const KeyRateRef& source) {
    SetMode(kTimelineTracks);
    // Groups past kMaxListings are dropped.
    m_groups.assign(groups.begin(),
                    groups.begin() + std::min<std::size_t>(groups.size(), kMaxListings));
    ClearSpans();
    SetKeyRateSource(source);
}

const std::vector<Timeline::Row>& Timeline::Rows() {
    // Re-lists only when something marked the rows dirty.
    if (m_rowsDirty) Relist();
    return m_rows;
}

void Timeline::Relist() {
    m_rows.clear();
    m_rowsDirty = false;
    Context& ctx = m_doc.Ctx();
    if (m_mode == kTimelineTracks) {
        for (int i = 0; i < static_cast<int>(m_groups.size()); ++i) {
            TrackListing listing;
            // A listing with no tracks contributes no rows at all, not even its title.
            const int n = std::min(ListTrackGroup(ctx, m_groups[i], listing), kMaxListingTracks);
            if (n <= 0) continue;
            // The listing index is the group's position in m_groups even when earlier listings
            // were skipped, so it indexes m_groups and m_spans directly. Title rows carry track
            // -1.
            m_rows.push_back({listing.title, i, -1, -1, nullptr});
            for (int t = 0; t < n; ++t)
                m_rows.push_back({listing.names[t], i, t, -1, listing.tracks[t]});
        }
    } else if (m_mode == kTimelineCameraCuts) {
        // The row's thing is the camera slot; empty slots make no row, so row and slot indices
        // differ, and PaintGrid maps between them.
        if (CScene* scene = m_doc.CurrentScene())
            for (int slot = 0; slot < kMaxCameras; ++slot)
                if (CCamera* c = scene->Camera(slot))
                    m_rows.push_back({c->Name(), -1, -1, slot, nullptr});
    } else {
        // The row's thing is the scene index, and missing scenes are skipped as with cameras.
        for (int i = 0; i < kMaxScenes; ++i)
            if (CScene* s = m_doc.Scene(i)) m_rows.push_back({s->Name(), -1, -1, i, nullptr});
    }
    if (static_cast<int>(m_rows.size()) > kMaxRows) m_rows.resize(kMaxRows);
}

KeySpan Timeline::Span(int listing, int track) const {
    // Title rows (track -1) and out-of-range indices get an empty span.
    if (listing < 0 || listing >= kMaxListings || track < 0 || track >= kMaxListingTracks)
        return {};
    return m_spans[listing][track];
}

void Timeline::ClearSpans() {
    for (auto& listing : m_spans) listing.fill(KeySpan{});
}

// ---------------------------------------------------------------------------------------------
// Key rate and time

AnimPlayer* Timeline::ShownPlayer() const {
    // In sequence mode the project is the player; otherwise it is the current scene, which may be
    // null.
    if (m_mode == kTimelineSceneSequence) return &m_doc.Project();
    return m_doc.CurrentScene();
}

void Timeline::SetKeyRateSource(const KeyRateRef& source) {
    m_source = source;
    // A new source normally comes with new groups, so the rows are re-listed.
    m_rowsDirty = true;
    ApplyKeyRate();
}

void Timeline::ApplyKeyRate() {
    Context& ctx = m_doc.Ctx();
    if (std::optional<float> rate = ReadKeyRate(ctx, m_source)) {
        const float clamped = ClampKeyRate(*rate);
        // Straight into the model: neither a step nor a modification.
        if (!(clamped == *rate)) WriteKeyRate(ctx, m_source, clamped);
        // The clamped rate is truncated to whole keys per second: 12.7 gives 12.
        m_geo.keyRate = static_cast<int>(clamped);
    }
    // With no readable rate the previous one stays, and 10 is used only when that is not positive.
    if (m_geo.keyRate <= 0) m_geo.keyRate = 10;
    if (AnimPlayer* player = ShownPlayer()) {
        // One key lasts 1/rate seconds: 0.04 s at rate 25.
        player->SetKeyStep(1.0f / static_cast<float>(m_geo.keyRate));
        const double keys = static_cast<double>(m_geo.keyRate) * player->Length();
        // Key count = rate × length: 10 × 12.5 s gives 125. Non-finite values give 0, and the
        // clamp keeps the cast within int range.
        m_geo.totalKeys = std::isfinite(keys) ? static_cast<int>(std::clamp(keys, 0.0, 1e8)) : 0;
    }
    // Scroll bars come before RefreshTime because SetTime's scrolling needs the new totalKeys and
    // grid width.
    UpdateScrollBars();
    RefreshTime();
    m_grid->update();
    update();
}

void Timeline::SetTime(float t, bool alsoScene) {
    // A time that maps to the same key as m_time changes nothing, not even m_time or the scene.
    if (m_geo.KeyOfTime(t) == m_geo.KeyOfTime(m_time)) return;
    // The last valid time is totalKeys / keyRate seconds.
    const float end = static_cast<float>(m_geo.totalKeys) / static_cast<float>(m_geo.keyRate);
    // Negative and NaN times both become 0.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > end) t = end;
    m_time = t;
    if (alsoScene) {
        if (CScene* scene = m_doc.CurrentScene()) {
            scene->SetCurrent(t);
            // Posted only when a scene exists to take the time.
            m_doc.Post(ModelEventType::kTimeChanged);
        }
    }
    // Keep the marker in view (once the grid has a size to show it in).
    const int visible = m_geo.VisibleKeys(m_grid->width());
    if (visible > 0) ScrollToKey(m_geo.FirstKeyShowing(m_geo.KeyOfTime(t), visible));
    m_grid->update();
    update();
}

void Timeline::RefreshTime() {
    if (m_doc.Project().PackageFlag() != 0) return;
    float t = 0.0f;
    // The sequence reads the project's time, other modes the current scene's, and 0 with no scene.
    if (m_mode == kTimelineSceneSequence)
        t = m_doc.Project().Current();
    else if (CScene* scene = m_doc.CurrentScene())
        t = scene->Current();
    // false, because the time was just read from the scene.
    SetTime(t, false);
    ShowEditTime();
}

void Timeline::ShowEditTime() {
    // Typing is never overwritten; leaving the field shows the time again.
    if (m_edit->hasFocus() || m_typing) return;
    // Two decimals: 1.5 shows as "1.50".
    m_edit->setText(QString::asprintf("%.2f", static_cast<double>(m_time)));
}

void Timeline::OnTimeTyped(const QString& text) {
    m_typing = true;
    // "2.5x" moves to 2.5 s and updates the scene; text with no number moves to 0.
    SetTime(ReadTime(text), true);
    m_typing = false;
}

void Timeline::SetTimeByHand(float t) {
    // The scene sequence's time is the project's: its player seeks there, switching scenes.
    if (m_mode == kTimelineSceneSequence) {
        SetTime(t, false);
        // Seeks to m_time, the clamped value, rather than the raw t.
        m_doc.Project().SeekProject(m_time);
        m_doc.Post(ModelEventType::kTimeChanged);
    } else {
        SetTime(t, true);
    }
    // Dropping focus first lets ShowEditTime write the time.
    m_edit->clearFocus();
    ShowEditTime();
}

void Timeline::OnSpin(int delta) {
    // Moves by delta keys, subtracted: at rate 10, delta 1 from 2.0 s gives 1.9 s.
    const float t = m_time - static_cast<float>(delta) / static_cast<float>(m_geo.keyRate);
    SetTimeByHand(t);
}

void Timeline::OpenAnimSetup() {
    AnimPlayer* player = ShownPlayer();
    if (!player) return;
    int rate = m_geo.keyRate;
    float length = player->Length();
    int mode = player->Mode();
    // The dialog edits local copies, so a cancel leaves the model untouched.
    if (!CAnimSetupDlg::Run(this, rate, &length, mode)) return;
    const ItemRef playerItem = m_mode == kTimelineSceneSequence
                                   ? ItemRef::Project()
                                   : ItemRef::Scene(m_doc.CurrentSceneIndex());
    std::vector<ItemRef> items{playerItem};
    // The step covers the player's item, plus the key-rate source's item when there is a source.
    if (m_source.kind != KeyRateRef::Kind::kNone) items.push_back(KeyRateItem(m_source));
    {
        // Scoped so the step is finished and destroyed before ApplyKeyRate re-reads the model.
        TimelineStep step(m_doc, items, "Anim Setup");
        WriteKeyRate(m_doc.Ctx(), m_source, static_cast<float>(rate));
        if ((player = ShownPlayer())) {
            player->SetLength(length);
            player->SetMode(mode);
        }
        step.Finish();
    }
    // Recomputes totalKeys from the new rate and length, and resizes the scroll bars.
    ApplyKeyRate();
    SetTime(m_time, true);
}

// ---------------------------------------------------------------------------------------------
// Scrolling

void Timeline::UpdateScrollBars() {
    // Returns early while the scroller does not exist yet.
    if (!m_scroller) return;
    const int w = m_scroller->width();
    const int h = m_scroller->height();
    const int hbarH = m_hbar->sizeHint().height();
    const int vbarW = m_vbar->sizeHint().width();
    // May re-list the rows.
    const int rows = static_cast<int>(Rows().size());
    bool needH = false, needV = false;
    // Two passes, because one bar taking space can make the other necessary: many rows bring the
    // vertical bar, which narrows the grid until the keys no longer fit.
    for (int pass = 0; pass < 2; ++pass) {
        const int gw = w - (needV ? vbarW : 0);
        const int gh = h - (needH ? hbarH : 0);
        needH = gw < m_geo.totalKeys * m_geo.cellWidth + m_geo.nameWidth;
        needV = rows * m_geo.rowHeight > gh;
    }
    const int gw = std::max(0, w - (needV ? vbarW : 0));
    const int gh = std::max(0, h - (needH ? hbarH : 0));
    m_grid->setGeometry(0, 0, gw, gh);
    m_hbar->setVisible(needH);
    m_vbar->setVisible(needV);
    if (needH) m_hbar->setGeometry(0, gh, gw, hbarH);
    if (needV) m_vbar->setGeometry(gw, 0, vbarW, gh);

    // A page is the whole keys in view, at least 1.
    const int page = std::max(1, (gw - m_geo.nameWidth) / m_geo.cellWidth);
    // Blocked so that setting ranges and values does not run the valueChanged lambdas, which would
    // reassign firstKey and firstRow and repaint.
    const QSignalBlocker hb(m_hbar), vb(m_vbar);
    // With 125 keys and a page of 40 the bar runs 0..85, so the last page is full.
    m_hbar->setRange(0, std::max(0, std::max(m_geo.totalKeys, 1) - page));
    m_hbar->setPageStep(page);
    // A shrunken range pulls firstKey back inside it.
    m_geo.firstKey = std::clamp(m_geo.firstKey, 0, m_hbar->maximum());
    m_hbar->setValue(m_geo.firstKey);
    // Rows work like keys: whole rows per page, at least 1.
    const int rowPage = std::max(1, gh / m_geo.rowHeight);
    m_vbar->setRange(0, std::max(0, rows - rowPage));
    m_vbar->setPageStep(rowPage);
    m_geo.firstRow = std::clamp(m_geo.firstRow, 0, m_vbar->maximum());
    m_vbar->setValue(m_geo.firstRow);
}

void Timeline::ScrollToKey(int firstKey) {
    const int visible = std::max(1, m_geo.VisibleKeys(m_grid->width()));
    // Clamped so the last page of keys stays full.
    firstKey = std::clamp(firstKey, 0, std::max(0, m_geo.totalKeys - visible));
    if (firstKey == m_geo.firstKey) return;
    m_geo.firstKey = firstKey;
    // firstKey is already set and repainted here, so the lambda is not needed.
    const QSignalBlocker block(m_hbar);
    m_hbar->setValue(firstKey);
    m_grid->update();
    update();
}

void Timeline::GridResized() {
    UpdateScrollBars();
}

void Timeline::GridWheel(int rows) {
    // The scroll bar clamps the value, and its lambda updates firstRow.
    if (m_vbar->isVisible()) m_vbar->setValue(m_vbar->value() + rows);
}

// ---------------------------------------------------------------------------------------------
// Notifications

void Timeline::OnModelEvent(const ModelEvent& event) {
    switch (event.type) {
        case ModelEventType::kKeyAdded: {
            // When the rows cannot be trusted (another mode, or a pending re-list) or no track is
            // named, the whole grid is repainted.
            if (m_mode != kTimelineTracks || m_rowsDirty || !event.track) {
                m_grid->update();
                return;
            }
            const auto& rows = m_rows;
            for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
                // Rows are matched by the track pointer stored at listing time.
                if (rows[r].key != event.track) continue;
                const QRect cell(m_geo.XOfKey(event.key), m_geo.YOfRow(r), m_geo.cellWidth,
                                 m_geo.rowHeight);
                // Only the key's cell is repainted, and a repeat event for the same cell as last
                // time repaints nothing.
                if (cell != m_lastInvalidated) m_grid->update(cell);
                m_lastInvalidated = cell;
                return;
            }
            // A track that is not listed needs no repaint.
            return;
        }
        case ModelEventType::kTimeChanged:
            RefreshTime();
            return;
        case ModelEventType::kSelectionChanged:
        case ModelEventType::kModifiedChanged:
        case ModelEventType::kDocumentSaved:
        case ModelEventType::kViewChanged:
            // These events change nothing the timeline shows.
            return;
        case ModelEventType::kDocumentOpened:
            // What was shown belonged to the document before.
            if (m_mode == kTimelineTracks) {
                m_groups.clear();
                ClearSpans();
            }
            [[fallthrough]];
        default:
            // Any other event re-lists, forgets the last invalidated cell and re-applies the key
            // rate in full.
            m_rowsDirty = true;
            m_lastInvalidated = {};
            ApplyKeyRate();
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// Painting

void Timeline::PaintGrid(QPainter& p, const QSize& size) {
    const int w = size.width();
    const int h = size.height();
    const TimelineGeometry& g = m_geo;
    // The name column takes the button colour and the cell area white.
    p.fillRect(0, 0, w, h, palette().button());
    p.fillRect(g.nameWidth, 0, std::max(0, w - g.nameWidth), h, Qt::white);
    const std::vector<Row>& rows = Rows();
    const int visible = g.VisibleKeys(w);
    const int first = g.firstKey;
    const int last = first + visible;  // inclusive, as the cells are counted
    // Exclusive end of the rows in view, with one extra for a partly shown bottom row: rowHeight
    // 20, h 95 and firstRow 3 give 8, so rows 3..7.
    const int rowsShown =
        std::min<int>(static_cast<int>(rows.size()), g.firstRow + h / g.rowHeight + 1);

    // Names.
    p.setFont(PixelFont(15));
    p.setPen(Qt::black);
    // Names are clipped to their column so long names do not spill into the cells.
    p.setClipRect(0, 0, g.nameWidth, h);
    for (int r = g.firstRow; r < rowsShown; ++r) {
        const Row& row = rows[r];
        // Track rows are indented under their listing's title.
        const int x = m_mode == kTimelineTracks && row.track >= 0 ? 10 : 2;
        p.drawText(QRect(x, g.YOfRow(r), g.nameWidth - x, g.rowHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, " " + QString::fromStdString(row.name));
    }
    // Everything drawn after this is clipped to the cell area.
    p.setClipRect(g.nameWidth, 0, std::max(0, w - g.nameWidth), h);

    // Cells.
    std::vector<QRect> cells;
    std::vector<int> lineRows;  // rows that get cell lines
    if (m_mode == kTimelineTracks) {
        // The listings are fetched again on each paint, so keys come from the current tracks
        // rather than from the pointers stored in the rows.
        std::array<TrackListing, kMaxListings> lists;
        for (int i = 0; i < static_cast<int>(m_groups.size()); ++i)
            ListTrackGroup(m_doc.Ctx(), m_groups[i], lists[i]);
        for (int r = g.firstRow; r < rowsShown; ++r) {
            const Row& row = rows[r];
            // Skips title rows, and track rows whose listing now holds fewer tracks than when the
            // rows were listed.
            if (row.track < 0 || row.track >= lists[row.listing].Count()) continue;
            lineRows.push_back(r);
            const KeyList* keys = lists[row.listing].tracks[row.track]->Keys();
            if (!keys) continue;
            const int y = g.YOfRow(r);
            for (const KeyList::Entry& e : keys->Entries())
                if (e.key >= first && e.key <= last)
                    cells.emplace_back(g.XOfKey(e.key), y, g.cellWidth, g.rowHeight);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kKeyColour);
        p.drawRects(cells.data(), static_cast<int>(cells.size()));
        // Selected spans are inverted over their cells.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        for (int r : lineRows) {
            const KeySpan span = Span(rows[r].listing, rows[r].track);
            if (!span.selected) continue;
            // The span is clipped to the keys in view: a span of 5..50 in a view of 20..60 fills
            // 20..50.
            const int a = std::max(span.first, first), b = std::min(span.last, last);
            if (a > b) continue;
            p.fillRect(g.XOfKey(a), g.YOfRow(r), (b - a + 1) * g.cellWidth, g.rowHeight, Qt::white);
        }
        // Later lines and the marker are drawn normally again.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // rowOf maps a camera slot or scene index to its row, or -1 when it has none.
        std::vector<int> rowOf(m_mode == kTimelineCameraCuts ? kMaxCameras : kMaxScenes, -1);
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            if (rows[r].thing >= 0 && rows[r].thing < static_cast<int>(rowOf.size()))
                rowOf[rows[r].thing] = r;
            // Every row in view gets grid lines, cells or not.
            if (r >= g.firstRow && r < rowsShown) lineRows.push_back(r);
        }
        std::vector<int> values;
        if (m_mode == kTimelineCameraCuts) {
            if (CScene* scene = m_doc.CurrentScene())
                values = CameraCutsOver(*scene, first, visible + 1);
        } else {
            values = SceneCutsOver(m_doc.Ctx(), first, visible + 1);
        }
        for (int k = 0; k < static_cast<int>(values.size()); ++k) {
            const int v = values[k];
            // Values with no row, or whose row is out of view, draw no cell.
            if (v < 0 || v >= static_cast<int>(rowOf.size()) || rowOf[v] < g.firstRow ||
                rowOf[v] >= rowsShown)
                continue;
            cells.emplace_back(g.XOfKey(first + k), g.YOfRow(rowOf[v]), g.cellWidth, g.rowHeight);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kKeyColour);
        p.drawRects(cells.data(), static_cast<int>(cells.size()));
    }

    // Cell and row lines: each run of lined rows gets the cell separators once.
    p.setPen(QPen(kGridColour, 1));
    p.setBrush(Qt::NoBrush);
    std::vector<QLine> lines;
    const int right = g.XOfKey(last + 1);
    // Rows i..j form a run of consecutive rows, and the vertical separators span the whole run
    // once: rows 2, 3, 4 and 7 give the runs 2..4 and 7.
    for (std::size_t i = 0; i < lineRows.size();) {
        std::size_t j = i;
        while (j + 1 < lineRows.size() && lineRows[j + 1] == lineRows[j] + 1) ++j;
        const int top = g.YOfRow(lineRows[i]);
        const int bottom = g.YOfRow(lineRows[j]) + g.rowHeight;
        for (int k = first; k <= last + 1; ++k)
            lines.emplace_back(g.XOfKey(k), top, g.XOfKey(k), bottom);
        // Each row gets its top and bottom lines, so shared edges are drawn twice.
        for (std::size_t r = i; r <= j; ++r) {
            const int y = g.YOfRow(lineRows[r]);
            lines.emplace_back(g.nameWidth, y, right, y);
            lines.emplace_back(g.nameWidth, y + g.rowHeight, right, y + g.rowHeight);
        }
        i = j + 1;
    }
    p.drawLines(lines.data(), static_cast<int>(lines.size()));

    // The marker goes over the grid lines but under the whole-second lines.
    PaintMarker(p, h);

    // A black line at every whole second.
    lines.clear();
    const int rate = std::max(g.keyRate, 1);
    // Starts at the first multiple of the rate at or after first: first 23 at rate 10 starts at
    // 30.
    for (int k = (first + rate - 1) / rate * rate; k <= last; k += rate)
        lines.emplace_back(g.XOfKey(k), 0, g.XOfKey(k), h);
    p.setPen(QPen(Qt::black, 1));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
    p.setClipping(false);
}

void Timeline::PaintMarker(QPainter& p, int height) {
    const int x = m_geo.MarkerX(m_time);
    if (x < 0) return;
    p.setPen(QPen(kTimeColour, 1));
    // The line runs through the middle of the time's key cell.
    p.drawLine(x + m_geo.cellWidth / 2, 0, x + m_geo.cellWidth / 2, height);
}

void Timeline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // This widget paints only the ruler; the grid is a child widget that paints itself.
    PaintRuler(p);
}

void Timeline::PaintRuler(QPainter& p) {
    const TimelineGeometry& g = m_geo;
    const int h = g.rulerHeight;
    const int w = width();
    p.fillRect(0, 0, w, h, palette().window());
    p.fillRect(g.nameWidth, 0, std::max(0, w - g.nameWidth), h, palette().base());
    p.setClipRect(g.nameWidth, 0, std::max(0, w - g.nameWidth), h);
    const int rate = std::max(g.keyRate, 1);
    const int visible = g.VisibleKeys(m_grid->width());
    const int first = g.firstKey;
    // Never past the last key, even when the view is wider.
    const int last = std::min(first + visible, g.totalKeys);
    const int half = g.SecondWidth() / 2;
    // From the second whose half mark may be in view, to the last whole second in view.
    for (int s = first / rate; s * rate <= last + rate; ++s) {
        const int x = g.XOfKey(s * rate);
        // Half-second marks and labels are drawn only at rates above 6 and never before second 0:
        // s = 3 puts "2.5" at x - half.
        if (rate > 6 && s > 0) {
            const int hx = x - half;
            p.setPen(Qt::white);
            p.drawLine(hx, h / 4, hx, h);
            p.setPen(kHalfSecondDark);
            p.drawLine(hx + 1, h / 4, hx + 1, h);
            p.setFont(PixelFont(13));
            p.setPen(Qt::black);
            p.drawText(QRect(hx + 2, 7, half, h - 7), Qt::AlignLeft | Qt::AlignTop,
                       QString::asprintf("%.1f", s - 0.5));
        }
        // Whole-second lines are drawn only for seconds inside first..last.
        if (s * rate < first || s * rate > last) continue;
        p.setPen(Qt::black);
        p.drawLine(x, 0, x, h);
        // Second numbers are drawn only at rates of 5 and above.
        if (rate >= 5) {
            p.setFont(PixelFont(17));
            p.drawText(QRect(x + 2, 4 - 3, g.SecondWidth(), h), Qt::AlignLeft | Qt::AlignTop,
                       QString::asprintf("%d", s));
        }
    }
    // The marker shows in the ruler as well as in the grid.
    PaintMarker(p, h);
    p.setClipping(false);
}

// ---------------------------------------------------------------------------------------------
// The mouse

void Timeline::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // Only left presses in the ruler, right of the name column, set the time; anything else goes
    // to QWidget.
    if (e->button() != Qt::LeftButton || at.x() <= m_geo.nameWidth || at.y() >= m_geo.rulerHeight) {
        QWidget::mousePressEvent(e);
        return;
    }
    const float t = m_geo.TimeAtRulerX(at.x());
    SetTimeByHand(t);
    // Moves now drag the time until the left button is released.
    m_rulerDrag = true;
}

void Timeline::mouseMoveEvent(QMouseEvent* e) {
    // In sequence mode a ruler drag does not follow the cursor; only the press moves the time.
    if (!m_rulerDrag || m_mode == kTimelineSceneSequence) return;
    // The key is clamped to 0..totalKeys, so dragging past either end stops there.
    const int key = std::clamp(m_geo.KeyAtX(e->position().toPoint().x()), 0, m_geo.totalKeys);
    SetTime(static_cast<float>(key) / static_cast<float>(m_geo.keyRate), true);
    ShowEditTime();
}

void Timeline::mouseReleaseEvent(QMouseEvent* e) {
    if (m_rulerDrag && e->button() == Qt::LeftButton) {
        m_rulerDrag = false;
        unsetCursor();
    }
}

const Timeline::Row* Timeline::RowAt(int y) {
    const std::vector<Row>& rows = Rows();
    const int r = m_geo.RowAtY(y);
    // Negative y and positions below the last row give null.
    return y >= 0 && r >= 0 && r < static_cast<int>(rows.size()) ? &rows[r] : nullptr;
}

void Timeline::GridPress(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    if (at.x() < m_geo.nameWidth) return;
    const Row* row = RowAt(at.y());
    const int key = m_geo.KeyAtX(at.x());
    // Keys range over 0..totalKeys inclusive, one past the last key.
    if (!row || key < 0 || key > m_geo.totalKeys) return;
    // Camera-cut drags get a step over the current scene; m_lastPaintedKey -1 makes PaintCut start
    // at the pressed key alone.
    if (m_mode == kTimelineCameraCuts && row->thing >= 0) {
        m_step = std::make_unique<TimelineStep>(
            m_doc, std::vector<ItemRef>{ItemRef::Scene(m_doc.CurrentSceneIndex())}, "Camera Cuts");
        m_drag = kDragCameraCuts;
        m_lastPaintedKey = -1;
        PaintCut(key, row->thing);
    } else if (m_mode == kTimelineSceneSequence && row->thing >= 0) {
        m_step = std::make_unique<TimelineStep>(m_doc, std::vector<ItemRef>{ItemRef::Project()},
                                                "Scene Sequence");
        m_drag = kDragSceneCuts;
        m_lastPaintedKey = -1;
        PaintCut(key, row->thing);
    } else if (m_mode == kTimelineTracks && row->track >= 0) {
        // Any earlier selection in any track is cleared, and the new span starts as the single
        // pressed key.
        ClearSpans();
        m_dragListing = row->listing;
        m_dragTrack = row->track;
        m_anchorKey = key;
        m_spans[m_dragListing][m_dragTrack] = {true, key, key};
        m_drag = kDragSpan;
        m_grid->update();
    }
}

void Timeline::GridMove(QMouseEvent* e) {
    if (m_drag == kDragNone) return;
    const QPoint at = e->position().toPoint();
    // Clamped so dragging outside the grid keeps painting or selecting the end keys.
    const int key = std::clamp(m_geo.KeyAtX(at.x()), 0, m_geo.totalKeys);
    if (m_drag == kDragSpan) {
        // The span runs from the pressed key to the key under the cursor, either way.
        m_spans[m_dragListing][m_dragTrack] = {true, std::min(m_anchorKey, key),
                                               std::max(m_anchorKey, key)};
        m_grid->update();
        return;
    }
    // Cut painting follows the row under the cursor, so crossing onto another row paints that
    // row's camera or scene.
    const Row* row = RowAt(at.y());
    if (row && row->thing >= 0) PaintCut(key, row->thing);
}

void Timeline::PaintCut(int key, int thing) {
    // Cells a quick drag skipped get the same value as the one under the cursor.
    const int from = m_lastPaintedKey < 0 ? key : m_lastPaintedKey;
    const int step = key >= from ? 1 : -1;
    for (int k = from;; k += step) {
        // The key painted last time is skipped unless it is the target, so a move on the same key
        // still takes a changed row.
        if (k != m_lastPaintedKey || k == key) {
            if (m_drag == kDragCameraCuts)
                SetCameraCut(m_doc, m_doc.CurrentSceneIndex(), k, thing);
            else
                SetSceneCut(m_doc, k, thing);
        }
        if (k == key) break;
    }
    m_lastPaintedKey = key;
    m_grid->update();
}

void Timeline::GridRelease(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        // Span drags have no step; a cut drag's step is finished here.
        if (m_step) {
            m_step->Finish();
            m_step.reset();
        }
        m_drag = kDragNone;
        m_lastPaintedKey = -1;
        m_grid->unsetCursor();
        return;
    }
    // A right release opens the span menu only in track mode.
    if (e->button() != Qt::RightButton || m_mode != kTimelineTracks) return;
    const Row* row = RowAt(at.y());
    if (!row || row->track < 0 || at.x() < m_geo.nameWidth) return;
    const int listing = row->listing, track = row->track;
    // The menu opens only when the span's Contains accepts the key under the cursor.
    if (!Span(listing, track).Contains(m_geo.KeyAtX(at.x()))) return;
    ShowSpanMenu(e->globalPosition().toPoint(), listing, track);
}

void Timeline::ShowSpanMenu(const QPoint& global, int listing, int track) {
    // The span is copied before the menu runs, because the spans are cleared afterwards whatever
    // is chosen.
    const KeySpan span = Span(listing, track);
    QMenu menu(this);
    menu.setObjectName(kKeysMenuName);
    menu.setTitle("Keys");
    QAction* remove = menu.addAction("Delete");
    menu.addAction("Copy");
    menu.addAction("Insert");
    menu.addAction("Move Here");
    QAction* chosen = menu.exec(global - QPoint(10, 10));
    ClearSpans();
    // Delete removes keys first..last of that track, provided the listing still indexes m_groups.
    if (chosen == remove && listing < static_cast<int>(m_groups.size()))
        DeleteGroupKeys(m_doc, m_groups[listing], track, span.first, span.last);
    m_grid->update();
}

}  // namespace scenara
