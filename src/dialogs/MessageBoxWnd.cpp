/*
 * Shows a modal message box on the UI thread and returns how it was answered: 0 for the close or
 * No button, 1 for Yes, and 2 for Yes with the delete-file check box selected. The kind picks the
 * icon, and the caption, content and optional check box are set before the box is shown.
 * g_currentBox points at the box whose ShowModal is running. It is put back to the box underneath
 * when that call returns, so Current gives the innermost open box, or null when none is open.
 */
#include "dialogs/MessageBoxWnd.h"

#include "ui/Accessibility.h"
#include "ui/ButtonUI.h"
#include "ui/DefaultTextStyle.h"
#include "ui/LabelUI.h"
#include "ui/OptionUI.h"
#include "ui/RichEditUI.h"

#include <memory>
#include <utility>

namespace {

// Null until the first ShowHere, and null again once every nested box has returned.
CMessageBoxWnd* g_currentBox = nullptr;

} // namespace

// Kind 0 gives error, 1 and 4 give information, 2 gives question and 3 gives warning; any other
// kind gives an empty name.
QString CMessageBoxWnd::IconOf(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("MessageBox_Wnd_error.png");
    case 1:
    case 4:
        return QStringLiteral("MessageBox_Wnd_infor.png");
    case 2:
        return QStringLiteral("MessageBox_Wnd_question.png");
    case 3:
        return QStringLiteral("MessageBox_Wnd_warning.png");
    default:
        return {};
    }
}

UINT CMessageBoxWnd::Show(const WindowHandle& parent, const QString& content, int kind,
                          const QString& yesCaption, bool showDeleteBox)
{
    // Windows live on the UI thread: a caller on another thread waits for the answer.
    const auto answer = CallOnUiThread([parent, content, kind, yesCaption, showDeleteBox] {
        return static_cast<LRESULT>(ShowHere(parent, content, kind, yesCaption, showDeleteBox));
    });
    // When the UI-thread call yields no value, the caller gets 0, the same as an answer of No.
    return static_cast<UINT>(answer.value_or(0));
}

UINT CMessageBoxWnd::ShowHere(const WindowHandle& parent, const QString& content, int kind,
                              const QString& yesCaption, bool showDeleteBox)
{
    // The box is released as soon as it has answered; a box it was shown over is current again.
    const auto box = std::make_unique<CMessageBoxWnd>();
    // The box that was current before is kept, so that it can become current again after this
    // box's modal loop ends.
    CMessageBoxWnd* const previous = std::exchange(g_currentBox, box.get());
    box->Create(parent, QString(), WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
    // With an empty icon name the layout's own image stays.
    if (box->m_image != nullptr && !IconOf(kind).isEmpty()) {
        box->m_image->SetAttribute(QStringLiteral("bkimage"), IconOf(kind));
    }
    if (box->m_yes != nullptr) {
        box->m_yes->SetText(yesCaption);
    }
    if (box->m_content != nullptr) {
        box->m_content->SetText(content);
    }
    Accessibility::AnnounceAlert(box->GetWidget(), QStringLiteral("Examora 提示"), content);
    // The check box is only ever made visible here, and only when the caller asks for it and the
    // layout has one.
    if (CControlUI* deleteBox = box->FindControl(QStringLiteral("chk_del_file"));
        showDeleteBox && deleteBox != nullptr) {
        deleteBox->SetVisible(true);
    }
    // The keyboard starts on the answer that changes nothing, so that a stray Enter loses no work.
    if (box->m_no != nullptr && box->m_no->IsVisible()) {
        box->m_no->SetFocus();
    } else if (box->m_yes != nullptr) {
        box->m_yes->SetFocus();
    }
    box->CenterWindow();
    const UINT result = box->ShowModal();
    // Restored before the box is freed at the end of this scope, so Current never returns a
    // pointer to a freed box.
    g_currentBox = previous;
    return result;
}

CMessageBoxWnd* CMessageBoxWnd::Current()
{
    return g_currentBox;
}

void CMessageBoxWnd::InitWindow()
{
    // The style's font becomes the paint manager's default before the controls are looked up.
    const DefaultTextStyle& style = GetDefaultTextStyle();
    GetPaintManager().SetDefaultFont(style.faceName, style.size, style.bold, style.underline, style.italic);
    m_title = FindControl<CLabelUI>(QStringLiteral("msg_title"));
    m_close = FindControl(QStringLiteral("msg_btn_close"));
    m_image = FindControl(QStringLiteral("msg_image"));
    m_content = FindControl<CRichEditUI>(QStringLiteral("msg_content"));
    m_yes = FindControl<CButtonUI>(QStringLiteral("msg_btn_yes"));
    m_no = FindControl<CButtonUI>(QStringLiteral("msg_btn_no"));
    if (m_content != nullptr) {
        QFont font = GetPaintManager().GetDefaultFont();
        if (!style.faceName.isEmpty()) {
            font.setFamilies(
                {style.faceName, QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei")});
        }
        if (style.richTextSize > 0) {
            font.setPointSize(style.richTextSize);
        }
        font.setBold(style.bold);
        font.setItalic(style.italic);
        // A link style also underlines the text, and the content is drawn in red (255, 0, 0).
        font.setUnderline(style.underline || style.link);
        m_content->SetTextFormat(font, QColor(255, 0, 0));
    }
}

void CMessageBoxWnd::Notify(TNotifyUI& msg)
{
    if (msg.sType != QLatin1String("click") || msg.pSender == nullptr) {
        return;
    }
    const QString name = msg.pSender->GetName();
    if (name == QLatin1String("btn_close") || name == QLatin1String("msg_btn_no")) {
        Close(0);
    } else if (name == QLatin1String("msg_btn_yes")) {
        const auto* deleteBox = FindControl<COptionUI>(QStringLiteral("chk_del_file"));
        // The check box's state is read at the moment Yes is clicked; a missing check box gives 1.
        Close(deleteBox != nullptr && deleteBox->IsSelected() ? 2 : 1);
    }
}
