// What every page does with its number fields and spin buttons: show a value without
// disturbing typing, read a field the forgiving way, step a field by a spin button.
#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace scenara {

// The text a number field shows for `value`: "%.3f".
QString NumberText(float value);
// Writes `value` into `field` unless it has the keyboard focus (typing is never overwritten).
void ShowValue(QLineEdit* field, float value);
// The field's value: at most its first 9 characters; a "*" anywhere resets the field to 0 and
// reads 0; otherwise the leading decimal number, or 0 when the text does not start with one.
float ReadValue(QLineEdit* field);
// Spin step: the field shows ReadValue − delta × step ("%.3f"); the upper arrow sends −1.
void StepValue(QLineEdit* field, int delta, float step);
// The same, only when `field` has the keyboard focus (a spin button shared by many fields).
bool StepFocusedValue(QLineEdit* field, int delta, float step);

// An up-down pair without a buddy: tells its owner the delta of each click (−1 up, +1 down,
// as the platform's up-down controls count). It never takes the focus, so the field that had it
// keeps it.
class SpinButton : public QWidget {
public:
    explicit SpinButton(QWidget* parent);
    QToolButton* Up() const { return m_up; }
    QToolButton* Down() const { return m_down; }
    // Called with the delta of each click.
    std::function<void(int delta)> onStep;

private:
    QToolButton* m_up;
    QToolButton* m_down;
};

}  // namespace scenara
