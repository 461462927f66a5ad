// The About box (dialog 100): the program's emblem, name and version, and an OK button.
#pragma once

#include <QDialog>

namespace scenara {

class AboutBox : public QDialog {
public:
    explicit AboutBox(QWidget* parent);
};

}  // namespace scenara
