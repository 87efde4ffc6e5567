#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Keeps a window where the student can reach it: inside the available area of its screen (the
// screen less panels and docks), with its title bar visible.
namespace ScreenFit {

// The frame moved (and shrunk, down to minimum) to lie inside the available area; where even the
// minimum is larger, its top-left corner stays inside so the title bar can be reached.
[[nodiscard]] QRect Fit(const QRect& frame, const QSize& minimum, const QRect& available);
// True when a window of that minimum size fits the available area at all.
[[nodiscard]] bool MinimumFits(const QSize& minimum, const QRect& available);
// The available area of the screen the window is on (the primary one when it is on none).
[[nodiscard]] QRect AvailableFor(const QWidget* window);
// Where a popup of that size opens for a point on the desktop (a click on a tray icon): right of
// the point unless that leaves the desktop, then left of it; above it, as over a panel at the
// bottom, unless that leaves the desktop (a panel at the top), then below it.
[[nodiscard]] QPoint PopupAt(const QPoint& point, const QSize& size, const QRect& desktop);
// Moves a window by Fit (and shrinks it, when the student can resize it); a maximised or
// full-screen window is left as it is.
void KeepOnScreen(QWidget* window);

} // namespace ScreenFit
