/*
 * Runs one window's control tree. It hosts the root control, keeps a name-to-control map, fonts
 * and exclusive option groups, and passes notifications to registered listeners. It filters events
 * on the host and on each adopted control's widget, turning enter, leave and focus events into
 * notifications, caption presses into system moves or maximise toggles, and key presses into
 * WM_KEYDOWN calls on message filters. Tab handling goes through TabOrder and MoveFocus, and
 * keyboard or mouse input switches the window's FocusRing. The instance handle and resource path
 * are shared by the whole process.
 */
#include "ui/PaintManagerUI.h"

#include "ui/BoxLayout.h"
#include "ui/ControlUI.h"
#include "ui/FocusRing.h"
#include "ui/ResizeBorder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {

// Process-wide values, shared by every manager and set through SetInstance and SetResourcePath.
void* g_instance = nullptr;
QString g_resourcePath;

// The virtual-key code of a key, for WM_KEYDOWN: letters and digits are their upper-case ASCII.
WPARAM VirtualKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_F4:
        return VK_F4;
    default:
        break;
    }
    // Digits, A to Z and Space keep their Qt key code, which equals the ASCII code, so Qt::Key_A
    // gives 0x41; any key not listed here, such as F5, gives 0.
    const int key = event->key();
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z) ||
        key == Qt::Key_Space) {
        return static_cast<WPARAM>(key);
    }
    return 0;
}

bool IsCaptionClass(const QString& className)
{
    // Compared in lower case, so the stored class name's case does not matter; these passive
    // classes count as caption background, while any other class does not.
    static const QStringList classes = {
        "controlui",        "textui",      "labelui",       "containerui",    "horizontallayoutui",
        "verticallayoutui", "tablayoutui", "childlayoutui", "dialoglayoutui", "progresscontainerui"};
    return classes.contains(className.toLower());
}

} // namespace

void CPaintManagerUI::SetInstance(void* instance)
{
    g_instance = instance;
}

void* CPaintManagerUI::GetInstance()
{
    return g_instance;
}

void CPaintManagerUI::SetResourcePath(const QString& path)
{
    g_resourcePath = path;
    // Ensures one trailing slash for joining: "skin" becomes "skin/", "skin/" stays as it is, and
    // an empty path stays empty.
    if (!g_resourcePath.isEmpty() && !g_resourcePath.endsWith(QLatin1Char('/'))) {
        g_resourcePath += QLatin1Char('/');
    }
}

QString CPaintManagerUI::GetResourcePath()
{
    return g_resourcePath;
}

int CPaintManagerUI::MessageLoop()
{
    return QApplication::exec();
}

CPaintManagerUI::CPaintManagerUI(QWidget* host)
    : m_host(host)
{
    // The default font is 12 pixels, with MakeFont's fallback families behind the named face.
    m_defaultFont = MakeFont(QStringLiteral("微软雅黑"), 12, false, false, false);
    m_host->setFont(m_defaultFont);
    m_host->installEventFilter(this);
    m_host->setLayout(new BoxLayout(BoxLayout::Direction::Overlay));
    m_focusRing = new FocusRing(m_host);
}

CPaintManagerUI::~CPaintManagerUI()
{
    // The controls go first, while their widgets still exist; the widgets go with the host.
    m_root.reset();
}

void CPaintManagerUI::AttachDialog(CControlUI* root)
{
    // Replaces any root held before; the destructor releases this one before the host's widgets
    // go.
    m_root.reset(root);
    root->GetWidget()->setParent(m_host);
    m_host->layout()->addWidget(root->GetWidget());
    // The widget's visibility follows the control's flag before SetManager attaches the tree to
    // this manager.
    root->GetWidget()->setVisible(root->IsVisible());
    root->SetManager(this, nullptr);
}

CControlUI* CPaintManagerUI::FindControl(const QString& name) const
{
    return m_names.value(name, nullptr);
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier)
{
    // A listener added twice is kept once, so it hears each message once.
    if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) {
        m_notifiers.push_back(notifier);
    }
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier)
{
    m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier), m_notifiers.end());
}

void CPaintManagerUI::SendNotify(CControlUI* control, const QString& type, WPARAM wParam, LPARAM lParam)
{
    // Each message carries the time it was sent, in milliseconds since the epoch.
    TNotifyUI message{type, control, QDateTime::currentMSecsSinceEpoch(), wParam, lParam};
    // A listener may close the window or remove listeners: walk a copy.
    const std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* notifier : notifiers) {
        // Skips a listener removed by an earlier one during this dispatch; one added during it
        // waits for the next message.
        if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end()) {
            notifier->Notify(message);
        }
    }
}

void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter)
{
    // Unlike notifiers there is no duplicate check; RemoveMessageFilter erases every copy.
    m_filters.push_back(filter);
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter)
{
    std::erase(m_filters, filter);
}

QFont CPaintManagerUI::MakeFont(const QString& face, int pixelSize, bool bold, bool underline, bool italic)
{
    QFont font;
    // The requested face comes first and the fallbacks follow in order, so text still finds a font
    // on a system without the first face.
    font.setFamilies({face, QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    // Zero or negative sizes fall back to 12 pixels.
    font.setPixelSize(pixelSize > 0 ? pixelSize : 12);
    font.setBold(bold);
    font.setUnderline(underline);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void CPaintManagerUI::SetDefaultFont(const QString& face, int size, bool bold, bool underline, bool italic)
{
    m_defaultFont = MakeFont(face, size, bold, underline, italic);
    m_host->setFont(m_defaultFont);
}

void CPaintManagerUI::AddFont(int id, const QFont& font)
{
    m_fonts[id] = font;
}

QFont CPaintManagerUI::GetFont(int id) const
{
    const auto found = m_fonts.find(id);
    // An unknown id gives the current default font, which follows SetDefaultFont.
    return found != m_fonts.end() ? found->second : m_defaultFont;
}

QButtonGroup* CPaintManagerUI::GetOptionGroup(const QString& name)
{
    // A reference into the map, so the first request for a name creates and stores the group; each
    // group is a child of this manager.
    QButtonGroup*& group = m_groups[name];
    if (group == nullptr) {
        group = new QButtonGroup(this);
        group->setExclusive(true);
    }
    return group;
}

void CPaintManagerUI::AdoptControl(CControlUI* control)
{
    // The first control registered under a name keeps it, and a later one with the same name
    // cannot be found by name; empty names are not registered.
    if (!control->GetName().isEmpty() && !m_names.contains(control->GetName())) {
        m_names.insert(control->GetName(), control);
    }
    if (control->GetWidget() != nullptr) {
        control->GetWidget()->installEventFilter(this);
    }
}

void CPaintManagerUI::ForgetControl(CControlUI* control)
{
    // A control that listens (a composite edit) stops listening when it leaves the window.
    if (auto* listener = dynamic_cast<INotifyUI*>(control)) {
        RemoveNotifier(listener);
    }
    for (auto it = m_names.begin(); it != m_names.end();) {
        // Removes every name that maps to this control, not only its current one.
        it = it.value() == control ? m_names.erase(it) : std::next(it);
    }
    if (control->GetWidget() != nullptr) {
        control->GetWidget()->removeEventFilter(this);
    }
}

void CPaintManagerUI::RenameControl(CControlUI* control, const QString& oldName)
{
    // The old entry goes only if it pointed at this control, so another control holding that name
    // keeps it.
    if (m_names.value(oldName) == control) {
        m_names.remove(oldName);
    }
    if (!control->GetName().isEmpty() && !m_names.contains(control->GetName())) {
        m_names.insert(control->GetName(), control);
    }
}

bool CPaintManagerUI::IsCaptionAt(const QPoint& position) const
{
    // A caption bottom of zero or less turns the area off. Its right value is an inset from the
    // host's right edge: with width 800, right 100 and left 0, x from 0 to 699 counts.
    if (m_caption.bottom() <= 0) {
        return false;
    }
    const bool inside = position.x() >= m_caption.left() &&
                        position.x() < m_host->width() - m_caption.right() &&
                        position.y() >= m_caption.top() && position.y() < m_caption.bottom();
    if (!inside) {
        return false;
    }
    const QWidget* under = m_host->childAt(position);
    const CControlUI* control = CControlUI::FromWidget(under);
    // A point over the bare host or over a passive class counts as caption; a point over any other
    // control, such as a button, does not.
    return control == nullptr || IsCaptionClass(control->GetClass());
}

void CPaintManagerUI::EndStaleHover(QWidget* widget)
{
    // Acts only when Qt still marks the widget as under the mouse while the cursor is now outside
    // it.
    if (widget == nullptr || !widget->testAttribute(Qt::WA_UnderMouse) ||
        widget->rect().contains(widget->mapFromGlobal(QCursor::pos()))) {
        return;
    }
    widget->setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave(QEvent::Leave);
    // Sent through the event system, so this filter also sees it and the control gets its
    // "mouseleave".
    QCoreApplication::sendEvent(widget, &leave);
    widget->update();
}

bool CPaintManagerUI::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        return false;
    }
    // Events count for a control only when the watched widget is that control's own widget; the
    // host never maps to a control.
    CControlUI* control = widget == m_host ? nullptr : CControlUI::FromWidget(widget);
    if (control != nullptr && control->GetWidget() != widget) {
        control = nullptr;
    }
    switch (event->type()) {
    case QEvent::Enter:
        if (control != nullptr) {
            SendNotify(control, QStringLiteral("mouseenter"));
        }
        break;
    case QEvent::Leave:
        if (control != nullptr) {
            SendNotify(control, QStringLiteral("mouseleave"));
        }
        break;
    case QEvent::FocusIn:
        if (control != nullptr) {
            SendNotify(control, QStringLiteral("setfocus"));
        }
        break;
    case QEvent::FocusOut:
        if (control != nullptr) {
            SendNotify(control, QStringLiteral("killfocus"));
        }
        break;
    case QEvent::Move:
        // The layout moved it from under a pointer that did not move.
        EndStaleHover(widget);
        break;
    case QEvent::KeyPress:
        return FilterKey(widget, static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonDblClick: {
        // A window the student can resize maximises and restores by its title bar, as any other.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A double-click on the caption toggles maximise only while ResizeBorder reports the host
        // as resizable; otherwise the event goes on.
        if (mouse->button() == Qt::LeftButton &&
            IsCaptionAt(m_host->mapFromGlobal(mouse->globalPosition().toPoint())) &&
            ResizeBorder::IsOn(m_host)) {
            if (m_host->isMaximized()) {
                m_host->showNormal();
            } else {
                m_host->showMaximized();
            }
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        // Any press, wherever it lands, hides the focus ring until the next navigation key.
        m_focusRing->SetKeyboardMode(false);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            IsCaptionAt(m_host->mapFromGlobal(mouse->globalPosition().toPoint())) &&
            m_host->windowHandle() != nullptr) {
            // The window system then drags the window, and returning true keeps the press from the
            // widget.
            m_host->windowHandle()->startSystemMove();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

bool CPaintManagerUI::FilterKey(QWidget* watched, QKeyEvent* event)
{
    // An unhandled key event goes on to the parents, some of which we watch too: act on it once.
    // Only a parent of the widget where it was first seen is on that way; the same address and
    // time stamp alone are no proof (synthetic events share both), and a new press must not be
    // lost.
    if (event == m_lastKey.event && event->timestamp() == m_lastKey.timestamp &&
        m_lastKey.receiver != nullptr && watched != m_lastKey.receiver &&
        watched->isAncestorOf(m_lastKey.receiver)) {
        return false;
    }
    // Recorded before the filters run, so the same event arriving next at a parent is recognised
    // and skipped.
    m_lastKey = {event, event->timestamp(), watched};
    const WPARAM key = VirtualKey(event);
    // Only navigation keys and F4 turn the ring on; typing letters leaves it as it is.
    if (key == VK_TAB || key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT ||
        key == VK_F4) {
        m_focusRing->SetKeyboardMode(true);
    }
    // Alt is the only modifier passed on, as the KF_ALTDOWN_LPARAM bit.
    const LPARAM flags = (event->modifiers() & Qt::AltModifier) != 0 ? KF_ALTDOWN_LPARAM : 0;
    // Filters run in the order they were added, and the first to set handled consumes the key.
    for (IMessageFilterUI* filter : m_filters) {
        bool handled = false;
        filter->MessageHandler(WM_KEYDOWN, key, flags, handled);
        if (handled) {
            return true;
        }
    }
    if (key == VK_RETURN) {
        // Enter presses the focused button, as Space does; a window that wants Enter for itself
        // has taken it above.
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        // Only a button in this window that belongs to a control is clicked; any other focused
        // widget lets Enter go on.
        if (button != nullptr && button->window() == m_host && button->isEnabled() &&
            CControlUI::FromWidget(button) != nullptr) {
            button->click();
            return true;
        }
        return false;
    }
    if (key != VK_TAB) {
        return false;
    }
    const CControlUI* focused = CControlUI::FromWidget(QApplication::focusWidget());
    // A focused control that takes Tab itself keeps the key, and the event is not consumed here.
    if (focused != nullptr && focused->IsVisible() && focused->IsEnabled() && focused->TakesTab()) {
        return false;
    }
    // Shift+Tab usually arrives as Key_Backtab, so either Backtab or a held Shift moves backwards.
    MoveFocus(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
    return true;
}

std::vector<QWidget*> CPaintManagerUI::TabOrder() const
{
    std::vector<QWidget*> order;
    // Walks the host's focus chain once, keeping only the visible, enabled, tab-focusable widgets
    // of this window.
    for (QWidget* next = m_host->nextInFocusChain(); next != m_host; next = next->nextInFocusChain()) {
        if (next->window() == m_host && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) != 0) {
            order.push_back(next);
        }
    }
    const auto rank = [](const QWidget* widget) {
        const CControlUI* control = CControlUI::FromWidget(widget);
        const int given = control != nullptr ? control->GetAttribute(QStringLiteral("taborder")).toInt() : 0;
        // Positive taborder values sort first in ascending order; a missing, zero or negative one
        // ranks last, and stable_sort keeps focus-chain order among equal ranks, so taborders 2,
        // none, 1 give the order 1, 2, none.
        return given > 0 ? given : std::numeric_limits<int>::max();
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
    return order;
}

bool CPaintManagerUI::MoveFocus(bool forward)
{
    const std::vector<QWidget*> order = TabOrder();
    if (order.empty()) {
        return false;
    }
    const auto at = std::find(order.begin(), order.end(), QApplication::focusWidget());
    QWidget* next = nullptr;
    // With no widget of the order focused, forward starts at the first and backward at the last;
    // otherwise the move wraps at both ends.
    if (at == order.end()) {
        next = forward ? order.front() : order.back();
    } else if (forward) {
        next = std::next(at) != order.end() ? *std::next(at) : order.front();
    } else {
        next = at != order.begin() ? *std::prev(at) : order.back();
    }
    // The focus reason lets focus handlers tell a forward move from a backward one.
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void CPaintManagerUI::SetFocusRingColor(const QColor& color)
{
    m_focusRing->SetColor(color);
}
