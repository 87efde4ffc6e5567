#!/usr/bin/python3
"""Reads and works the running client from outside, as a screen reader does: over AT-SPI.

One JSON object per line on standard output, for the end-to-end test to check.

  atspi_probe.py cards PRESS NAME...
      Waits for the main window, reports which NAMEs are the names of push buttons in the page it
      shows ({"cards": [...]}), then goes to the one whose name holds PRESS with Tab and presses
      it with Enter ({"pressed": name}).
  atspi_probe.py login WRONG_NUMBER NUMBER PASSWORD
      Waits for the login window and reports its controls ({"tree": [...]}); fills the fields
      through their editable-text interface and presses the sign-in button with WRONG_NUMBER,
      reporting the text the window inserts ({"inserted": [...]}); then signs in with NUMBER.
  atspi_probe.py settings-quit
      With keys only: Tab to the main window's settings button, open its menu with Enter, go to
      "系统设置" with the arrows and open it ({"settings": [names of its controls]}), close it with
      Escape ({"settings_closed": true}), then the same way to "退出" ({"quit": true}).
  atspi_probe.py press BUTTON
      Waits for a showing push button named BUTTON in any of the client's windows and presses it
      through its action ({"pressed": BUTTON}).
"""
import json
import sys
import time

import pyatspi
from gi.repository import GLib

WAIT_SECONDS = 60
TAB_KEYSYM = 0xFF09
RETURN_KEYSYM = 0xFF0D
ESCAPE_KEYSYM = 0xFF1B
DOWN_KEYSYM = 0xFF54


def say(**fields):
    print(json.dumps(fields, ensure_ascii=False), flush=True)


def walk(node, depth=0, limit=40):
    """Every object below node (the node included), depth first, in the order a reader reads."""
    if node is None or depth > limit:
        return
    yield node
    try:
        count = node.childCount
    except Exception:  # an object that went away while we read
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


def frame(name):
    """The client's top-level window of that name, waited for."""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for window in app:
                if window is not None and window.name == name:
                    return window
        time.sleep(0.2)
    seen = [(window.getRoleName(), window.name) for app in pyatspi.Registry.getDesktop(0) if app is not None
            for window in app if window is not None]
    say(error="no window named " + name, seen=seen)
    sys.exit(2)


def states(node):
    return sorted(pyatspi.stateToString(state) for state in node.getState().getStates())


def find(root, role, name=None):
    for node in walk(root):
        if node.getRoleName() == role and (name is None or node.name == name):
            return node
    return None


def press(node):
    action = node.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    for wanted in ("press", "Press", "click", "jump", "activate"):
        if wanted in names:
            return action.doAction(names.index(wanted))
    return action.doAction(0)


def cards(press_name, names):
    main = frame("Examora")
    deadline = time.monotonic() + WAIT_SECONDS
    found = []
    buttons = []
    while time.monotonic() < deadline:
        buttons = [node for node in walk(main) if node.getRoleName() == "push button"]
        found = [name for name in names if any(name in (button.name or "") for button in buttons)]
        if len(found) == len(names):
            break
        time.sleep(0.5)
    say(cards=found)
    target = next((button for button in buttons if press_name in (button.name or "")), None)
    if target is None:
        return
    # The engine offers a page's button no press action: a reader's user moves there with Tab (the
    # title bar's buttons first, then into the page) and presses Enter.
    for _ in range(40):
        pyatspi.Registry.generateKeyboardEvent(TAB_KEYSYM, None, pyatspi.KEY_SYM)
        time.sleep(0.3)
        if "focused" in states(target):
            pyatspi.Registry.generateKeyboardEvent(RETURN_KEYSYM, None, pyatspi.KEY_SYM)
            say(pressed=target.name)
            return
    say(error="Tab never reached " + press_name)


def login(wrong_number, number, password):
    window = frame("用户登录")
    tree = []
    for node in walk(window):
        role = node.getRoleName()
        if role in ("text", "password text", "check box", "push button", "label"):
            tree.append({"role": role, "name": node.name, "states": states(node)})
    say(tree=tree)

    number_field = find(window, "text")
    password_field = find(window, "password text")
    sign_in = find(window, "push button", "登 录")
    inserted = []

    def heard(event):
        if event.any_data:
            inserted.append(event.any_data)

    # Each step in its own turn of the main loop, so that the events of the last one (the button's
    # state among them) have come in.
    def fill(value):
        number_field.queryEditableText().setTextContents(value)
        password_field.queryEditableText().setTextContents(password)

    def press_sign_in(then):
        # Read afresh: the library keeps states it was once told.
        sign_in.clearCache()
        say(sign_in_enabled="enabled" in states(sign_in))
        press(sign_in)
        if then is not None:
            GLib.timeout_add(3000, then)
        else:
            pyatspi.Registry.stop()
        return False

    def first():
        fill(wrong_number)
        GLib.timeout_add(500, press_sign_in, second)
        return False

    def second():
        say(inserted=inserted)
        fill(number)
        GLib.timeout_add(500, press_sign_in, None)
        return False

    pyatspi.Registry.registerEventListener(heard, "object:text-changed:insert")
    GLib.timeout_add(200, first)
    pyatspi.Registry.start()


class Keys:
    """Key presses, and where the focus went, as a reader hears it: from the focus events (a popup
    menu is no child of the application, a reader meets its entries only this way)."""

    def __init__(self):
        self.focused = None
        pyatspi.Registry.registerEventListener(self._heard, "object:state-changed:focused")

    def _heard(self, event):
        if event.detail1:
            self.focused = event.source

    @staticmethod
    def pump(seconds):
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while context.iteration(False):
                pass
            time.sleep(0.02)

    def press(self, keysym):
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
        self.pump(0.3)

    def on(self, role, name):
        try:
            return self.focused is not None and self.focused.getRoleName() == role and self.focused.name == name
        except Exception:  # the object went away
            return False

    def move_to(self, keysym, role, name, limit):
        for _ in range(limit):
            if self.on(role, name):
                return True
            self.press(keysym)
        return self.on(role, name)


def menu_entry(keys, entry):
    """Tabs to the settings button, opens its menu with Enter and takes entry with the arrows."""
    if not keys.move_to(TAB_KEYSYM, "push button", "设置", 120):
        say(error="Tab never reached the settings button")
        return False
    keys.press(RETURN_KEYSYM)
    keys.pump(1)
    if not keys.move_to(DOWN_KEYSYM, "menu item", entry, 8):
        say(error="the arrows never reached " + entry,
            focused=None if keys.focused is None else [keys.focused.getRoleName(), keys.focused.name])
        return False
    keys.press(RETURN_KEYSYM)
    return True


def showing(window):
    try:
        window.clearCache()
        return "showing" in states(window)
    except Exception:  # gone
        return False


def settings_quit():
    keys = Keys()
    frame("Examora")  # waited for: the keys go to it
    if not menu_entry(keys, "系统设置"):
        return
    window = frame("系统设置")
    say(settings=[node.name for node in walk(window) if node.getRoleName() in ("push button", "check box")])
    keys.press(ESCAPE_KEYSYM)
    deadline = time.monotonic() + WAIT_SECONDS
    while showing(window) and time.monotonic() < deadline:
        keys.pump(0.2)
    if showing(window):
        say(error="Escape left the settings open")
        return
    say(settings_closed=True)
    if menu_entry(keys, "退出"):
        say(quit=True)


def press_button(name):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            for window in (app or []):
                button = find(window, "push button", name) if window is not None else None
                if button is not None and "showing" in states(button):
                    press(button)
                    say(pressed=name)
                    return
        time.sleep(0.2)
    say(error="no button named " + name)


def main(arguments):
    if len(arguments) >= 2 and arguments[0] == "cards":
        cards(arguments[1], arguments[2:])
    elif len(arguments) == 4 and arguments[0] == "login":
        login(arguments[1], arguments[2], arguments[3])
    elif len(arguments) == 2 and arguments[0] == "press":
        press_button(arguments[1])
    elif arguments == ["settings-quit"]:
        settings_quit()
    else:
        print(__doc__, file=sys.stderr)
        return 64
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
