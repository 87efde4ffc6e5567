/*
 * Builds list rows and a scrolling list out of container controls. Each row is a focusable widget
 * whose click, Space or Enter sends "itemclick" through the manager, and whose Up and Down keys
 * move the focus among the visible, enabled rows that share its parent, scrolling the nearest
 * scroll area. The list puts a content widget inside a QScrollArea. AddItem, RemoveItem and
 * RemoveAllItems each set that content's minimum height from the layout's size hint, so the area
 * can scroll over every row.
 */
#include "ui/ListUI.h"

#include "ui/Accessibility.h"
#include "ui/PaintManagerUI.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>

#include <functional>

namespace {

// A row's widget: reports a click on itself or on a child that does not take the click. From the
// keyboard it takes the focus; Space or Enter is its click, Up and Down go to the rows around it.
class ClickableRow final : public QWidget
{
public:
    ClickableRow() { setFocusPolicy(Qt::StrongFocus); }

    // Set by CListContainerElementUI; while empty, keys and clicks on the row do nothing.
    std::function<void()> clicked;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (clicked) {
                clicked();
            }
            // Returns without calling the base, so these keys do not go on to parent widgets.
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            FocusSibling(event->key() == Qt::Key_Down);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }
    void FocusSibling(bool next)
    {
        if (parentWidget() == nullptr) {
            return;
        }
        QList<ClickableRow*> rows;
        // Rows are taken in the parent's child order, so that order, not screen position, decides
        // which row is next.
        for (QObject* child : parentWidget()->children()) {
            auto* row = dynamic_cast<ClickableRow*>(child);
            if (row != nullptr && row->isVisible() && row->isEnabled()) {
                rows << row;
            }
        }
        // indexOf gives -1 when this row is hidden or disabled; Down then lands on row 0, while Up
        // gives -2 and stops.
        const qsizetype index = rows.indexOf(this) + (next ? 1 : -1);
        if (index < 0 || index >= rows.size()) {
            return;
        }
        ClickableRow* target = rows[index];
        target->setFocus(Qt::OtherFocusReason);
        // Only the nearest enclosing scroll area is scrolled, with no margin around the row.
        for (QWidget* at = parentWidget(); at != nullptr; at = at->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(at)) {
                area->ensureWidgetVisible(target, 0, 0);
                break;
            }
        }
    }
    // Accepting the press keeps it from the parent and makes this widget the one that receives the
    // release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click counts only when released inside the row, so dragging off the row cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked) {
            clicked();
        }
    }
};

QWidget* MakeContent(QScrollArea* area)
{
    auto* content = new QWidget;
    area->setWidget(content);
    // Resizable content takes the viewport's width, and with the horizontal bar off, only vertical
    // scrolling remains.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAttribute(Qt::WA_StyledBackground);
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return content;
}

} // namespace

CListContainerElementUI::CListContainerElementUI()
    : CContainerUI(new ClickableRow, nullptr, BoxLayout::Direction::Horizontal)
{
    GetWidget()->setAttribute(Qt::WA_StyledBackground);
    Accessibility::MarkAs(GetWidget(), Accessibility::Kind::ListItem);
    static_cast<ClickableRow*>(GetWidget())->clicked = [this] {
        if (GetManager() != nullptr) {
            GetManager()->SendNotify(this, QStringLiteral("itemclick"));
        }
    };
}

CListUI::CListUI()
    : CListUI(new QScrollArea)
{
}

// m_content reads area->widget(), which MakeContent set while the base class was being built.
CListUI::CListUI(QScrollArea* area)
    : CContainerUI(area, MakeContent(area), BoxLayout::Direction::Vertical)
    , m_content(area->widget())
{
    Accessibility::MarkAs(area, Accessibility::Kind::List);
    // The keyboard goes to the rows, not to the frame around them.
    area->setFocusPolicy(Qt::NoFocus);
}

bool CListUI::AddItem(CControlUI* item)
{
    const bool added = Add(item);
    FitContent();
    return added;
}

bool CListUI::RemoveItem(CControlUI* item)
{
    const bool removed = Remove(item);
    FitContent();
    return removed;
}

void CListUI::RemoveAllItems()
{
    RemoveAll();
    FitContent();
}

void CListUI::FitContent()
{
    if (m_content != nullptr) {
        // A minimum height equal to the layout's preferred height keeps the resizable content from
        // being squeezed into the viewport, so the vertical bar appears once the rows outgrow it.
        m_content->setMinimumHeight(Layout()->sizeHint().height());
    }
}
