/*
 * Helpers for tests that build windows from toolkit layouts: finding test layouts, acting on a
 * modal box that a blocking call shows, clicking, checking a window for clipped controls, walking
 * the focus with Tab, saving pictures, and a window that logs what it gets. Controls are found
 * from Qt widgets through CControlUI::FromWidget, and a control is reported by its name, or its
 * class when the name is empty, so FocusedName and the layout check spell it the same way. TabWalk
 * relies on Activate and FocusedName, and SaveToGallery grabs the window before it runs
 * ExpectNothingSqueezed.
 */
#include "GuiTestSupport.h"

#include "TestSupport.h"

#include "ui/ControlUI.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>

namespace GuiTestSupport {

QString TestLayout(const QString& name)
{
    return QStringLiteral(EXAMORA_TEST_LAYOUTS "/") + name;
}

// The timer polls every 10 ms from the event loop, so it also fires inside the nested loop of a
// blocking Show that follows. It ignores ticks until a visible modal widget exists, then stops,
// schedules its own deletion and runs action exactly once; while no modal shows, it keeps polling.
void ScheduleWhileModal(std::function<void()> action)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

void Click(CControlUI* control)
{
    QTest::mouseClick(control->GetWidget(), Qt::LeftButton);
}

void ExpectNothingSqueezed(QWidget* window)
{
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const CControlUI* control = CControlUI::FromWidget(widget);
        // Skips widgets that are not controls, are hidden within this window, or have zero width.
        if (control == nullptr || !widget->isVisibleTo(window) || widget->width() == 0) {
            continue;
        }
        // The name used in the failure messages.
        const QString name = control->GetName().isEmpty() ? control->GetClass() : control->GetName();
        // Inside every parent, or a parent cuts it off where it runs over; up to a scroll area's
        // viewport, where what is not in view scrolls.
        for (QWidget* parent = widget->parentWidget(); parent != nullptr && parent != window->parentWidget();
             parent = parent->parentWidget()) {
            // Climbing stops at a scroll area's viewport, because content larger than the viewport
            // scrolls rather than having to fit.
            if (const auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
                area != nullptr && area->viewport() == parent) {
                break;
            }
            // The widget's rectangle in the parent's coordinates; for example, a 100 px wide
            // widget at x=250 in a 300 px parent ends at 349 against the parent's 299 and is
            // reported as 50 px over. The climb also checks against the window itself.
            const QRect where(widget->mapTo(parent, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(parent->rect().contains(where))
                << name.toStdString() << " runs over the edge of its parent by "
                << (where.right() - parent->rect().right()) << " px";
        }
        for (const auto& [attribute, size] : {std::pair{QStringLiteral("width"), widget->width()},
                                              std::pair{QStringLiteral("height"), widget->height()}}) {
            bool fixed = false;
            // toInt leaves fixed false when the layout sets no numeric width or height, so only
            // fixed sizes are checked; width="120" drawn at 96 fails as "96 < 120".
            const int wanted = control->GetAttribute(attribute).toInt(&fixed);
            EXPECT_TRUE(!fixed || size >= wanted)
                << name.toStdString() << " is squeezed: " << attribute.toStdString() << " " << size << " < "
                << wanted;
        }
    }
}

QString FocusedName()
{
    const CControlUI* control = CControlUI::FromWidget(QApplication::focusWidget());
    // An empty name when the focused widget is not a control.
    if (control == nullptr) {
        return {};
    }
    return control->GetName().isEmpty() ? control->GetClass() : control->GetName();
}

bool Activate(WindowImplBase& window)
{
    QWidget* host = window.GetWidget();
    host->activateWindow();
    QApplication::setActiveWindow(host);
    // Asks both ways and then returns what TestSupport::WaitFor reports for the window becoming
    // active.
    return TestSupport::WaitFor([&] { return QApplication::activeWindow() == host; });
}

QStringList TabWalk(WindowImplBase& window, bool forward)
{
    QWidget* host = window.GetWidget();
    // A failed activation is recorded, but the walk still runs.
    EXPECT_TRUE(Activate(window));
    // From nothing focused, the first Tab goes to the first control (Shift+Tab to the last).
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && focused->window() == host) {
        focused->clearFocus();
    }
    QStringList walk;
    // At most one round of every widget of the window: a walk that never comes back is a fault
    // the comparison shows.
    const qsizetype most = host->findChildren<QWidget*>().size() + 1;
    QString first;
    for (qsizetype step = 0; step < most; ++step) {
        // The key goes to the focused widget, or to the window itself while nothing has focus.
        QWidget* at = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : host;
        QTest::keyClick(at, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        const QString name = FocusedName();
        // The walk ends when the first name comes back, so each control of a full round is listed
        // once.
        if (step > 0 && name == first) {
            break;
        }
        if (step == 0) {
            first = name;
        }
        walk << name;
    }
    return walk;
}

QString SaveToGallery(QWidget* window, const QString& name)
{
    // Creates the gallery folder when it is missing.
    QDir().mkpath(QStringLiteral(EXAMORA_GALLERY_DIR));
    // A run at another scale (QT_SCALE_FACTOR=2) keeps its pictures apart: name@2x.png.
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    const QString suffix = scale.isEmpty() || scale == QLatin1String("1")
                               ? QString()
                               : QLatin1Char('@') + scale + QLatin1Char('x');
    QString path = QStringLiteral(EXAMORA_GALLERY_DIR "/") + name + suffix + QStringLiteral(".png");
    // After the picture: grabbing lays out what was not laid out yet.
    window->grab().save(path);
    // Runs after the grab, which has laid out the window.
    ExpectNothingSqueezed(window);
    return path;
}

void RecordingWindow::Notify(TNotifyUI& msg)
{
    // For example "click:ok"; a notification without a sender is recorded as "click:".
    notifications.push_back(msg.sType + QLatin1Char(':') +
                            (msg.pSender != nullptr ? msg.pSender->GetName() : QString()));
    // The test's hook runs before the base, so the base handling still follows every notification.
    if (onNotify) {
        onNotify(msg);
    }
    WindowImplBase::Notify(msg);
}

LRESULT RecordingWindow::HandleMessage(WindowMessage& message)
{
    // Every message id is logged before the hook sees it, and the hook gets the message by
    // reference ahead of the base.
    messages.push_back(message.message);
    if (onMessage) {
        onMessage(message);
    }
    return WindowImplBase::HandleMessage(message);
}

} // namespace GuiTestSupport
