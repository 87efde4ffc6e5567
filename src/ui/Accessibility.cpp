#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringList>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>

namespace Accessibility {
namespace {

const char* const kKindProperty = "examoraAccessibleKind";
constexpr QChar kMask(0x2022); // the bullet a password field shows

std::optional<Kind> KindOf(const QObject* object)
{
    const QVariant kind = object != nullptr ? object->property(kKindProperty) : QVariant();
    if (!kind.isValid()) {
        return std::nullopt;
    }
    return static_cast<Kind>(kind.toInt());
}

// A window of the toolkit: a frame, a dialog of its owner, or an alert (marked so after its
// creation); its title is its name, or the name it was given when it has no title.
class WindowInterface final : public QAccessibleWidget
{
public:
    explicit WindowInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Window)
    {
    }
    [[nodiscard]] QAccessible::Role role() const override
    {
        if (KindOf(widget()) == Kind::Alert) {
            return QAccessible::AlertMessage;
        }
        return (widget()->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog ? QAccessible::Dialog
                                                                             : QAccessible::Window;
    }
    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && !widget()->windowTitle().isEmpty()) {
            return widget()->windowTitle();
        }
        return QAccessibleWidget::text(kind);
    }
};

// A row of a list: named by the texts it shows; pressing it clicks it.
class ListItemInterface final : public QAccessibleWidget
{
public:
    explicit ListItemInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::ListItem)
    {
    }
    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty()) {
            return QAccessibleWidget::text(kind);
        }
        QStringList texts;
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* item = child(i);
            if (item == nullptr || item->state().invisible) {
                continue;
            }
            if (const QString name = item->text(QAccessible::Name);
                !name.isEmpty() && item->role() == QAccessible::StaticText) {
                texts << name;
            }
        }
        return texts.join(QLatin1Char(' '));
    }
    [[nodiscard]] QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // As a click on the row: a press and a release inside it.
        const QPointF centre = QRectF(widget()->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, widget()->mapToGlobal(centre), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, widget()->mapToGlobal(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &press);
        QCoreApplication::sendEvent(widget(), &release);
    }
};

QAccessibleInterface* Factory(const QString& /*className*/, QObject* object)
{
    const std::optional<Kind> kind = KindOf(object);
    auto* widget = qobject_cast<QWidget*>(object);
    if (!kind || widget == nullptr) {
        return nullptr;
    }
    switch (*kind) {
    case Kind::Window:
    case Kind::Alert:
        return new WindowInterface(widget);
    case Kind::List:
        return new QAccessibleWidget(widget, QAccessible::List);
    case Kind::ListItem:
        return new ListItemInterface(widget);
    }
    return nullptr;
}

bool IsPasswordField(const QObject* object)
{
    const auto* edit = qobject_cast<const QLineEdit*>(object);
    return edit != nullptr && edit->echoMode() != QLineEdit::Normal;
}

QString Mask(const QString& text)
{
    return QString(text.size(), kMask);
}

QAccessible::UpdateHandler g_platform = nullptr;

// Qt hands every event to the one handler there is: this one passes it on to the screen reader's
// side, masked where it must be, by handing it back to Qt with itself out of the way for a moment
// (accessibility events are sent on the UI thread only).
void Guard(QAccessibleEvent* event)
{
    const std::unique_ptr<QAccessibleEvent> masked = Masked(event);
    QAccessibleEvent* out = masked != nullptr ? masked.get() : event;
    if (g_platform != nullptr) {
        g_platform(out);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(out);
    QAccessible::installUpdateHandler(&Guard);
}

} // namespace

std::unique_ptr<QAccessibleEvent> Masked(QAccessibleEvent* event)
{
    if (event == nullptr || !IsPasswordField(event->object())) {
        return nullptr;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        return std::make_unique<QAccessibleTextInsertEvent>(event->object(), inserted->changePosition(),
                                                            Mask(inserted->textInserted()));
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        return std::make_unique<QAccessibleTextRemoveEvent>(event->object(), removed->changePosition(),
                                                            Mask(removed->textRemoved()));
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        return std::make_unique<QAccessibleTextUpdateEvent>(event->object(), updated->changePosition(),
                                                            Mask(updated->textRemoved()),
                                                            Mask(updated->textInserted()));
    }
    case QAccessible::ValueChanged: {
        const auto* changed = static_cast<QAccessibleValueChangeEvent*>(event);
        return std::make_unique<QAccessibleValueChangeEvent>(event->object(),
                                                             Mask(changed->value().toString()));
    }
    default:
        return nullptr;
    }
}

void Install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        g_platform = QAccessible::installUpdateHandler(&Guard);
        return true;
    }();
    static_cast<void>(installed);
}

void MarkAs(QWidget* widget, Kind kind)
{
    if (widget != nullptr) {
        widget->setProperty(kKindProperty, static_cast<int>(kind));
    }
}

void AnnounceAlert(QWidget* window, const QString& name, const QString& message)
{
    if (window == nullptr) {
        return;
    }
    MarkAs(window, Kind::Alert);
    window->setAccessibleName(name);
    window->setAccessibleDescription(
        Qt::mightBeRichText(message) ? QTextDocumentFragment::fromHtml(message).toPlainText() : message);
}

} // namespace Accessibility
