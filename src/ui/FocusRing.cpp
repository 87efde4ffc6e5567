#include "ui/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace {

const char* const kRingAroundProperty = "examoraFocusRingAround";

// A widget the window's own controls never are: the engine's view draws its own focus.
bool DrawsItsOwnFocus(const QWidget* widget)
{
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (at->inherits("QWebEngineView")) {
            return true;
        }
    }
    return false;
}

} // namespace

FocusRing::FocusRing(QWidget* window)
    : QWidget(window)
    , m_window(window)
    , m_color(0x1A, 0x5F, 0xE0)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Not part of what a screen reader reads: it only draws.
    setAccessibleName(QString());
    hide();
    QObject::connect(qApp, &QApplication::focusChanged, this,
                     [this](QWidget* /*old*/, QWidget* now) { Follow(now); });
}

void FocusRing::DrawAround(QWidget* box)
{
    if (box != nullptr) {
        box->setProperty(kRingAroundProperty, true);
    }
}

void FocusRing::SetColor(const QColor& color)
{
    if (color.isValid()) {
        m_color = color;
        update();
    }
}

void FocusRing::SetKeyboardMode(bool keyboard)
{
    if (m_keyboard != keyboard) {
        m_keyboard = keyboard;
        Follow(QApplication::focusWidget());
    }
}

void FocusRing::Follow(QWidget* focused)
{
    if (focused != nullptr && focused->window() != m_window) {
        // The focus went to another window (a popup, a dialog): this window's ring stays off
        // until it comes back.
        focused = nullptr;
    }
    if (focused == this || (focused != nullptr && DrawsItsOwnFocus(focused))) {
        focused = nullptr;
    }
    if (focused == m_window) {
        focused = nullptr;
    }
    for (QWidget* at = focused; at != nullptr && at != m_window; at = at->parentWidget()) {
        if (at->property(kRingAroundProperty).toBool()) {
            focused = at;
            break;
        }
    }
    Watch(focused);
    Place();
}

void FocusRing::Watch(QWidget* target)
{
    for (const QPointer<QWidget>& widget : m_watched) {
        if (widget != nullptr) {
            widget->removeEventFilter(this);
        }
    }
    m_watched.clear();
    m_target = target;
    for (QWidget* at = target; at != nullptr && at != m_window; at = at->parentWidget()) {
        at->installEventFilter(this);
        m_watched.emplace_back(at);
    }
}

void FocusRing::Place()
{
    QWidget* target = m_target;
    if (target == nullptr || !m_keyboard || !target->isVisible() || !m_window->isVisible()) {
        hide();
        return;
    }
    const int outset = kWidth + kGap;
    const QRect around(target->mapTo(m_window, QPoint(0, 0)), target->size());
    // A control at the window's edge gets its ring inside the window, not cut off by it.
    setGeometry(around.adjusted(-outset, -outset, outset, outset) & m_window->rect());
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject* /*watched*/, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        Place();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, kWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal half = kWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 3, 3);
}
