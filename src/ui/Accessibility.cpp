#include "ui/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringList>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>

#include <algorithm>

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
        if (KindOf(widget()) == Kind::Menu) {
            return QAccessible::PopupMenu;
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

// An entry of a popup menu (a button of the menu's layout): pressing it chooses it.
class MenuItemInterface final : public QAccessibleWidget
{
public:
    explicit MenuItemInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::MenuItem)
    {
    }
    [[nodiscard]] QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        if (action == pressAction() && button != nullptr && button->isEnabled()) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// A label: static text named by what it shows, with the text interface over the same plain text
// (AT-SPI sends text changes only for objects that have one).
class LabelInterface final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LabelInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            // What it shows, without markup; a label that shows nothing keeps its given name.
            if (QString shown = Shown(); !shown.isEmpty()) {
                return shown;
            }
        }
        return QAccessibleWidget::text(kind);
    }

    // The text interface: read-only, no selection, the caret at the start.
    void selection(int /*index*/, int* start, int* end) const override { *start = *end = 0; }
    [[nodiscard]] int selectionCount() const override { return 0; }
    void addSelection(int /*start*/, int /*end*/) override { }
    void removeSelection(int /*index*/) override { }
    void setSelection(int /*index*/, int /*start*/, int /*end*/) override { }
    [[nodiscard]] int cursorPosition() const override { return 0; }
    void setCursorPosition(int /*position*/) override { }
    [[nodiscard]] QString text(int start, int end) const override
    {
        const QString shown = Shown();
        start = std::clamp(start, 0, static_cast<int>(shown.size()));
        end =
            end < 0 ? static_cast<int>(shown.size()) : std::clamp(end, start, static_cast<int>(shown.size()));
        return shown.mid(start, end - start);
    }
    [[nodiscard]] int characterCount() const override { return static_cast<int>(Shown().size()); }
    [[nodiscard]] QRect characterRect(int /*offset*/) const override { return {}; }
    [[nodiscard]] int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
    void scrollToSubstring(int /*start*/, int /*end*/) override { }
    [[nodiscard]] QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    [[nodiscard]] QString Shown() const { return ShownText(widget()); }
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
    case Kind::Menu:
        return new WindowInterface(widget);
    case Kind::List:
        return new QAccessibleWidget(widget, QAccessible::List);
    case Kind::ListItem:
        return new ListItemInterface(widget);
    case Kind::Label:
        return new LabelInterface(widget);
    case Kind::MenuItem:
        return new MenuItemInterface(widget);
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

QString ShownText(const QWidget* label)
{
    const auto* shown = qobject_cast<const QLabel*>(label);
    if (shown == nullptr) {
        return {};
    }
    return shown->textFormat() == Qt::PlainText
               ? shown->text()
               : QTextDocumentFragment::fromHtml(shown->text()).toPlainText();
}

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
    if (widget == nullptr || KindOf(widget) == kind) {
        return;
    }
    widget->setProperty(kKindProperty, static_cast<int>(kind));
    // An interface made before the mark (Qt makes one as soon as anything about the widget is
    // told, its name for one) keeps its old role: the next query makes one for the new kind.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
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

void AnnounceTextChange(QWidget* label, const QString& before, const QString& after)
{
    if (label == nullptr || before == after) {
        return;
    }
    if (before.isEmpty()) {
        QAccessibleTextInsertEvent inserted(label, 0, after);
        QAccessible::updateAccessibility(&inserted);
    } else if (after.isEmpty()) {
        QAccessibleTextRemoveEvent removed(label, 0, before);
        QAccessible::updateAccessibility(&removed);
    } else {
        QAccessibleTextUpdateEvent updated(label, 0, before, after);
        QAccessible::updateAccessibility(&updated);
    }
}

} // namespace Accessibility
