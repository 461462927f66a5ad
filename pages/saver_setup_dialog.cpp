/*
 * Builds the screen saver's setup dialog and edits the caller's SaverSettings in place. The path
 * field writes musicFile on every change, the display-mode button writes the device choice, and OK
 * writes the music mode and then saves. Hooks in SetupDialogEnv replace the save, the open-file
 * dialog and the graphics system when set; otherwise a file write, a QFileDialog and no mode
 * choice are used. RunSaverSetupDialog runs the dialog modally and reports whether the save
 * succeeded.
 */
#include "pages/saver_setup_dialog.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadialGradient>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/device_dialog_model.h"
#include "app/saver_display.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "pages/device_dialog.h"

namespace scenara {
namespace {

// Radio ids run from kMusicOnButton to kMusicOnButton + 2, so the checked id minus kMusicOnButton
// is the stored mode, 0 to 2.
constexpr int kMusicOnButton = 1170;
constexpr int kMusicModes = 3;
// The selected music path keeps room for its terminating zero in the 256-byte record field.
constexpr int kMusicPathLength = 254;
constexpr const char* kMusicDialogTitle = "Select Music File";
constexpr const char* kMusicFilter = " (*.MP3 *.Mod *.S3m *.Xm *.Mid)";
// The banner: 173 x 62 dialog units.
constexpr int kBannerWidth = 260;
constexpr int kBannerHeight = 100;

// The dialog's banner: a night sky over a ringed planet with the program's name, painted here.
QPixmap PaintBanner() {
    QPixmap pixmap(kBannerWidth, kBannerHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kBannerHeight);
    sky.setColorAt(0, QColor(8, 10, 32));
    sky.setColorAt(1, QColor(40, 22, 70));
    p.fillRect(pixmap.rect(), sky);
    // Stars at fixed pseudo-random places.
    unsigned seed = 1234567;
    for (int i = 0; i < 60; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int x = static_cast<int>((seed >> 8) % kBannerWidth);
        seed = seed * 1103515245u + 12345u;
        const int y = static_cast<int>((seed >> 8) % kBannerHeight);
        p.setPen(QColor(255, 255, 255, 90 + static_cast<int>((seed >> 4) % 160)));
        p.drawPoint(x, y);
    }
    const QPointF centre(205, 58);
    QRadialGradient body(QPointF(-10, -10), 34);
    body.setColorAt(0, QColor(250, 200, 130));
    body.setColorAt(1, QColor(120, 50, 40));
    // The ring's far half goes behind the planet, its near half in front.
    const QRectF ring(-48, -11, 96, 22);
    p.save();
    // The ring and the planet are drawn in a frame moved to the centre and rotated by -14 degrees,
    // so both share one tilt. save/restore drops this transform before the text is drawn.
    p.translate(centre);
    p.rotate(-14);
    p.setPen(QPen(QColor(240, 220, 180, 170), 3));
    // Qt arc angles are in sixteenths of a degree. 0 to 180*16 is the upper half of the ellipse,
    // painted before the body so the body covers it; the lower half is painted after the body.
    p.drawArc(ring, 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawEllipse(QPointF(0, 0), 28, 28);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(240, 220, 180, 170), 3));
    p.drawArc(ring, 180 * 16, 180 * 16);
    p.restore();
    QFont title("Sans Serif", 22, QFont::Bold);
    p.setFont(title);
    p.setPen(QColor(235, 240, 255));
    p.drawText(QRect(14, 18, 170, 40), Qt::AlignLeft | Qt::AlignVCenter, "Scenara");
    QFont sub("Sans Serif", 9);
    p.setFont(sub);
    p.setPen(QColor(190, 200, 235));
    p.drawText(QRect(16, 58, 170, 20), Qt::AlignLeft | Qt::AlignVCenter, "Screen Saver");
    return pixmap;
}

// Returns an empty string when cancelled or when nothing is selected. A set askOpenFile hook
// replaces the dialog completely.
std::string AskOpenFile(const SetupDialogEnv& env, QWidget* parent, const std::string& start) {
    if (env.askOpenFile) return env.askOpenFile(parent, kMusicDialogTitle, kMusicFilter, start);
    QFileDialog dialog(parent, kMusicDialogTitle, QString::fromStdString(start), kMusicFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace

QString DisplayModeCaption(const SaverSettings& s) {
    return QString::fromStdString(DisplayModeLabel(s));
}

CSaverSetupDlg::CSaverSetupDlg(SaverSettings& settings, const SetupDialogEnv& env)
    : QDialog(env.parent), m_settings(settings), m_env(env) {
    setObjectName("180");
    setWindowTitle("Screen Saver Setup");

    auto* banner = new QLabel(this);
    banner->setObjectName("178");
    banner->setPixmap(PaintBanner());

    auto* display = new QGroupBox("Display Options", this);
    m_mode = new QPushButton(DisplayModeCaption(settings), display);
    m_mode->setObjectName("1261");
    m_mode->setAutoDefault(false);
    (new QVBoxLayout(display))->addWidget(m_mode);

    auto* music = new QGroupBox("Music", this);
    auto* musicLayout = new QVBoxLayout(music);
    m_music = new QButtonGroup(this);
    const char* labels[kMusicModes] = {"Music On", "Music Off", "Selected Music"};
    for (int i = 0; i < kMusicModes; ++i) {
        auto* radio = new QRadioButton(labels[i], music);
        radio->setObjectName(QString::number(kMusicOnButton + i));
        m_music->addButton(radio, kMusicOnButton + i);
        musicLayout->addWidget(radio);
    }
    // A record holding a mode outside the three choices shows (and stores) "Music On".
    const int mode =
        settings.musicMode >= 0 && settings.musicMode < kMusicModes ? settings.musicMode : 0;
    // mode is already clamped to 0..2, so the button looked up here is always one of the three
    // added above.
    m_music->button(kMusicOnButton + mode)->setChecked(true);

    auto* fileRow = new QHBoxLayout;
    m_file = new QLineEdit(music);
    m_file->setObjectName("1115");
    m_file->setMaxLength(kMusicPathLength);
    // Stored paths longer than 254 characters are cut to fit. The cut counts QString characters,
    // not bytes.
    m_file->setText(QString::fromStdString(settings.musicFile).left(kMusicPathLength));
    auto* browse = new QPushButton("Browse", music);
    browse->setObjectName("1025");
    // Only Browse is a default button, since mode and OK have autoDefault off, so Enter in the
    // path field presses Browse.
    browse->setDefault(true);
    fileRow->addWidget(m_file);
    fileRow->addWidget(browse);
    musicLayout->addLayout(fileRow);

    auto* credit = new QLabel("Created with Scenara V2.0b", this);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(credit);
    bottom->addStretch();
    bottom->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(banner, 0, Qt::AlignHCenter);
    layout->addWidget(display);
    layout->addWidget(music);
    layout->addLayout(bottom);

    // This is connected after the initial setText, so the cut initial text does not reach
    // musicFile. musicFile keeps its stored value until the field changes.
    connect(m_file, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_settings.musicFile = text.toStdString(); });
    connect(m_mode, &QPushButton::clicked, this, &CSaverSetupDlg::ChooseDisplayMode);
    connect(browse, &QPushButton::clicked, this, &CSaverSetupDlg::BrowseMusic);
    connect(ok, &QPushButton::clicked, this, &CSaverSetupDlg::Ok);
}

CSaverSetupDlg::~CSaverSetupDlg() = default;

void CSaverSetupDlg::ChooseDisplayMode() {
    // Without a createSystem factory the button does nothing. The device host is created on the
    // first click and then reused.
    if (!m_env.createSystem) return;
    if (!m_host) m_host = std::make_unique<DialogDeviceHost>(m_env.createSystem, this);
    ApplySaverSettings(m_settings, *m_host);
    // The button is disabled while the modal device dialog runs and is re-enabled, shown and
    // focused afterwards.
    m_mode->setEnabled(false);
    const HRESULT hr = m_host->ChooseDevice();
    m_mode->setEnabled(true);
    m_mode->show();
    m_mode->setFocus();
    // Without a device table (no graphics system) there is no mode to take over: the record
    // keeps its mode rather than taking an empty one.
    if (Failed(hr) || m_host->m_numAdapters == 0) return;
    // On success the chosen device and mode go into m_settings, and the caption is rebuilt from
    // them.
    StoreDeviceChoice(*m_host, &m_settings);
    m_mode->setText(DisplayModeCaption(m_settings));
}

// Starts in the folder of the project's music path. A chosen path that does not exist leaves the
// field as it was, with no fallback. A cancel falls back to the project path only if that file
// exists.
void CSaverSetupDlg::BrowseMusic() {
    const std::string project = m_env.projectMusicPath;
    const std::string chosen = AskOpenFile(m_env, this, DirectoryOf(project));
    if (!chosen.empty()) {
        if (FileExists(chosen)) m_file->setText(QString::fromStdString(chosen));
        return;
    }
    if (!project.empty() && FileExists(project)) m_file->setText(QString::fromStdString(project));
}

void CSaverSetupDlg::Ok() {
    const int checked = m_music->checkedId();
    // checkedId is -1 when no radio is checked, which stores mode 0. For example, "Selected Music"
    // (1172) stores 1172 - 1170 = 2.
    m_settings.musicMode = checked >= kMusicOnButton ? checked - kMusicOnButton : 0;
    Status s = Status::Ok();
    // The hook wins over settingsPath. With neither, s stays Ok, so Saved() reports true although
    // nothing was written.
    if (m_env.saveSettings)
        s = m_env.saveSettings(m_settings);
    else if (!m_env.settingsPath.empty())
        s = WriteFileAtomic(m_env.settingsPath, EncodeSaverSettings(m_settings));
    m_saved = s.ok();
    if (!s.ok())
        QMessageBox::information(
            this, "Message",
            QString::fromStdString("Cannot save the settings: " + s.error().Describe()));
    // The dialog closes even after a failed save, once the message is dismissed. Because reject is
    // overridden, this is the only way out.
    accept();
}

// The settings passed in have already been changed by the time this returns, whether the save
// succeeded or not.
bool RunSaverSetupDialog(SaverSettings& settings, const SetupDialogEnv& env) {
    CSaverSetupDlg dialog(settings, env);
    dialog.exec();
    return dialog.Saved();
}

}  // namespace scenara
