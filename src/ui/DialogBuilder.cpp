/*
 * Builds a control tree from an XML layout file. Create resolves the path against the resource
 * path and reads an optional Window element: its size, caption area, focus ring colour and Font
 * entries go to the paint manager. The first control element goes to Builder, which makes each
 * control by the caller's callback, then the built-in names, then the control factory. It attaches
 * the control, applies its attributes in order and recurses into child elements. On failure the
 * message goes to m_error and null is returned; a returned root is the caller's to own.
 */
#include "ui/DialogBuilder.h"

#include "ui/UiColor.h"

#include "ui/ButtonUI.h"
#include "ui/ComboUI.h"
#include "ui/ContainerUI.h"
#include "ui/ControlFactory.h"
#include "ui/EditUI.h"
#include "ui/LabelUI.h"
#include "ui/ListUI.h"
#include "ui/OptionUI.h"
#include "ui/PaintManagerUI.h"
#include "ui/ProgressUI.h"
#include "ui/RichEditUI.h"
#include "ui/SliderUI.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <memory>

namespace {

CControlUI* CreateBuiltIn(const QString& name)
{
    // Compared lowercased, so "Button" and "button" make the same control; the callback sees the
    // name as written.
    const QString type = name.toLower();
    if (type == QLatin1String("control")) {
        return new CControlUI;
    }
    if (type == QLatin1String("container")) {
        return new CContainerUI;
    }
    if (type == QLatin1String("horizontallayout")) {
        return new CHorizontalLayoutUI;
    }
    if (type == QLatin1String("verticallayout")) {
        return new CVerticalLayoutUI;
    }
    if (type == QLatin1String("label")) {
        return new CLabelUI;
    }
    if (type == QLatin1String("text")) {
        return new CTextUI;
    }
    if (type == QLatin1String("button")) {
        return new CButtonUI;
    }
    if (type == QLatin1String("edit")) {
        return new CEditUI;
    }
    if (type == QLatin1String("richedit")) {
        return new CRichEditUI;
    }
    if (type == QLatin1String("option")) {
        return new COptionUI;
    }
    if (type == QLatin1String("checkbox")) {
        return new CCheckBoxUI;
    }
    if (type == QLatin1String("progress")) {
        return new CProgressUI;
    }
    if (type == QLatin1String("slider")) {
        return new CSliderUI;
    }
    if (type == QLatin1String("combo")) {
        return new CComboUI;
    }
    if (type == QLatin1String("list")) {
        return new CListUI;
    }
    if (type == QLatin1String("listcontainerelement")) {
        return new CListContainerElementUI;
    }
    return nullptr;
}

QList<int> Numbers(const QString& text)
{
    QList<int> numbers;
    for (const QString& part : text.split(QLatin1Char(','))) {
        numbers << part.trimmed().toInt();
    }
    // Padded to four with zeros: "800,600" gives 800, 600, 0, 0, and an absent attribute gives
    // four zeros.
    while (numbers.size() < 4) {
        numbers << 0;
    }
    return numbers;
}

bool IsTrue(const QStringView value)
{
    // Exact match only, unlike the controls' ParseBool: "True" or "1" is false here.
    return value == QLatin1String("true");
}

class Builder
{
public:
    Builder(QXmlStreamReader& xml, CPaintManagerUI* manager, const CDialogBuilder::ControlCallback& callback)
        : m_xml(xml)
        , m_manager(manager)
        , m_callback(callback)
    {
    }

    // Reads the element the reader is on (a control) with everything inside it.
    std::unique_ptr<CControlUI> Control(CContainerUI* parent, QString& error)
    {
        const QString type = m_xml.name().toString();
        // The callback is asked first, so an application can take over a built-in name.
        CControlUI* made = m_callback ? m_callback(type) : nullptr;
        if (made == nullptr) {
            made = CreateBuiltIn(type);
        }
        if (made == nullptr) {
            made = CControlFactory::GetInstance()->CreateControl(type);
        }
        if (made == nullptr) {
            error =
                QStringLiteral("unknown control type \"%1\" at line %2").arg(type).arg(m_xml.lineNumber());
            return nullptr;
        }
        std::unique_ptr<CControlUI> control(made);
        if (parent != nullptr) {
            parent->Add(control.get());
        } else {
            // The root is attached to the manager before its attributes are set, so attributes
            // that need the manager, such as "font", find it.
            control->SetManager(m_manager, nullptr);
        }
        // Applied in document order; an attribute written twice keeps its later value.
        for (const QXmlStreamAttribute& attribute : m_xml.attributes()) {
            control->SetAttribute(attribute.name().toString(), attribute.value().toString());
        }
        auto* container = dynamic_cast<CContainerUI*>(control.get());
        // Returns false at this element's end tag, so the loop reads all children and leaves the
        // reader past this control.
        while (m_xml.readNextStartElement()) {
            if (container == nullptr) {
                error =
                    QStringLiteral("\"%1\" cannot hold controls (line %2)").arg(type).arg(m_xml.lineNumber());
                return Abandon(std::move(control), parent);
            }
            // The child is already held by the container through Add, so its unique_ptr gives it
            // up; null means the child failed and has already been abandoned.
            if (Control(container, error).release() == nullptr) {
                return Abandon(std::move(control), parent);
            }
        }
        return control;
    }

private:
    // A control that was added to its parent before it failed is the parent's to destroy.
    static std::unique_ptr<CControlUI> Abandon(std::unique_ptr<CControlUI> control, CContainerUI* parent)
    {
        // With no parent the control is deleted here as its unique_ptr goes out of scope.
        if (parent != nullptr) {
            parent->Remove(control.release());
        }
        return nullptr;
    }

    QXmlStreamReader& m_xml;
    CPaintManagerUI* m_manager;
    // A reference to the caller's callback, so the builder must not outlive the Create call.
    const CDialogBuilder::ControlCallback& m_callback;
};

} // namespace

CControlUI* CDialogBuilder::Create(const QString& layoutFile, CPaintManagerUI* manager,
                                   const ControlCallback& callback)
{
    // Cleared so that a successful call leaves no earlier message behind.
    m_error.clear();
    const QString path =
        QFileInfo(layoutFile).isAbsolute() ? layoutFile : CPaintManagerUI::GetResourcePath() + layoutFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    QXmlStreamReader xml(&file);
    // An empty or malformed file has no first element.
    if (!xml.readNextStartElement()) {
        m_error = QStringLiteral("%1 holds no layout: %2").arg(path, xml.errorString());
        return nullptr;
    }
    Builder builder(xml, manager, callback);
    std::unique_ptr<CControlUI> root;
    // The Window wrapper is optional; any other top element is taken as the root control itself.
    if (xml.name() == QLatin1String("Window")) {
        const auto size = Numbers(xml.attributes().value(QLatin1String("size")).toString());
        // Set only for a Window element; otherwise the values from an earlier call stay.
        m_width = size[0];
        m_height = size[1];
        const auto caption = Numbers(xml.attributes().value(QLatin1String("caption")).toString());
        if (manager != nullptr) {
            QRect area;
            // The four numbers are corner coordinates, not a width and height: "0,0,799,31" spans
            // x 0 to 799 and y 0 to 31.
            area.setCoords(caption[0], caption[1], caption[2], caption[3]);
            manager->SetCaptionRect(area);
            if (const auto ring = xml.attributes().value(QLatin1String("focusringcolor")); !ring.isEmpty()) {
                // An unparseable colour gives an invalid QColor.
                manager->SetFocusRingColor(UiColor::Parse(ring.toString()).value_or(QColor()));
            }
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("Font")) {
                const auto attributes = xml.attributes();
                const QFont font =
                    CPaintManagerUI::MakeFont(attributes.value(QLatin1String("name")).toString(),
                                              attributes.value(QLatin1String("size")).toInt(),
                                              IsTrue(attributes.value(QLatin1String("bold"))),
                                              IsTrue(attributes.value(QLatin1String("underline"))),
                                              IsTrue(attributes.value(QLatin1String("italic"))));
                if (manager != nullptr) {
                    manager->AddFont(attributes.value(QLatin1String("id")).toInt(), font);
                    if (IsTrue(attributes.value(QLatin1String("default")))) {
                        // The default is set from the built font's own family, pixel size and
                        // flags.
                        manager->SetDefaultFont(font.families().value(0), font.pixelSize(), font.bold(),
                                                font.underline(), font.italic());
                    }
                }
                // Skipped so that anything inside a Font element is not read as a control.
                xml.skipCurrentElement();
            } else if (root == nullptr) {
                root = builder.Control(nullptr, m_error);
                if (root == nullptr) {
                    m_error = path + QStringLiteral(": ") + m_error;
                    return nullptr;
                }
            } else {
                // Only the first control element becomes the root; later ones are skipped.
                xml.skipCurrentElement();
            }
        }
    } else {
        root = builder.Control(nullptr, m_error);
        if (root == nullptr) {
            m_error = path + QStringLiteral(": ") + m_error;
            return nullptr;
        }
    }
    // A parse error found after the tree was built still fails, and the root's unique_ptr deletes
    // the tree.
    if (xml.hasError()) {
        m_error = QStringLiteral("%1: %2 at line %3").arg(path, xml.errorString()).arg(xml.lineNumber());
        return nullptr;
    }
    if (root == nullptr) {
        // A layout without any control sets the message and returns null.
        m_error = path + QStringLiteral(" holds no control");
    }
    return root.release();
}
