#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

// The ring around the control that has the keyboard focus in one window: drawn by the toolkit
// over the window (so every kind of control gets the same ring, whatever its own style), in the
// skin's colour, a few pixels outside the control, at any scale. It shows while the student moves
// around by keyboard and hides after a mouse press, as browsers do with :focus-visible; a control
// that draws its own focus (the web view) gets none.
class FocusRing final : public QWidget
{
public:
    static constexpr int kWidth = 2; // the ring's line, logical pixels
    static constexpr int kGap = 1;   // between the control and the ring

    explicit FocusRing(QWidget* window);

    // Makes the ring of a control inside box go round the whole box (a field drawn as one box
    // around its edit and icons).
    static void DrawAround(QWidget* box);

    void SetColor(const QColor& color);
    [[nodiscard]] QColor Color() const { return m_color; }
    // Keyboard use shows the ring, a mouse press hides it until the next key that moves the focus.
    void SetKeyboardMode(bool keyboard);
    [[nodiscard]] bool KeyboardMode() const { return m_keyboard; }
    // The widget the ring is drawn around now (null while it is hidden).
    [[nodiscard]] QWidget* Target() const { return isVisible() ? m_target.data() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Follow(QWidget* focused);
    void Place();
    void Watch(QWidget* target);

    QWidget* m_window;
    QPointer<QWidget> m_target;
    // The target and its parents up to the window: a move of any of them moves the target.
    std::vector<QPointer<QWidget>> m_watched;
    QColor m_color;
    bool m_keyboard = true;
};
