#pragma once

#include <QString>

#include <memory>

class QAccessibleEvent;
class QWidget;

// The toolkit's windows and controls as assistive technology sees them (Qt's accessibility, which
// the desktop's screen reader reads over AT-SPI). Controls on Qt's own widgets (buttons, edits,
// check boxes, labels, progress, the rich edit) keep Qt's interfaces, named by the toolkit; the
// widgets the toolkit makes itself get an interface per kind from a factory, by the role they are
// marked with: a window (frame, dialog or alert, named by its title), a list and its rows. And a
// password never leaves: text events of a password field go out with every character masked.
namespace Accessibility {

// What a toolkit widget stands for, for the factory (MarkAs).
enum class Kind
{
    Window,   // a top-level window: a frame, or a dialog when it has an owner
    Alert,    // a message or tip box: announced as an alert, its message as description
    List,     // a list of rows
    ListItem, // one row of a list; pressing it is clicking it
    Menu,     // a popup menu window
    MenuItem, // an entry of a popup menu; pressing it chooses it
    Label,    // a text: named by it, and readable through the text interface, so that a change of
              // it (an error shown under a field) reaches the screen reader as inserted text
};

// Installs the factory and the password guard (once per process; before the first window).
void Install();
void MarkAs(QWidget* widget, Kind kind);
// Makes a message window an alert named name whose description is its message as the window shows
// it (plain or rich text; markup is dropped).
void AnnounceAlert(QWidget* window, const QString& name, const QString& message);

// A label's text as it reads: plain, without markup.
[[nodiscard]] QString ShownText(const QWidget* label);
// Tells the screen reader that a label's text went from before to after (text removed, inserted
// or both), so that a message that appears is spoken.
void AnnounceTextChange(QWidget* label, const QString& before, const QString& after);

// The event to hand to the screen reader instead of event: the same event with the text masked
// when it carries text of a password field; null when event can go out as it is.
[[nodiscard]] std::unique_ptr<QAccessibleEvent> Masked(QAccessibleEvent* event);

} // namespace Accessibility
