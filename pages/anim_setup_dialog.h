// The "Anim Setup" dialog (template 175): the key rate ("Keys/Sec", edit 1171), the length in
// seconds ("Secs", edit 1172) and the play mode (radios 1220 "Once", 1221 "Loop", 1222 "Ping
// Pong") of an animation. It is filled with the caller's values as it is made; OK ("1") writes
// them back, clamped to what the player accepts; Escape leaves them alone.
#pragma once

#include <QDialog>

class QButtonGroup;
class QLineEdit;

namespace scenara {

// What OK writes.
inline constexpr int kMinAnimKeyRate = 1;
inline constexpr int kMaxAnimKeyRate = 100;
inline constexpr float kMinAnimLength = 0.1f;
inline constexpr float kMaxAnimLength = 32000.0f;

// The integer a "Keys/Sec" text reads as: its leading digits (0 when there are none), clamped
// to 1..100.
int ReadAnimKeyRate(const QString& text);
// The length a "Secs" text reads as: its leading decimal number (0 when there is none),
// clamped to 0.1..32000.
float ReadAnimLength(const QString& text);

class CAnimSetupDlg : public QDialog {
public:
    // `length` may be null: the "Secs" field is then ignored by OK.
    CAnimSetupDlg(int keyRate, const float* length, int playMode, QWidget* parent);

    // Shows the dialog modally; with OK the three values hold the new settings (true), with
    // Escape they are unchanged (false).
    static bool Run(QWidget* parent, int& keyRate, float* length, int& playMode);

    // The values OK would write.
    int KeyRate() const;
    float Length() const;
    int PlayMode() const;

private:
    QLineEdit* m_rate;
    QLineEdit* m_length;
    QButtonGroup* m_modes;
};

}  // namespace scenara
