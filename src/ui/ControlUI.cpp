/*
 * Ties each toolkit control to the Qt widget it wraps. The widget carries a property pointing back
 * at its control, so FromWidget can find the control from any widget inside it. Attributes set by
 * name are stored in a map and then dispatched to setters; style attributes are turned by
 * UpdateStyle into a style sheet keyed on the widget's unique object name. SetManager registers
 * the control with its paint manager, renames are passed on to it, and destruction unregisters it,
 * deleting the widget only when no parent widget took it.
 */
#include "ui/ControlUI.h"

#include "ui/PaintManagerUI.h"
#include "ui/UiColor.h"

#include <QVariant>
#include <QWidget>

namespace {

// Written by the constructor, cleared by the destructor and read back by FromWidget.
constexpr const char* kControlProperty = "examoraControl";

// "l,t,r,b" (missing parts are 0).
QMargins ParseMargins(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    auto part = [&](int index) { return index < parts.size() ? parts[index].trimmed().toInt() : 0; };
    return {part(0), part(1), part(2), part(3)};
}

bool ParseBool(const QString& text)
{
    // Only "true" in any case, or "1", counts; "yes" or "on" is false.
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

// Attributes that only change how the widget is drawn.
bool IsStyleAttribute(const QString& name)
{
    // Setting any name in this list rebuilds the style sheet; a new style attribute must be listed
    // here to take effect.
    static const QStringList names = {
        "bkcolor",          "bordercolor",       "bordersize",      "borderround",
        "textcolor",        "disabledtextcolor", "hottextcolor",    "bkimage",
        "normalimage",      "hotimage",          "pushedimage",     "disabledimage",
        "focusbordercolor", "hotbkcolor",        "pushedbkcolor",   "selectedimage",
        "selectedhotimage", "forecolor",         "disabledbkcolor", "disabledbordercolor"};
    return names.contains(name);
}

} // namespace

CControlUI::CControlUI()
    : CControlUI(new QWidget)
{
    // A plain QWidget paints a style-sheet background only with this attribute.
    m_widget->setAttribute(Qt::WA_StyledBackground);
}

CControlUI::CControlUI(QWidget* widget)
    : m_widget(widget)
    , m_context(std::make_unique<QObject>())
{
    widget->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    // The address in hex, so a control at 0x1a2b gets "c1a2b". It is unique among live controls,
    // and UpdateStyle uses it as the #id selector.
    widget->setObjectName(QStringLiteral("c%1").arg(reinterpret_cast<quintptr>(this), 0, 16));
}

CControlUI::~CControlUI()
{
    if (m_manager != nullptr) {
        // The manager must not keep a pointer to a destroyed control.
        m_manager->ForgetControl(this);
    }
    if (m_widget != nullptr) {
        // The widget may outlive the control, so FromWidget on it must no longer reach this
        // object.
        m_widget->setProperty(kControlProperty, QVariant());
        // A control never placed in a window still owns its widget.
        if (m_widget->parent() == nullptr) {
            // m_widget is a QPointer, so it is null here when the widget was already deleted.
            delete m_widget.data();
        }
    }
}

CControlUI* CControlUI::FromWidget(const QWidget* widget)
{
    // Walks up the parents, so a child widget Qt made inside a control's widget resolves to the
    // nearest control.
    for (; widget != nullptr; widget = widget->parentWidget()) {
        const QVariant control = widget->property(kControlProperty);
        if (control.isValid()) {
            return static_cast<CControlUI*>(control.value<void*>());
        }
    }
    return nullptr;
}

void CControlUI::SetName(const QString& name)
{
    const QString old = m_name;
    m_name = name;
    if (m_manager != nullptr) {
        // The manager gets the old name with the control, to move its entry.
        m_manager->RenameControl(this, old);
    }
}

void CControlUI::SetText(const QString& text)
{
    m_text = text;
    RefreshAccessibleName();
}

QString CControlUI::AccessibleName() const
{
    // Text first, then tooltip, then the layout's "accname": a button with no text and the tooltip
    // "Close" is read as "Close".
    if (!m_text.isEmpty()) {
        return m_text;
    }
    if (QString tip = GetToolTip(); !tip.isEmpty()) {
        return tip;
    }
    return GetAttribute(QStringLiteral("accname"));
}

void CControlUI::RefreshAccessibleName()
{
    if (m_widget == nullptr) {
        return;
    }
    // Compares first, so an unchanged name or description leaves the widget untouched.
    if (const QString name = AccessibleName(); m_widget->accessibleName() != name) {
        m_widget->setAccessibleName(name);
    }
    if (const QString description = GetAttribute(QStringLiteral("accdesc"));
        m_widget->accessibleDescription() != description) {
        m_widget->setAccessibleDescription(description);
    }
}

bool CControlUI::IsVisible() const
{
    // The flag, not QWidget::isVisible, which stays false while the window itself is hidden.
    return m_visible;
}

void CControlUI::SetVisible(bool visible)
{
    m_visible = visible;
    if (m_widget != nullptr) {
        m_widget->setVisible(visible);
    }
}

bool CControlUI::IsEnabled() const
{
    // A control whose widget is gone counts as disabled.
    return m_widget != nullptr && m_widget->isEnabled();
}

void CControlUI::SetEnabled(bool enabled)
{
    if (m_widget != nullptr) {
        m_widget->setEnabled(enabled);
    }
}

QString CControlUI::GetToolTip() const
{
    return m_widget != nullptr ? m_widget->toolTip() : QString();
}

void CControlUI::SetToolTip(const QString& text)
{
    if (m_widget != nullptr) {
        m_widget->setToolTip(text);
    }
    RefreshAccessibleName();
}

void CControlUI::SetFocus()
{
    if (m_widget != nullptr) {
        m_widget->setFocus(Qt::OtherFocusReason);
    }
}

bool CControlUI::IsFocused() const
{
    return m_widget != nullptr && m_widget->hasFocus();
}

void CControlUI::SetPadding(const QMargins& padding)
{
    m_padding = padding;
    Relayout();
}

void CControlUI::SetFixedWidth(int width)
{
    m_fixedWidth = width;
    Relayout();
}

void CControlUI::SetFixedHeight(int height)
{
    m_fixedHeight = height;
    Relayout();
}

void CControlUI::Relayout()
{
    // Only the stored value changed; the parent's layout picks it up when asked for geometry
    // again.
    if (m_widget != nullptr && m_widget->parentWidget() != nullptr) {
        m_widget->parentWidget()->updateGeometry();
    }
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent)
{
    // Moving to another manager leaves the old one first; attaching to the same one again skips
    // ForgetControl before AdoptControl.
    if (m_manager != nullptr && m_manager != manager) {
        m_manager->ForgetControl(this);
    }
    m_parent = parent;
    m_manager = manager;
    if (manager != nullptr) {
        manager->AdoptControl(this);
        // A "font" attribute set while there was no manager was only stored; it is applied now.
        const QString font = m_attributes.value(QStringLiteral("font"));
        if (!font.isEmpty() && m_widget != nullptr) {
            m_widget->setFont(manager->GetFont(font.toInt()));
        }
    }
}

void CControlUI::SetAttribute(const QString& name, const QString& value)
{
    // Stored before dispatch, so setters that read attributes back (RefreshAccessibleName reads
    // "accname" and "accdesc") see the new value.
    m_attributes.insert(name, value);
    if (name == QLatin1String("name")) {
        SetName(value);
    } else if (name == QLatin1String("text")) {
        SetText(value);
    } else if (name == QLatin1String("tooltip")) {
        SetToolTip(value);
    } else if (name == QLatin1String("visible")) {
        SetVisible(ParseBool(value));
    } else if (name == QLatin1String("enabled")) {
        SetEnabled(ParseBool(value));
    } else if (name == QLatin1String("width")) {
        SetFixedWidth(value.toInt());
    } else if (name == QLatin1String("height")) {
        SetFixedHeight(value.toInt());
    } else if (name == QLatin1String("padding")) {
        SetPadding(ParseMargins(value));
    } else if (name == QLatin1String("font")) {
        // The number is a font id from the manager's font table; without a manager the value waits
        // for SetManager.
        if (m_manager != nullptr && m_widget != nullptr) {
            m_widget->setFont(m_manager->GetFont(value.toInt()));
        }
    } else if (name == QLatin1String("accname") || name == QLatin1String("accdesc")) {
        RefreshAccessibleName();
    } else if (IsStyleAttribute(name)) {
        UpdateStyle();
    }
}

QString CControlUI::ImageUrl(const QString& attribute) const
{
    const QString file = m_attributes.value(attribute);
    if (file.isEmpty()) {
        return {};
    }
    // The file name is appended to the resource path: "btn.png" becomes url("<resource
    // path>btn.png").
    return QStringLiteral("url(\"%1\")").arg(CPaintManagerUI::GetResourcePath() + file);
}

QString CControlUI::ColorCss(const QString& attribute) const
{
    const auto color = UiColor::Parse(m_attributes.value(attribute));
    // A missing or unparseable colour gives an empty string, which makes UpdateStyle drop that
    // declaration.
    return color ? UiColor::Css(*color) : QString();
}

QString CControlUI::ExtraStyle(const QString&) const
{
    return {};
}

void CControlUI::UpdateStyle()
{
    if (m_widget == nullptr) {
        return;
    }
    const QString selector = QLatin1Char('#') + m_widget->objectName();
    // A declaration whose value came out empty ends in ": " and is dropped; a state with nothing
    // left yields no rule at all.
    auto rule = [](const QString& state, const QStringList& declarations) {
        QStringList present;
        for (const QString& declaration : declarations) {
            // A declaration whose value is empty was not asked for.
            if (!declaration.endsWith(QLatin1String(": "))) {
                present << declaration;
            }
        }
        return present.isEmpty()
                   ? QString()
                   : state + QStringLiteral(" { ") + present.join("; ") + QStringLiteral(" }\n");
    };
    // Empty when the subclass places its images itself or the attribute is unset; " 0 0 0 0
    // stretch" stretches the whole image over the widget.
    auto image = [&](const QString& attribute) {
        const QString url = ImagesOnWidget() ? ImageUrl(attribute) : QString();
        return QStringLiteral("border-image: ") +
               (url.isEmpty() ? QString() : url + QStringLiteral(" 0 0 0 0 stretch"));
    };
    QString borderSize = m_attributes.value(QStringLiteral("bordersize"));
    // A border colour with no size gets a 1px border.
    if (borderSize.isEmpty() && m_attributes.contains(QStringLiteral("bordercolor"))) {
        borderSize = QStringLiteral("1");
    }
    // "bkimage" wins over "normalimage" as the base image; only the first number of "borderround"
    // is used, so "6,6" gives "border-radius: 6px".
    QStringList base = {
        // The toolkit draws the focus (FocusRing); the style's own dotted frame would be a second.
        QStringLiteral("outline: none"),
        QStringLiteral("background-color: ") + ColorCss(QStringLiteral("bkcolor")),
        QStringLiteral("color: ") + ColorCss(QStringLiteral("textcolor")),
        QStringLiteral("border-radius: ") +
            (m_attributes.contains(QStringLiteral("borderround"))
                 ? QString::number(
                       m_attributes.value(QStringLiteral("borderround")).section(',', 0, 0).toInt()) +
                       "px"
                 : QString()),
        image(m_attributes.contains(QStringLiteral("bkimage")) ? QStringLiteral("bkimage")
                                                               : QStringLiteral("normalimage"))};
    if (!borderSize.isEmpty()) {
        const QString color = ColorCss(QStringLiteral("bordercolor"));
        // With no colour the border is transparent, so it still takes its width.
        base << QStringLiteral("border: %1px solid %2")
                    .arg(borderSize.toInt())
                    .arg(color.isEmpty() ? "transparent" : color);
    }
    // The state rules follow the base rule, and the subclass's own rules come last.
    QString sheet = rule(selector, base);
    sheet += rule(selector + QStringLiteral(":hover"),
                  {image(QStringLiteral("hotimage")),
                   QStringLiteral("background-color: ") + ColorCss(QStringLiteral("hotbkcolor")),
                   QStringLiteral("color: ") + ColorCss(QStringLiteral("hottextcolor"))});
    sheet += rule(selector + QStringLiteral(":pressed"),
                  {image(QStringLiteral("pushedimage")),
                   QStringLiteral("background-color: ") + ColorCss(QStringLiteral("pushedbkcolor"))});
    sheet += rule(selector + QStringLiteral(":focus"),
                  {QStringLiteral("border-color: ") + ColorCss(QStringLiteral("focusbordercolor"))});
    sheet += rule(selector + QStringLiteral(":disabled"),
                  {image(QStringLiteral("disabledimage")),
                   QStringLiteral("color: ") + ColorCss(QStringLiteral("disabledtextcolor")),
                   QStringLiteral("background-color: ") + ColorCss(QStringLiteral("disabledbkcolor")),
                   QStringLiteral("border-color: ") + ColorCss(QStringLiteral("disabledbordercolor"))});
    sheet += ExtraStyle(selector);
    // Replaces the whole sheet, so a sheet set on the widget any other way is lost.
    m_widget->setStyleSheet(sheet);
}
