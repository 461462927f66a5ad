// The screen saver's "Screen Saver Setup" dialog (template 180): the full-screen display mode
// (button "1261", which opens the "Select Rendering Device" dialog), the music choice (radios
// "1170" Music On, "1171" Music Off, "1172" Selected Music, the selected file in edit "1115"
// with "Browse" "1025") and OK "1". It closes only through OK, which stores the music mode
// and saves the settings.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/d3d_host.h"
#include "common/status.h"
#include "saver/saver_settings.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace scenara {

class DialogDeviceHost;

struct SetupDialogEnv {
    // Writes the settings record (the saver's ".qzc" file). When empty, the record is written
    // to `settingsPath` instead; with neither, nothing is written.
    std::function<Status(const SaverSettings&)> saveSettings;
    std::string settingsPath;
    // Makes the graphics system whose adapters, devices and modes the display-mode button
    // offers. Empty: the button offers nothing and the mode stays as it is.
    CD3DHost::SystemFactory createSystem;
    // The project's music file as the saver's package recorded it: "Browse" starts in its
    // folder and falls back to it when cancelled.
    std::string projectMusicPath;
    // The open-file dialog: (parent, title, filter, start folder) -> chosen path, "" when
    // cancelled. Empty: the standard file dialog.
    std::function<std::string(QWidget*, const std::string&, const std::string&, const std::string&)>
        askOpenFile;
    QWidget* parent = nullptr;
};

// The caption of the display-mode button: " %d x %d Pixels  %d-bit Color Deph".
QString DisplayModeCaption(const SaverSettings& s);

class CSaverSetupDlg : public QDialog {
public:
    CSaverSetupDlg(SaverSettings& settings, const SetupDialogEnv& env);
    ~CSaverSetupDlg() override;

    // True once OK saved the settings without an error.
    bool Saved() const { return m_saved; }

    // The cancel command (Escape, the window's close button) leaves the dialog open.
    void reject() override {}

    // Button 1261: runs the device dialog and takes over the chosen mode and device.
    void ChooseDisplayMode();
    // "Browse": picks the selected music file.
    void BrowseMusic();
    // OK: stores the music mode, saves the settings and closes.
    void Ok();

private:
    SaverSettings& m_settings;
    SetupDialogEnv m_env;
    std::unique_ptr<DialogDeviceHost> m_host;
    QPushButton* m_mode;
    QButtonGroup* m_music;
    QLineEdit* m_file;
    bool m_saved = false;
};

// Shows the dialog modally over env.parent until OK. Returns true when the settings were saved.
bool RunSaverSetupDialog(SaverSettings& settings, const SetupDialogEnv& env);

}  // namespace scenara
