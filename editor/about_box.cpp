/*
 * Builds the About dialog: the emblem at 64 pixels on the left, the name-and-version line above a
 * one-sentence description beside it, and an OK button pinned to the top right that is the default
 * and accepts the dialog.
 */
#include "editor/about_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/icons.h"

#ifndef SCENARA_VERSION
// A build that defines no version of its own shows this one in the name line.
#define SCENARA_VERSION "0.1"
#endif

namespace scenara {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("100");
    setWindowTitle("About Scenara");
    auto* emblem = new QLabel(this);
    emblem->setPixmap(EmblemPixmap(64));
    auto* name = new QLabel(QString("Scenara Version %1").arg(SCENARA_VERSION), this);
    name->setObjectName("name");
    auto* blurb = new QLabel("Composes real-time 3D scenes and turns them into screen savers.",
                             this);
    auto* ok = new QPushButton("OK", this);
    // Tests and lookups can find the button by this name.
    ok->setObjectName("1");  // the OK button's number
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(blurb);
    auto* top = new QHBoxLayout;
    top->addWidget(emblem);
    top->addLayout(text);
    top->addWidget(ok, 0, Qt::AlignTop);
    setLayout(top);
}

}  // namespace scenara
