/*
 * Builds the modal "Anim Setup" dialog and parses its two text fields. The constructor lays out
 * the two edit boxes and a radio group whose button ids are the base plus the play mode, then
 * fills them from the caller's values. KeyRate, Length and PlayMode read the fields back, and the
 * two readers below clamp the numbers to the player's ranges. Run copies the results to the caller
 * only when the dialog is accepted.
 */
#include "pages/anim_setup_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "objects/anim_player.h"

namespace scenara {
namespace {

// The first radio's number less one: radio 1219 + mode is the mode's button.
constexpr int kModeButtonBase = 1219;

}  // namespace

int ReadAnimKeyRate(const QString& text) {
    // Only an optional plus sign and leading digits count, so "-5" reads as 0 and clamps to 1, and
    // "12.7" reads as 12.
    static const QRegularExpression digits("^\\s*[+]?(\\d+)");
    const QRegularExpressionMatch m = digits.match(text);
    long long value = 0;
    if (m.hasMatch()) {
        // A long run of digits is simply large.
        const QString d = m.captured(1);
        // Capping the text before conversion keeps toLongLong from overflowing; the clamp then
        // turns 1000000 into 100.
        value = d.size() > 6 ? 1000000 : d.toLongLong();
    }
    return static_cast<int>(std::clamp<long long>(value, kMinAnimKeyRate, kMaxAnimKeyRate));
}

float ReadAnimLength(const QString& text) {
    static const QRegularExpression number("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)");
    const QRegularExpressionMatch m = number.match(text);
    double value = m.hasMatch() ? m.captured(1).toDouble() : 0.0;
    // Text such as "1e999" converts to infinity and becomes 32000; text with no number reads as 0
    // and clamps to 0.1.
    if (!std::isfinite(value)) value = kMaxAnimLength;
    return static_cast<float>(std::clamp<double>(value, kMinAnimLength, kMaxAnimLength));
}

CAnimSetupDlg::CAnimSetupDlg(int keyRate, const float* length, int playMode, QWidget* parent)
    : QDialog(parent) {
    setObjectName("175");
    setWindowTitle("Anim Setup");
    setModal(true);

    auto* speed = new QGroupBox("Speed", this);
    m_rate = new QLineEdit(speed);
    m_rate->setObjectName("1171");
    auto* speedRow = new QHBoxLayout(speed);
    speedRow->addWidget(m_rate);
    speedRow->addWidget(new QLabel("Keys/Sec", speed));

    auto* time = new QGroupBox("Time", this);
    m_length = new QLineEdit(time);
    m_length->setObjectName("1172");
    auto* timeRow = new QHBoxLayout(time);
    timeRow->addWidget(m_length);
    timeRow->addWidget(new QLabel("Secs", time));
    // Without a length the field stays empty and OK ignores it.
    m_length->setEnabled(length != nullptr);

    auto* how = new QGroupBox("How to play", this);
    auto* howColumn = new QVBoxLayout(how);
    m_modes = new QButtonGroup(this);
    const char* names[] = {"Once", "Loop", "Ping Pong"};
    for (int mode = kPlayOnce; mode <= kPlayPingPong; ++mode) {
        auto* radio = new QRadioButton(names[mode - kPlayOnce], how);
        radio->setObjectName(QString::number(kModeButtonBase + mode));
        m_modes->addButton(radio, kModeButtonBase + mode);
        howColumn->addWidget(radio);
    }

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->addWidget(speed, 0, 0);
    grid->addWidget(time, 1, 0);
    grid->addWidget(how, 0, 1, 2, 1);
    grid->addWidget(ok, 2, 1, Qt::AlignRight);

    // Filled as it opens, so that OK always writes values in range.
    m_rate->setText(QString::asprintf("%d", keyRate));
    // Two decimals: a length of 12.345 shows as 12.35, so OK writes back the rounded value.
    if (length) m_length->setText(QString::asprintf("%.2f", static_cast<double>(*length)));
    // An out-of-range play mode selects Once, so button() is looked up only for ids that were
    // added.
    const int mode = playMode >= kPlayOnce && playMode <= kPlayPingPong ? playMode : kPlayOnce;
    m_modes->button(kModeButtonBase + mode)->setChecked(true);
}

int CAnimSetupDlg::KeyRate() const {
    return ReadAnimKeyRate(m_rate->text());
}

float CAnimSetupDlg::Length() const {
    return ReadAnimLength(m_length->text());
}

int CAnimSetupDlg::PlayMode() const {
    const int id = m_modes->checkedId();
    // checkedId gives -1 when no radio is checked, which falls back to Once.
    return id > kModeButtonBase ? id - kModeButtonBase : kPlayOnce;
}

bool CAnimSetupDlg::Run(QWidget* parent, int& keyRate, float* length, int& playMode) {
    CAnimSetupDlg dialog(keyRate, length, playMode, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    keyRate = dialog.KeyRate();
    // Without a length pointer nothing is written, matching the disabled field.
    if (length) *length = dialog.Length();
    playMode = dialog.PlayMode();
    return true;
}

}  // namespace scenara
