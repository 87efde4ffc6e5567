#include "ui/ScreenFit.h"

#include "ui/ResizeBorder.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ScreenFit {

QRect Fit(const QRect& frame, const QSize& minimum, const QRect& available)
{
    if (!available.isValid()) {
        return frame;
    }
    QSize size = frame.size();
    size.setWidth(std::max(std::min(size.width(), available.width()), minimum.width()));
    size.setHeight(std::max(std::min(size.height(), available.height()), minimum.height()));
    QRect fitted(frame.topLeft(), size);
    // Right and bottom first, then left and top: a window larger than the area keeps its top-left
    // corner, and with it the title bar, inside.
    fitted.moveRight(std::min(fitted.right(), available.right()));
    fitted.moveBottom(std::min(fitted.bottom(), available.bottom()));
    fitted.moveLeft(std::max(fitted.left(), available.left()));
    fitted.moveTop(std::max(fitted.top(), available.top()));
    return fitted;
}

bool MinimumFits(const QSize& minimum, const QRect& available)
{
    return minimum.width() <= available.width() && minimum.height() <= available.height();
}

QRect AvailableFor(const QWidget* window)
{
    const QScreen* screen = nullptr;
    if (window != nullptr) {
        screen = QGuiApplication::screenAt(window->frameGeometry().center());
        if (screen == nullptr) {
            screen = window->screen();
        }
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void KeepOnScreen(QWidget* window)
{
    if (window == nullptr || window->isMaximized() || window->isFullScreen()) {
        return;
    }
    const QRect frame = window->frameGeometry();
    // A window of a fixed layout is moved, never squeezed; one the student can resize shrinks down
    // to its minimum.
    const bool resizable = ResizeBorder::IsOn(window);
    const QRect fitted = Fit(frame, resizable ? window->minimumSize() : frame.size(), AvailableFor(window));
    if (fitted.size() != frame.size()) {
        // The frame's edges are the window manager's; the client area shrinks by as much.
        window->resize(window->size() - (frame.size() - fitted.size()));
    }
    if (fitted.topLeft() != frame.topLeft()) {
        window->move(fitted.topLeft());
    }
}

QPoint PopupAt(const QPoint& point, const QSize& size, const QRect& desktop)
{
    int left = point.x();
    if (left + size.width() > desktop.right() + 1) {
        left = point.x() - size.width();
    }
    int top = point.y() - size.height();
    if (top < desktop.top()) {
        top = point.y();
    }
    return {left, top};
}

} // namespace ScreenFit
