#include "mainwnd/WindowPlacement.h"

#include "settings/ConfigService.h"
#include "ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {

std::optional<Placement> Parse(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 5) {
        return std::nullopt;
    }
    int numbers[5] = {};
    for (int i = 0; i < 5; ++i) {
        bool parsed = false;
        numbers[i] = fields.at(i).trimmed().toInt(&parsed);
        if (!parsed) {
            return std::nullopt;
        }
    }
    constexpr int kLargest = 100000;
    const QRect normal(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (normal.width() <= 0 || normal.height() <= 0 || normal.width() >= kLargest ||
        normal.height() >= kLargest) {
        return std::nullopt;
    }
    return Placement{normal, numbers[4] != 0};
}

QString Format(const Placement& placement)
{
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(placement.normal.x())
        .arg(placement.normal.y())
        .arg(placement.normal.width())
        .arg(placement.normal.height())
        .arg(placement.maximized ? 1 : 0);
}

bool Restore(QWidget* window, const QSize& minimum)
{
    const QRect available = ScreenFit::AvailableFor(window);
    // The layout's minimum where it fits; on a smaller screen the window may be as small as it.
    // Wayland tells no client where the panels are (the available area is the whole output), so a
    // minimum as large as the output would hold the window under a panel when the compositor
    // maximises or tiles it smaller: there the compositor's size stands in such a dimension.
    const bool panelsKnown = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    const auto least = [panelsKnown](int wanted, int room) {
        if (wanted <= room) {
            return wanted;
        }
        return panelsKnown ? room : 0;
    };
    window->setMinimumSize(least(minimum.width(), available.width()),
                           least(minimum.height(), available.height()));
    const std::optional<Placement> saved =
        Parse(CConfigService::Instance().ReadRegistryString(kKey, kValue).second);
    if (saved) {
        window->setGeometry(saved->normal);
    }
    ScreenFit::KeepOnScreen(window);
    return (saved && saved->maximized) || !ScreenFit::MinimumFits(minimum, available);
}

void Save(const QWidget* window)
{
    if (window == nullptr) {
        return;
    }
    const QRect normal = window->isMaximized() ? window->normalGeometry() : window->geometry();
    if (!normal.isValid()) {
        return;
    }
    (void)CConfigService::Instance().WriteRegistryString(kKey, kValue,
                                                         Format({normal, window->isMaximized()}));
}

void WatchScreens(QWidget* window)
{
    // A screen unplugged or made smaller (a panel added, the resolution changed) leaves the window
    // where the student cannot reach it: it comes back within the screen it is on now.
    const auto refit = [window] {
        QTimer::singleShot(0, window, [window] {
            if (window->isVisible()) {
                ScreenFit::KeepOnScreen(window);
            }
        });
    };
    const auto watch = [window, refit](const QScreen* screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, window, refit);
    };
    for (const QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    QObject::connect(qApp, &QGuiApplication::screenAdded, window, watch);
    QObject::connect(qApp, &QGuiApplication::screenRemoved, window, refit);
}

} // namespace WindowPlacement
