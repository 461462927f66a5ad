/*
 * Formats, reads and steps the pages' number fields, and implements the focusless up-down pair
 * that drives stepping.
 */
#include "pages/page_fields.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

namespace scenara {

namespace {
constexpr int kReadChars = 9;
}

QString NumberText(float value) {
    return QString::asprintf("%.3f", value);
}

void ShowValue(QLineEdit* field, float value) {
    if (!field || field->hasFocus()) return;
    const QString text = NumberText(value);
    // Skipping equal text avoids a setText that would move the cursor and clear the field's undo
    // history.
    if (field->text() != text) field->setText(text);
}

float ReadValue(QLineEdit* field) {
    if (!field) return 0.0f;
    // Only 9 characters are read, so "1234567890.5" reads as 123456789. strtof stops at the first
    // non-number, so "12.5abc" reads 12.5. Text with no leading number, such as "-", leaves end at
    // the start and reads 0.
    const QString text = field->text().left(kReadChars);
    if (text.contains('*')) {
        field->setText(NumberText(0.0f));
        return 0.0f;
    }
    const QByteArray bytes = text.toLatin1();
    char* end = nullptr;
    const float v = std::strtof(bytes.constData(), &end);
    return end == bytes.constData() ? 0.0f : v;
}

void StepValue(QLineEdit* field, int delta, float step) {
    if (!field) return;
    field->setText(NumberText(ReadValue(field) - static_cast<float>(delta) * step));
}

bool StepFocusedValue(QLineEdit* field, int delta, float step) {
    if (!field || !field->hasFocus()) return false;
    StepValue(field, delta, step);
    return true;
}

SpinButton::SpinButton(QWidget* parent) : QWidget(parent) {
    m_up = new QToolButton(this);
    m_down = new QToolButton(this);
    m_up->setObjectName("up");
    m_down->setObjectName("down");
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* b : {m_up, m_down}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(16, 11);
        // Auto-repeat makes a held arrow send repeated clicks, each a separate onStep call.
        b->setAutoRepeat(true);
        layout->addWidget(b);
    }
    connect(m_up, &QToolButton::clicked, this, [this] {
        if (onStep) onStep(-1);
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        if (onStep) onStep(+1);
    });
}

}  // namespace scenara
