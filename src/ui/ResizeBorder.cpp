/*
 * Watches the mouse events of every widget in the application and, for those inside its own
 * window, works out which window edges the pointer is within kBandWidth pixels of. A move in that
 * band sets the matching resize cursor on the window, and a left press hands the edges to the
 * window system's interactive resize. The pointer's global position is mapped into window
 * coordinates, so a child widget covering the edge still counts. IsOn tells whether a window has
 * such a watcher among its children.
 */
#include "ui/ResizeBorder.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

ResizeBorder::ResizeBorder(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    // Every widget under the pointer reports to the window's filter, since children cover the band.
    qApp->installEventFilter(this);
}

bool ResizeBorder::IsOn(const QWidget* window)
{
    // Not findChild: without a meta-object of its own, any child object would match.
    if (window == nullptr) {
        return false;
    }
    const QObjectList& children = window->children();
    return std::any_of(children.cbegin(), children.cend(), [](const QObject* child) {
        return dynamic_cast<const ResizeBorder*>(child) != nullptr;
    });
}

Qt::Edges ResizeBorder::EdgesAt(const QPoint& position) const
{
    Qt::Edges edges;
    // A maximised or full-screen window has no edges to drag, so the cursor stays as it is and no
    // resize starts.
    if (m_window->isMaximized() || m_window->isFullScreen()) {
        return edges;
    }
    // Left is tested before right, so on a window narrower than two bands the left edge wins: with
    // width 8, x = 4 gives only LeftEdge.
    if (position.x() < kBandWidth) {
        edges |= Qt::LeftEdge;
    } else if (position.x() >= m_window->width() - kBandWidth) {
        edges |= Qt::RightEdge;
    }
    if (position.y() < kBandWidth) {
        edges |= Qt::TopEdge;
    } else if (position.y() >= m_window->height() - kBandWidth) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

bool ResizeBorder::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::HoverMove) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Hover moves are let through untouched; only mouse moves and presses on widgets of this
    // window go on.
    if (widget == nullptr || widget->window() != m_window || type == QEvent::HoverMove) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint position = m_window->mapFromGlobal(mouse->globalPosition().toPoint());
    const Qt::Edges edges = EdgesAt(position);
    if (type == QEvent::MouseButtonPress) {
        if (edges != Qt::Edges() && mouse->button() == Qt::LeftButton &&
            m_window->windowHandle() != nullptr) {
            m_window->windowHandle()->startSystemResize(edges);
            // Consuming the press keeps the widget under the pointer from acting on it as well.
            return true;
        }
        return false;
    }
    if (edges == Qt::Edges()) {
        // The cursor is unset only when this filter set it, so a cursor set elsewhere on the
        // window is not cleared on every move outside the band.
        if (m_shapeSet) {
            m_window->unsetCursor();
            m_shapeSet = false;
        }
        return false;
    }
    Qt::CursorShape shape = Qt::SizeAllCursor;
    if (edges == Qt::LeftEdge || edges == Qt::RightEdge) {
        shape = Qt::SizeHorCursor;
    } else if (edges == Qt::TopEdge || edges == Qt::BottomEdge) {
        shape = Qt::SizeVerCursor;
    } else if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
        shape = Qt::SizeFDiagCursor;
    } else {
        shape = Qt::SizeBDiagCursor;
    }
    m_window->setCursor(shape);
    m_shapeSet = true;
    // Moves are never consumed, so widgets in the band still see them.
    return false;
}
