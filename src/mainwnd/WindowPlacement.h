#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

// The main window's place between runs, kept in the per-user preferences as
// "x,y,width,height,maximised" (registry key "Window", value "Placement"), and brought back within
// the screen whenever it would not be reachable.
namespace WindowPlacement {

inline const QString kKey = QStringLiteral("Window");
inline const QString kValue = QStringLiteral("Placement");

struct Placement
{
    QRect normal; // the geometry when not maximised
    bool maximized = false;
};

// The placement a preference text holds; nothing for a text that is not five integers, or whose
// size is empty or absurd (a hand edit, a damaged file).
[[nodiscard]] std::optional<Placement> Parse(const QString& text);
[[nodiscard]] QString Format(const Placement& placement);

// Before the first show: the saved geometry (or the window's own, centred), fitted to the screen,
// with minimum as the least size where the screen allows it. True when the window should start
// maximised: it was, or even the minimum does not fit.
[[nodiscard]] bool Restore(QWidget* window, const QSize& minimum);
// Keeps the window's normal geometry and maximised state for the next run.
void Save(const QWidget* window);
// Fits the window to its screen again whenever the screens change (screens added, removed or
// made smaller).
void WatchScreens(QWidget* window);

} // namespace WindowPlacement
