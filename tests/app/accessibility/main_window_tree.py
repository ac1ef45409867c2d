#!/usr/bin/python3
"""Reads and drives the program's windows through the accessibility bus, as a screen reader does.

check PID TREE_OUT FOLDER ROW...    finds the main window's controls, types FOLDER into the output
                                    folder's text, reads the menus and their keys, the names of the controls of the
                                    main window, the effects dialog, the Settings pages and the ASCII
                                    tool, types a width into the tool, opens "Add File(s)" and cancels
                                    the file chooser; writes the main window's tree to TREE_OUT.
                                    Exit 0 when all held.
convert PID FOLDER FILE...          drives the main job as a screen reader's user does: chooses a
                                    format in the output-format list and ".png" in the pop-up (each
                                    followed by the other), reads the preview's facts, types FOLDER as
                                    the output folder, selects every file and presses Convert. The
                                    caller checks the files written. Exit 0 when all held.
welcome PID                         finds the first start's overlay as a panel holding its button,
                                    in a window named "Welcome", the button with the focus, and
                                    presses it. Exit 0 when all held.
walk PID STOP                       reads every node of every window, again and again, each pass
                                    asking the nodes of the pass before too, until the file STOP
                                    exists. Exit 0 after two passes at least.
churn PID ROUNDS                    opens Effects > Resize... and closes the effects dialog, then
                                    the effect chooser and cancels it, ROUNDS times (while a walk
                                    runs). Exit 0 when all held.
dump PID [BUTTON]                   prints every window's tree, after clicking BUTTON of the main
                                    window when given (e.g. "Effects...").
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

TITLE = "Quorvanta by Ostrel Software"

# Each call on the bus waits as long as a loaded machine needs for the program's answer: the
# library's own limit, 0.8 s, was passed on a busy machine by a width typed into the ASCII tool,
# whose art is made again before the call returns, and the reader failed with a timeout. A
# program that no longer answers still fails the check within the test's own time.
Atspi.set_timeout(20000, 60000)


def wait_for(what, seconds=30.0):
    end = time.time() + seconds
    while True:
        try:
            value = what()
        except Exception:  # the tree changes under the reader while the program starts
            value = None
        if value or time.time() > end:
            return value
        time.sleep(0.2)


def pump(seconds):
    """Runs the reader's main loop for a while, so that the program's events arrive."""
    end = time.time() + seconds
    context = GLib.MainContext.default()
    while time.time() < end:
        if not context.iteration(False):
            time.sleep(0.02)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def windows(app):
    return [w for w in app if w is not None]


def main_window(app):
    for w in windows(app):
        if w.name.startswith(TITLE) and descendants(w):
            return w
    return None


def descendants(root, limit=20000):
    out, stack = [], [root]
    while stack and len(out) < limit:
        node = stack.pop()
        kids = []
        # A node or child gone while the tree is read (a list the program refills) has none.
        try:
            count = node.childCount
        except GLib.Error:
            count = 0
        for i in range(count):
            try:
                kids.append(node.getChildAtIndex(i))
            except GLib.Error:
                pass
        for kid in reversed(kids):
            if kid is not None:
                out.append(kid)
                stack.append(kid)
    return out


def find(root, role, name):
    for node in descendants(root):
        if node.getRole() == role and node.name == name:
            return node
    return None


def states(node):
    names = []
    for state in node.getState().getStates():
        names.append(pyatspi.stateToString(state) if hasattr(pyatspi, "stateToString") else str(state))
    return names


def dump(root, out, depth=0, limit=[400]):
    if limit[0] <= 0:
        return
    limit[0] -= 1
    interfaces = [i for i in ("Action", "Text", "EditableText", "Value", "Table", "Selection", "Component")
                  if i in pyatspi.utils.listInterfaces(root)]
    out.write("%s%s \"%s\" [%s]\n" % ("  " * depth, root.getRoleName(), root.name, ",".join(interfaces)))
    # A table's cells are many: the first two rows stand for the rest.
    kids = range(root.childCount)
    if root.getRole() == pyatspi.ROLE_TABLE:
        columns = root.queryTable().nColumns
        kids = range(min(root.childCount, 2 * columns))
    for i in kids:
        kid = root.getChildAtIndex(i)
        if kid is not None:
            dump(kid, out, depth + 1, limit)


# All that a screen reader asks of a node: states, relations, attributes, place, actions, text,
# value, selection, table, image.
ASKS = (lambda x: x.getState().getStates(), lambda x: x.getRelationSet(), lambda x: x.getAttributes(),
        lambda x: x.getIndexInParent(), lambda x: (x.parent, x.name, x.description, x.getRoleName()),
        lambda x: x.childCount, lambda x: x.queryComponent().getExtents(pyatspi.DESKTOP_COORDS),
        lambda x: [x.queryAction().getName(i) for i in range(x.queryAction().nActions)],
        lambda x: x.queryText().getText(0, -1), lambda x: x.queryValue().currentValue,
        lambda x: [x.querySelection().getSelectedChild(i) for i in range(x.querySelection().nSelectedChildren)],
        lambda x: (x.queryTable().nRows, x.queryTable().getColumnHeader(0)),
        lambda x: x.queryImage().imageDescription)


def ask_everything(node):
    for ask in ASKS:
        try:
            ask(node)
        except Exception:  # an interface the node does not have, or a node gone meanwhile
            pass


def read_everything(root):
    """Asks every node below root all that a screen reader asks of it: the toolkit must answer
    each without a warning. The count of nodes read."""
    count = 0
    for node in [root] + descendants(root):
        count += 1
        ask_everything(node)
    return count


def all_windows(app):
    try:
        return windows(app)
    except Exception:  # the application's list changes while it is read
        return []


def walk(pid, stop):
    """Reads every node of every window of the program, over and over until the file stop exists,
    as a screen reader does while the user works: it listens to the program's events and asks
    each event's node (and the child an event names) everything at once, and the nodes found in
    one pass are asked again in the next, when some of them belong to a window gone meanwhile."""
    app = wait_for(lambda: application(pid))
    if app is None:
        print("FAIL: the program is on the bus")
        return 1
    heard = []

    def listen(event):
        # A node found gone is announced by the reader's own library: nothing to ask it.
        if event.type == "object:state-changed:defunct":
            return
        heard.append(event.source)
        if isinstance(event.any_data, Atspi.Accessible):
            heard.append(event.any_data)

    kinds = ("object:children-changed", "object:state-changed", "object:property-change",
             "object:selection-changed", "object:text-changed", "object:visible-data-changed",
             "window:create", "window:destroy", "window:activate", "window:deactivate", "focus:")
    pyatspi.Registry.registerEventListener(listen, *kinds)
    context = GLib.MainContext.default()
    counts = {"passes": 0, "nodes": 0, "events": 0}

    def answer_events():
        # Events are answered as they come, between the nodes of a pass; a burst of them (a
        # list refilled) is answered once per node.
        while context.iteration(False):
            pass
        sources = []
        for node in heard:
            if not any(node == seen for seen in sources):
                sources.append(node)
        del heard[:]
        for source in sources:
            counts["events"] += 1
            ask_everything(source)

    held = []
    while True:
        stopping = os.path.exists(stop)
        found = []
        if not stopping:
            for w in all_windows(app):
                found.append(w)
                found.extend(descendants(w))
        # Once told to stop, the nodes of the last pass are asked once more: windows went since.
        for node in held + found:
            ask_everything(node)
            counts["nodes"] += 1
            answer_events()
            if not stopping and os.path.exists(stop):
                break
        held = found
        counts["passes"] += 1
        if stopping:
            break
    pyatspi.Registry.deregisterEventListener(listen, *kinds)
    print("walked %(passes)d passes, %(nodes)d nodes and %(events)d events asked" % counts)
    return 0 if counts["passes"] > 1 else 1


def program_window(pid, expect):
    """The program on the bus and its main window; None for the window when it does not come."""
    app = wait_for(lambda: application(pid))
    window = app and wait_for(lambda: main_window(app))
    expect(window is not None, "the main window is on the bus")
    return app, window


def churn(pid, rounds):
    """Opens the effects dialog with the Resize panel from the Effects menu and closes it, then
    the effect chooser (a table of the effects) from "Effects..." and cancels it, rounds times,
    while another reader walks the program's windows."""
    failures = []
    expect = expectation(failures)
    app, window = program_window(pid, expect)
    if window is None:
        return 1
    bar = next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_MENU_BAR), None)
    menu = bar and next((m for m in bar if m is not None and m.name == "Effects"), None)
    item = menu and next((i for i in menu if i is not None and i.name == "Resize..."), None)
    effects_button = find(window, pyatspi.ROLE_PUSH_BUTTON, "Effects...")
    if not expect(item is not None and effects_button is not None,
                  "the menu item \"Effects\" > \"Resize...\" and the button \"Effects...\""):
        return 1
    closed = lambda: all(shown_window(app, name, 0) is None for name in ("Image Effects", "Add an effect"))
    for turn in range(1, rounds + 1):
        click(item)
        effects = shown_window(app, "Image Effects")
        if not expect(effects is not None, "round %d: \"Resize...\" opens the effects dialog" % turn):
            return 1
        expect(wait_for(lambda: find(effects, pyatspi.ROLE_CHECK_BOX, "Change DPI:"), 20) is not None,
               "round %d: the dialog shows the Resize panel" % turn)
        pump(1.0)
        click(find(effects, pyatspi.ROLE_PUSH_BUTTON, "Close"))
        expect(bool(wait_for(closed, 20)), "round %d: Close closes the effects dialog" % turn)
        pump(1.0)
        click(effects_button)
        chooser = shown_window(app, "Add an effect")
        if not expect(chooser is not None, "round %d: \"Effects...\" opens the effect chooser" % turn):
            return 1
        expect(wait_for(lambda: next((n for n in descendants(chooser) if n.getRole() == pyatspi.ROLE_TABLE), None))
               is not None, "round %d: the chooser lists the effects in a table" % turn)
        pump(1.0)
        click(find(chooser, pyatspi.ROLE_PUSH_BUTTON, "Cancel"))
        pump(0.5)
        left = shown_window(app, "Image Effects", 0)
        if left is not None:
            click(find(left, pyatspi.ROLE_PUSH_BUTTON, "Close"))
        expect(bool(wait_for(closed, 20)), "round %d: Cancel closes the chooser" % turn)
        pump(1.0)
    return 1 if failures else 0


def expectation(failures):
    """A check that prints its line, keeps the message of what failed and answers the condition."""
    def expect(condition, message):
        print(("ok: " if condition else "FAIL: ") + message)
        if not condition:
            failures.append(message)
        return condition
    return expect


def click(node, name="click"):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return action.doAction(i)
    raise AssertionError("%s \"%s\" has no %s action" % (node.getRoleName(), node.name, name))


def check(pid, tree_out, folder, files):
    failures = []
    expect = expectation(failures)

    app = wait_for(lambda: application(pid))
    expect(app is not None, "the program is on the accessibility bus")
    if app is None:
        return 1
    window = wait_for(lambda: main_window(app))
    expect(window is not None, "the main window publishes its controls")
    if window is None:
        return 1
    for name in ("Convert", "Add File(s)", "Settings"):
        button = wait_for(lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, name), 10)
        expect(button is not None, "push button \"%s\"" % name)
        if button is not None:
            extents = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            expect(extents.width > 0 and extents.height > 0, "\"%s\" has screen extents %s" % (name, tuple(extents)))

    combo = find(window, pyatspi.ROLE_COMBO_BOX, "Convert to File")
    expect(combo is not None, "combo box \"Convert to File\"")
    if combo is not None:
        items = [item.name for menu in descendants(combo) if menu.getRole() == pyatspi.ROLE_MENU
                 for item in menu if item is not None and item.getRole() == pyatspi.ROLE_MENU_ITEM]
        print("formats: " + ", ".join(items))
        for name in ("JPG", "PNG", "TIFF", "PDF"):
            expect(any(item.startswith(name + " - ") for item in items), "the formats list %s" % name)

    table = wait_for(lambda: next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_TABLE
                                   and n.queryTable().nRows == len(files)), None), 20)
    expect(table is not None, "a table of %d rows" % len(files))
    if table is not None:
        t = table.queryTable()
        rows = [t.getRowDescription(r) for r in range(t.nRows)]
        cells = [t.getAccessibleAt(r, 0).name for r in range(t.nRows)]
        print("rows: " + ", ".join(rows))
        for name in files:
            expect(name in rows and name in cells, "a row names %s" % name)
        expect(t.getColumnDescription(0) == "Image", "the first column is \"Image\"")
        check_table(table, expect)

    with open(tree_out, "w") as out:
        dump(window, out)

    field = next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_TEXT
                  and n.name == "Output Folder"), None)
    expect(field is not None, "text \"Output Folder\"")
    if field is not None:
        expect("EditableText" in pyatspi.utils.listInterfaces(field), "the output folder's text is editable")
        check_text(field, folder, expect)

    check_alert(app, window, expect)
    check_menus(app, window, expect)
    check_names(app, window, expect)
    check_icon_buttons(app, window, expect)
    check_self_drawn(app, window, expect)
    check_viewer(app, window, table, files[0], expect)

    add = find(window, pyatspi.ROLE_PUSH_BUTTON, "Add File(s)")
    if add is not None:
        click(add)
        chooser = wait_for(lambda: next((w for w in windows(app) if w.getRole() == pyatspi.ROLE_FILE_CHOOSER
                                         or find(w, pyatspi.ROLE_FILE_CHOOSER, w.name) is not None
                                         or any(n.getRole() == pyatspi.ROLE_FILE_CHOOSER for n in descendants(w))),
                                        None), 30)
        expect(chooser is not None, "\"Add File(s)\" opens the file chooser")
        if chooser is not None:
            print("chooser: %s \"%s\"" % (chooser.getRoleName(), chooser.name))
            # The chooser fills its lists after it shows: its tree changes while it is read.
            cancel = wait_for(lambda: find(chooser, pyatspi.ROLE_PUSH_BUTTON, "_Cancel")
                              or find(chooser, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), 30)
            expect(cancel is not None, "the chooser has a Cancel button")
            if cancel is not None:
                click(cancel)
                gone = wait_for(lambda: not any(w.getRole() == pyatspi.ROLE_FILE_CHOOSER
                                                and w.getState().contains(pyatspi.STATE_SHOWING)
                                                for w in windows(app)), 20)
                expect(bool(gone), "the chooser closes")
    return 1 if failures else 0


# Items whose state the main window with files listed, none of them an SVG, settles on.
MENU_ITEM_STATES = {
    "File": {"Add file(s)...": True, "Convert": True},
    "Tools": {"Compress selected SVG file...": False},
    "Help": {"Quorvanta Home Page": True, "Install Related Tools...": False, "Check for New Version": False},
}


# The keys that reach menus and items, published as the toolkit's own menu items publish them:
# "mnemonic;mnemonics from the bar;shortcut" (the shortcuts are left to the program's table).
KEY_BINDINGS = {
    ("File",): "<Alt>i;<Alt>i;",
    ("Tools",): "<Alt>t;<Alt>t;",
    ("File", "Add file(s)..."): "a;<Alt>i:a;",
    ("File", "Convert"): "v;<Alt>i:v;",
    ("File", "Select all files"): "s;<Alt>i:s;",
    ("Tools", "Convert image to ASCII art..."): "a;<Alt>t:a;",
}


def key_binding(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return None
    return action.getKeyBinding(0)


def check_key_bindings(menus, expect):
    """Each menu of the bar, and each item of its menu, tells the keys that reach it."""
    for path, wanted in KEY_BINDINGS.items():
        menu = menus.get(path[0])
        node = menu if len(path) == 1 else menu and next((i for i in menu if i is not None and i.name == path[1]), None)
        found = key_binding(node) if node is not None else None
        expect(found is not None and found.startswith(wanted),
               "%s publishes its keys %s...: %s" % (" > ".join(path), wanted, found))
    # Every menu of the bar is reached with Alt and a key of its title.
    for name, menu in menus.items():
        found = key_binding(menu) or ""
        mnemonic = found.split(";")[0]
        expect(mnemonic.startswith("<Alt>") and mnemonic[-1:].lower() in name.lower(),
               "the bar's \"%s\" is reached by %s" % (name, found))


def menu_items(menu):
    """(name, enabled, sensitive) of a menu's items and submenus, separators left out."""
    out = []
    for item in menu:
        if item is None or item.getRole() not in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU):
            continue
        state = item.getState()
        out.append((item.name, state.contains(pyatspi.STATE_ENABLED), state.contains(pyatspi.STATE_SENSITIVE)))
    return out


def check_menus(app, window, expect):
    """Every menu of the menu bar holds its items as shown, with their states; the open menu
    publishes the same items."""
    bar = next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_MENU_BAR), None)
    expect(bar is not None, "the main window has a menu bar")
    if bar is None:
        return
    menus = {m.name: m for m in bar if m is not None and m.getRole() == pyatspi.ROLE_MENU}
    print("menus: " + ", ".join(menus))
    expect(set(MENU_ITEM_STATES) <= set(menus), "the bar has the menus %s" % sorted(MENU_ITEM_STATES))
    for name, menu in menus.items():
        items = menu_items(menu)
        print("%s: %s" % (name, ", ".join(n + ("" if on else " (off)") for n, on, _ in items)))
        print("%s keys: %s" % (name, [(i.name, key_binding(i)) for i in menu if i is not None][:8]))
        expect(bool(items), "menu \"%s\" holds its items" % name)
        expect(all(n and "&" not in n for n, _, _ in items), "the items of \"%s\" are named as shown" % name)
        expect(all(on == sensitive for _, on, sensitive in items), "enabled and sensitive agree in \"%s\"" % name)
        for item, wanted in MENU_ITEM_STATES.get(name, {}).items():
            found = [on for n, on, _ in items if n == item]
            expect(found == [wanted], "\"%s\" > \"%s\" is %s" % (name, item, "enabled" if wanted else "disabled"))
    check_key_bindings(menus, expect)
    tools = menus.get("Tools")
    if tools is None:
        return
    # Opened through the bus, the menu shows the items its title holds, with the same keys.
    click(tools)
    shown = wait_for(lambda: next((m for w in windows(app) if w.getRole() == pyatspi.ROLE_WINDOW
                                   for m in descendants(w) if m.getRole() == pyatspi.ROLE_MENU
                                   and m.name == "Tools"), None), 20)
    expect(shown is not None, "the open Tools menu is published")
    if shown is not None:
        expect(menu_items(shown) == menu_items(tools), "the open menu shows the bar's items: %s" % menu_items(shown))
        keys = [key_binding(i) for i in shown if i is not None and i.getRole() == pyatspi.ROLE_MENU_ITEM]
        bar_keys = [key_binding(i) for i in tools if i is not None and i.getRole() == pyatspi.ROLE_MENU_ITEM]
        print("Tools keys: %s" % keys)
        expect(keys == bar_keys and all(k and ";<Alt>t:" in k for k in keys),
               "the open menu's items tell the bar's keys: %s" % keys)
    subprocess.run(["xdotool", "key", "Escape"])
    closed = wait_for(lambda: not any(w.getRole() == pyatspi.ROLE_WINDOW and w.getState().contains(pyatspi.STATE_SHOWING)
                                      for w in windows(app)), 20)
    expect(bool(closed), "Escape closes the menu")


# Roles a user acts on: each needs a name even when it takes no focus now (a disabled field).
CONTROL_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
                 pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT,
                 pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_TABLE,
                 pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_DATE_EDITOR)


def says_something(name):
    """Whether a reader hears words in a name: an arrow or a plus sign alone tells nothing."""
    return any(c.isalnum() for c in name or "")


def unnamed_controls(root):
    """The focusable elements and controls under root that have no name, or one without a letter
    or digit (the arrow an icon button draws where no theme does), as 'role "name" at x,y'."""
    out = []
    for node in descendants(root):
        if says_something(node.name) or node.getRole() in (pyatspi.ROLE_SEPARATOR, pyatspi.ROLE_TABLE_CELL):
            continue
        if node.getState().contains(pyatspi.STATE_FOCUSABLE) or node.getRole() in CONTROL_ROLES:
            box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            out.append("%s \"%s\" at %d,%d" % (node.getRoleName(), node.name, box.x, box.y))
    return out


def out_of_sight(root):
    """The elements under root published as showing or visible that lie wholly outside their
    window (a button kept off its edge for a key alone), as 'role "name" at x,y'. A reader
    offers what is showing: a control nobody sees must not be."""
    window = root.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    out = []
    for node in descendants(root):
        state = node.getState()
        if not (state.contains(pyatspi.STATE_SHOWING) or state.contains(pyatspi.STATE_VISIBLE)):
            continue
        if "Component" not in pyatspi.utils.listInterfaces(node):
            continue
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if box.width <= 0 or box.height <= 0:
            continue  # an element without a place of its own (a closed menu's item)
        if (box.x + box.width <= window.x or box.x >= window.x + window.width
                or box.y + box.height <= window.y or box.y >= window.y + window.height):
            out.append("%s \"%s\" at %d,%d" % (node.getRoleName(), node.name, box.x, box.y))
    return out


def check_in_sight(window, what, expect):
    hidden = out_of_sight(window)
    expect(not hidden, "%s shows only what is in sight: out of sight but showing %s" % (what, hidden))


def shown_window(app, name, seconds=30):
    return wait_for(lambda: next((w for w in windows(app) if w.name == name
                                  and w.getState().contains(pyatspi.STATE_SHOWING)), None), seconds)


def relations(node, kind):
    return [r.getTarget(i) for r in node.getRelationSet() if r.getRelationType() == kind
            for i in range(r.getNTargets())]


def check_names(app, window, expect):
    """Every control of the main window, the effects dialog and the Settings pages has a name; a
    field named by the check box beside it points at it, and the check box back."""
    read_everything(window)
    missing = unnamed_controls(window)
    expect(not missing, "the main window's controls are all named: unnamed %s" % missing)
    check_in_sight(window, "the main window", expect)

    click(find(window, pyatspi.ROLE_PUSH_BUTTON, "Effects..."))
    chooser = shown_window(app, "Add an effect")
    expect(chooser is not None, "the effects dialog asks for an effect")
    if chooser is None:
        return
    # A loaded machine shows the window before its list is published.
    table = wait_for(lambda: next((n for n in descendants(chooser) if n.getRole() == pyatspi.ROLE_TABLE), None))
    expect(table is not None, "the effects dialog lists the effects in a table")
    if table is None:
        return
    t = table.queryTable()
    row = next((r for r in range(t.nRows) if t.getRowDescription(r) == "Resize"), None)
    expect(row is not None, "the effects list has Resize")
    read_everything(chooser)
    missing = unnamed_controls(chooser)
    expect(not missing, "the effect chooser's controls are all named: unnamed %s" % missing)
    check_in_sight(chooser, "the effect chooser", expect)
    check_list_keys(table, expect)
    table.querySelection().selectChild(t.getIndexAt(row, 0))
    expect(bool(wait_for(lambda: t.isRowSelected(row), 10)),
           "Resize is selected through the bus: %s" % [t.getRowDescription(r) for r in selected_rows(t)])
    click(find(chooser, pyatspi.ROLE_PUSH_BUTTON, "Add Effect"))
    effects = shown_window(app, "Image Effects")
    dpi = wait_for(lambda: find(effects, pyatspi.ROLE_CHECK_BOX, "Change DPI:"), 20)
    expect(dpi is not None, "the Resize panel shows \"Change DPI:\"")
    if dpi is None:
        return
    field = next((n for n in descendants(effects) if n.getRole() == pyatspi.ROLE_TEXT and n.name == "Change DPI"), None)
    expect(field is not None, "the field beside \"Change DPI:\" is named by it")
    if field is not None:
        expect(relations(field, pyatspi.RELATION_LABELLED_BY) == [dpi], "the field is labelled by the check box")
        expect(field in relations(dpi, pyatspi.RELATION_LABEL_FOR), "the check box is the field's label")
    read_everything(effects)
    missing = unnamed_controls(effects)
    expect(not missing, "the effects dialog's controls are all named: unnamed %s" % missing)
    check_in_sight(effects, "the effects dialog", expect)
    click(find(effects, pyatspi.ROLE_PUSH_BUTTON, "Close"))
    expect(bool(wait_for(lambda: shown_window(app, "Image Effects", 0) is None, 20)), "Close closes the effects dialog")

    click(find(window, pyatspi.ROLE_PUSH_BUTTON, "Settings"))
    settings = wait_for(lambda: next((w for w in windows(app) if w.getState().contains(pyatspi.STATE_SHOWING)
                                      and w.getRole() == pyatspi.ROLE_DIALOG
                                      and any(n.getRole() == pyatspi.ROLE_PAGE_TAB for n in descendants(w))), None), 30)
    expect(settings is not None, "Settings opens with its pages")
    if settings is None:
        return
    pages = [n for n in descendants(settings) if n.getRole() == pyatspi.ROLE_PAGE_TAB]
    names = [p.name for p in pages]
    print("settings pages: " + ", ".join(names))
    for name in names:
        page = find(settings, pyatspi.ROLE_PAGE_TAB, name)
        click(page)
        wait_for(lambda: find(settings, pyatspi.ROLE_PAGE_TAB, name).getState().contains(pyatspi.STATE_SELECTED), 10)
        pump(0.5)
        missing = unnamed_controls(settings)
        expect(not missing, "the Settings page \"%s\" names its controls: unnamed %s" % (name, missing))
        check_in_sight(settings, "the Settings page \"%s\"" % name, expect)
    cancel = find(settings, pyatspi.ROLE_PUSH_BUTTON, "Cancel")
    expect(cancel is not None, "Settings has Cancel")
    if cancel is not None:
        click(cancel)
        expect(bool(wait_for(lambda: not settings.getState().contains(pyatspi.STATE_SHOWING), 20)), "Cancel closes Settings")


def shown_dialog(app, ignore, seconds=30):
    """A dialog of the program that shows with its controls published, other than those in ignore."""
    return wait_for(lambda: next((w for w in windows(app) if w not in ignore and w.getState().contains(pyatspi.STATE_SHOWING)
                                  and w.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME)
                                  and find(w, pyatspi.ROLE_PUSH_BUTTON, "Cancel") is not None), None), seconds)


def check_icon_buttons(app, window, expect):
    """The format's settings window and Combine, whose order buttons show only the theme's arrows,
    name every control in words."""
    encoder = next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                    and n.name.endswith("Settings...") and n.getState().contains(pyatspi.STATE_SHOWING)), None)
    expect(encoder is not None, "the main window has the format's settings button")
    # Combine takes the selected files.
    table = next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_TABLE), None)
    if table is not None:
        table.querySelection().selectAll()
        wait_for(lambda: table.queryTable().nSelectedRows == table.queryTable().nRows, 10)
    for button, what in ((encoder, "the format's settings window"),
                         (find(window, pyatspi.ROLE_PUSH_BUTTON, "Combine"), "Combine")):
        if button is None:
            expect(False, "a button opens %s" % what)
            continue
        click(button)
        dialog = shown_dialog(app, [window])
        expect(dialog is not None, "%s opens" % what)
        if dialog is None:
            print("shown: %s" % [(w.getRoleName(), w.name) for w in windows(app) if w.getState().contains(pyatspi.STATE_SHOWING)])
            continue
        print("%s: \"%s\"" % (what, dialog.name))
        if what == "Combine":
            # The list is filled by a task after the window shows.
            up = wait_for(lambda: find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Move up"), 20)
            expect(up is not None and find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Move down") is not None,
                   "Combine's arrows are named \"Move up\" and \"Move down\"")
        pump(0.5)
        missing = unnamed_controls(dialog)
        expect(not missing, "%s names its controls in words: unnamed %s" % (what, missing))
        click(find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Cancel"))
        expect(bool(wait_for(lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING), 20)), "Cancel closes %s" % what)


def selected_rows(t):
    return [r for r in range(t.nRows) if t.isRowSelected(r)]


def check_list_keys(table, expect):
    """The effect picker's list, which has the keys when it opens, follows the desktop's list keys:
    End, Home and the page keys move the selection, typing finds the row that begins so."""
    t = table.queryTable()
    last = t.nRows - 1

    def selected():
        return selected_rows(t)

    for key, wanted in (("End", lambda rows: rows == [last]), ("Home", lambda rows: rows == [0]),
                        ("Page_Down", lambda rows: len(rows) == 1 and 0 < rows[0] <= last),
                        ("Page_Up", lambda rows: rows == [0])):
        subprocess.run(["xdotool", "key", key])
        expect(bool(wait_for(lambda: wanted(selected()), 10)), "%s moves the effect list's selection: %s" % (key, selected()))
    subprocess.run(["xdotool", "type", "--delay", "80", "sat"])
    expect(bool(wait_for(lambda: [t.getRowDescription(r) for r in selected()] == ["Saturation"], 10)),
           "typing \"sat\" selects Saturation: %s" % [t.getRowDescription(r) for r in selected()])
    # "s" alone selects Saturation too: a loaded program may not have taken "a" and "t" yet, and
    # they would take the selection back from the row the caller selects next. The keys arrive in
    # order, so once Home's move is read every letter before it has been taken.
    subprocess.run(["xdotool", "key", "Home"])
    expect(bool(wait_for(lambda: selected() == [0], 10)), "Home after the letters selects the first row: %s" % selected())


def check_self_drawn(app, window, expect):
    """The ASCII tool's painted width field, typed into through the bus, reads back what was
    typed and remakes the art at that width."""
    bar = next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_MENU_BAR), None)
    item = bar and next((n for n in descendants(bar) if n.name == "Convert image to ASCII art..."), None)
    expect(item is not None, "Tools has \"Convert image to ASCII art...\"")
    if item is None:
        return
    # The tool works on the selected picture: the first row is selected through the list.
    table = next(n for n in descendants(window) if n.getRole() == pyatspi.ROLE_TABLE)
    table.querySelection().selectChild(0)
    expect(bool(wait_for(lambda: item.getState().contains(pyatspi.STATE_ENABLED), 10)), "a selection enables the tool")
    click(item)
    tool = shown_window(app, "Quorvanta ASCII Image Generator")
    expect(tool is not None, "the ASCII tool opens")
    if tool is None:
        return
    width_name = "Width (Characters per line)[20 - 250]"
    field = wait_for(lambda: find(tool, pyatspi.ROLE_TEXT, width_name), 20)
    art = next((n for n in descendants(tool) if n.getRole() == pyatspi.ROLE_LABEL
                and "Text" in pyatspi.utils.listInterfaces(n) and "\n" in n.queryText().getText(0, -1)), None)
    expect(field is not None and art is not None, "the width field is named by its label, and the art is text")
    missing = unnamed_controls(tool)
    expect(not missing, "the ASCII tool's controls are all named: unnamed %s" % missing)
    if field is None or art is None:
        return

    def art_width():
        return len(art.queryText().getText(0, -1).split("\n")[0].rstrip("\r"))

    text = field.queryText()
    before = text.getText(0, -1)
    print("width field: %s, art %d wide" % (before, art_width()))
    expect(before == str(art_width()), "the field holds the art's width")
    expect(field.queryEditableText().setTextContents("60"), "60 is typed into the field")
    expect(bool(wait_for(lambda: text.getText(0, -1) == "60", 10)), "the field reads back 60")
    expect(bool(wait_for(lambda: art_width() == 60, 60)), "the art is remade 60 characters wide: %d" % art_width())
    click(find(tool, pyatspi.ROLE_PUSH_BUTTON, "Close"))
    expect(bool(wait_for(lambda: shown_window(app, "Quorvanta ASCII Image Generator", 0) is None, 20)),
           "Close closes the tool")


def check_viewer(app, window, table, name, expect):
    """File > "Preview selected image..." opens the viewer on the selected row; the Cancel button
    it keeps off its edge for Escape is published, but not as showing."""
    if table is None:
        return
    t = table.queryTable()
    row = next((r for r in range(t.nRows) if t.getRowDescription(r) == name), 0)
    selection = table.querySelection()
    selection.clearSelection()
    selection.selectChild(t.getIndexAt(row, 0))
    wait_for(lambda: t.isRowSelected(row) and t.nSelectedRows == 1, 5)
    bar = next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_MENU_BAR), None)
    item = None
    if bar is not None:
        item = next((i for m in bar if m is not None and m.name == "File"
                     for i in m if i is not None and i.name == "Preview selected image..."), None)
    expect(item is not None, "File holds \"Preview selected image...\"")
    if item is None:
        return
    wait_for(lambda: item.getState().contains(pyatspi.STATE_ENABLED), 10)
    click(item)
    viewer = wait_for(lambda: next((w for w in windows(app) if name in w.name and w.name != window.name
                                    and w.getState().contains(pyatspi.STATE_SHOWING)), None), 30)
    expect(viewer is not None, "the viewer opens on %s" % name)
    if viewer is None:
        return
    cancel = wait_for(lambda: find(viewer, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), 20)
    expect(cancel is not None, "the viewer publishes its Escape button")
    if cancel is not None:
        state = cancel.getState()
        expect(not state.contains(pyatspi.STATE_SHOWING) and not state.contains(pyatspi.STATE_VISIBLE),
               "the viewer's off-edge Cancel is neither showing nor visible: %s" % states(cancel))
    check_in_sight(viewer, "the viewer", expect)
    if cancel is None:
        return
    # Closed as Escape would, through its button; whether the bus tells of the closing is not
    # what is checked here.
    click(cancel)
    closed = wait_for(lambda: not any(w.name == viewer.name and w.getState().contains(pyatspi.STATE_SHOWING)
                                      for w in windows(app)), 10)
    print("the viewer %s" % ("closed" if closed else "still reads as showing"))


def check_table(table, expect):
    """Column headers as the list shows them; rows and columns selected through the bus."""
    t = table.queryTable()
    headers = [t.getColumnHeader(c) for c in range(t.nColumns)]
    names = [h.name if h is not None else None for h in headers]
    print("headers: " + ", ".join(str(n) for n in names))
    expect(all(h is not None and h.getRole() == pyatspi.ROLE_TABLE_COLUMN_HEADER for h in headers),
           "each column has a table-column-header")
    expect(names[:1] == ["Image"] and "Status" in names and "Folder" in names, "the headers name the columns")
    expect(names == [t.getColumnDescription(c) for c in range(t.nColumns)], "headers match column descriptions")
    if t.nColumns and headers[0] is not None:
        h = headers[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        cell = t.getAccessibleAt(0, 0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        expect(h.height > 0 and h.y + h.height <= cell.y + 1, "the header lies above the first row")
    # A column is selected with every row (rows are selected whole).
    expect(t.addColumnSelection(1), "a column is selected")
    expect(t.nSelectedRows == t.nRows and t.isColumnSelected(1) and t.nSelectedColumns == t.nColumns,
           "selecting a column selects every row")
    expect(t.removeColumnSelection(1) and t.nSelectedRows == 0 and not t.isColumnSelected(1),
           "deselecting it clears the rows")
    selection = table.querySelection()
    last = t.getIndexAt(t.nRows - 1, 0)
    expect(selection.selectChild(last), "a row is selected through its cell")
    shown = wait_for(lambda: t.getAccessibleAt(t.nRows - 1, 0).getState().contains(pyatspi.STATE_SELECTED), 5)
    expect(t.isRowSelected(t.nRows - 1) and selection.nSelectedChildren == 1 and bool(shown),
           "the row reads back as selected")
    expect(selection.clearSelection() and t.nSelectedRows == 0, "the selection is cleared")


def check_text(field, folder, expect):
    """The output folder's text: typed, selected and measured character by character."""
    events = []

    def heard(event):
        if event.source == field:
            events.append(event.type)

    types = ("object:text-changed:insert", "object:text-changed:delete", "object:text-caret-moved")
    pyatspi.Registry.registerEventListener(heard, *types)
    field.queryEditableText().setTextContents(folder)
    text = field.queryText()
    shown = wait_for(lambda: text.getText(0, -1) == folder, 10)
    expect(bool(shown), "the output folder's text reads back as typed")
    pump(3)
    print("events: " + ", ".join(sorted(set(str(e) for e in events))))
    expect(any("text-changed:insert" in str(e) for e in events), "typing is heard as text-changed:insert")
    expect(any("text-caret-moved" in str(e) for e in events), "the caret's moves are heard")
    pyatspi.Registry.deregisterEventListener(heard, *types)

    expect(text.setSelection(0, 1, 4) or text.addSelection(1, 4), "a selection is set")
    expect(text.getNSelections() == 1 and tuple(text.getSelection(0)) == (1, 4) and text.caretOffset == 4,
           "the selection reads back: %s caret %d" % (tuple(text.getSelection(0)), text.caretOffset))
    expect(text.removeSelection(0) and text.getNSelections() == 0, "the selection is removed")
    expect(text.setCaretOffset(2) and text.caretOffset == 2, "the caret is placed")

    def measure():
        whole = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        boxes = [text.getCharacterExtents(i, pyatspi.DESKTOP_COORDS) for i in range(min(12, len(folder)))]
        inside = all(b[2] > 0 and b[3] > 0 and b[0] >= whole.x and b[1] >= whole.y
                     and b[1] + b[3] <= whole.y + whole.height for b in boxes)
        return whole, boxes, inside

    # The field scrolls its text back to the placed caret when it next lays out, which a loaded
    # machine does after the first question: measured once the characters lie in the field.
    wait_for(lambda: measure()[2], 10)
    whole, boxes, inside = measure()
    expect(inside, "each character lies in the field: %s in %s" % (boxes[:3], tuple(whole)))
    expect(all(boxes[i + 1][0] >= boxes[i][0] + boxes[i][2] - 1 for i in range(len(boxes) - 1)),
           "the characters follow each other")
    hits = [text.getOffsetAtPoint(b[0] + b[2] // 2, b[1] + b[3] // 2, pyatspi.DESKTOP_COORDS) for b in boxes]
    expect(hits == list(range(len(boxes))), "each character is found at its middle: %s" % hits)
    check_ink(folder, boxes, whole, expect)
    return boxes


def check_ink(folder, boxes, whole, expect):
    """The boxes hold the glyphs that the screen shows (a screenshot taken by ImageMagick)."""
    shot = os.path.join(os.environ.get("TMPDIR", "/tmp"), "a11y-field-%d.png" % os.getpid())
    if subprocess.run(["import", "-window", "root", shot], capture_output=True).returncode != 0:
        expect(False, "a screenshot is taken")
        return
    from PIL import Image
    image = Image.open(shot).convert("L")
    os.unlink(shot)
    # The boxes are in points, as GTK's own widgets give them; the screen is in pixels.
    k = max(1, int(os.environ.get("GDK_SCALE", "1") or 1))
    boxes = [tuple(v * k for v in b) for b in boxes]
    left = whole.x * k

    def ink(x0, y0, x1, y1):
        return [(x, y) for x in range(max(x0, 0), min(x1, image.width)) for y in range(max(y0, 0), min(y1, image.height))
                if image.getpixel((x, y)) < 110]

    empty = [i for i, b in enumerate(boxes) if not folder[i].isspace() and not ink(b[0], b[1], b[0] + b[2], b[1] + b[3])]
    expect(not empty, "each character's box holds ink: none in %s" % empty)
    # The text starts where the first box does.
    row = ink(left + 2, boxes[0][1], boxes[-1][0] + boxes[-1][2], boxes[0][1] + boxes[0][3])
    first = min((x for x, _ in row), default=-1)
    expect(boxes[0][0] - 1 <= first < boxes[0][0] + boxes[0][2], "the first glyph's ink starts in its box: %d" % first)


def check_alert(app, window, expect):
    """Convert with nothing selected asks first, in an alert named by its message."""
    convert = find(window, pyatspi.ROLE_PUSH_BUTTON, "Convert")
    if convert is None:
        return
    click(convert)
    # A window's controls are published when a reader first looks into it.
    alert = wait_for(lambda: next((w for w in windows(app) if descendants(w) is not None
                                   and w.getRole() == pyatspi.ROLE_ALERT
                                   and w.getState().contains(pyatspi.STATE_SHOWING)), None), 20)
    expect(alert is not None, "the question is an alert")
    if alert is None:
        return
    print("alert: \"%s\" / \"%s\"" % (alert.name, alert.description))
    expect(alert.name == "Convert images to the specified format", "the alert is named by its message")
    expect(alert.description == "No file selected. Convert all?", "its description is the question")
    cancel = wait_for(lambda: find(alert, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), 10)
    expect(cancel is not None, "the alert has a Cancel button")
    if cancel is not None:
        click(cancel)
        gone = wait_for(lambda: not any(w.getRole() == pyatspi.ROLE_ALERT and w.getState().contains(pyatspi.STATE_SHOWING)
                                        for w in windows(app)), 20)
        expect(bool(gone), "the alert closes")
    others = [w.getRole() for w in windows(app) if w.getState().contains(pyatspi.STATE_SHOWING)]
    expect(pyatspi.ROLE_ALERT not in others and window.getRole() == pyatspi.ROLE_FRAME,
           "the main window stays a frame")


def format_items(combo):
    return [item for menu in descendants(combo) if menu.getRole() == pyatspi.ROLE_MENU
            for item in menu if item is not None and item.getRole() == pyatspi.ROLE_MENU_ITEM]


def chosen_format(combo):
    return next((item.name for item in format_items(combo) if item.getState().contains(pyatspi.STATE_SELECTED)), None)


def grid_choice(grid):
    selection = grid.querySelection()
    return [selection.getSelectedChild(i).name for i in range(selection.nSelectedChildren)]


def convert(pid, folder, files):
    failures = []
    expect = expectation(failures)

    app, window = program_window(pid, expect)
    if window is None:
        return 1
    combo = wait_for(lambda: find(window, pyatspi.ROLE_COMBO_BOX, "Convert to File"), 20)
    grid = wait_for(lambda: find(window, pyatspi.ROLE_LIST, "Output Format"), 20)
    if not expect(combo is not None and grid is not None, "the format pop-up and the output-format list"):
        return 1

    # The list: one selectable item per format, named by the format and its extension.
    items = [kid for kid in grid if kid is not None]
    print("output formats: " + ", ".join(item.name for item in items[:6]) + ", ...")
    expect(len(items) > 20 and all(item.getRole() == pyatspi.ROLE_LIST_ITEM for item in items),
           "the output-format list holds its formats as list items")
    jpg = next((i for i, item in enumerate(items) if item.name.startswith("JPG - ") and item.name.endswith("(.jpg)")), None)
    if not expect(jpg is not None, "an item is named \"JPG - ... (.jpg)\""):
        return 1
    expect(all(item.getState().contains(pyatspi.STATE_SELECTABLE) for item in items), "each item is selectable")
    expect(grid.querySelection().selectChild(jpg), "the JPG item is selected through the list")
    expect(bool(wait_for(lambda: grid_choice(grid) == [items[jpg].name], 10)),
           "the list reads back its selection: %s" % grid_choice(grid))
    expect(bool(wait_for(lambda: (chosen_format(combo) or "").startswith("JPG - "), 10)),
           "the pop-up follows the list: %s" % chosen_format(combo))

    # The pop-up: ".png" chosen from its menu; the list follows.
    png = next((item for item in format_items(combo) if item.name.startswith("PNG - ")), None)
    if not expect(png is not None, "the pop-up offers PNG"):
        return 1
    click(png)
    expect(bool(wait_for(lambda: (chosen_format(combo) or "").startswith("PNG - "), 10)),
           "PNG is chosen in the pop-up: %s" % chosen_format(combo))
    expect(bool(wait_for(lambda: [n[-6:] for n in grid_choice(grid)] == ["(.png)"], 10)),
           "the list follows the pop-up: %s" % grid_choice(grid))

    # The preview's facts are labels a reader can reach.
    preview = wait_for(lambda: find(window, pyatspi.ROLE_PANEL, "Preview"), 10)

    def shown_facts():
        labels = [kid.name for kid in preview if kid is not None and kid.getRole() == pyatspi.ROLE_LABEL]
        return labels if any(name.startswith("Dimensions: ") for name in labels) else None

    facts = wait_for(shown_facts, 30) if preview else None
    print("preview: %s" % facts)
    expect(bool(facts) and any(f.startswith("File name: ") and f[len("File name: "):] in files for f in facts),
           "the preview's facts name a listed file")
    expect(bool(facts) and any(f.startswith("Format: ") for f in facts), "the preview tells the file's format")

    field = find(window, pyatspi.ROLE_TEXT, "Output Folder")
    if not expect(field is not None, "text \"Output Folder\""):
        return 1
    field.queryEditableText().setTextContents(folder)
    expect(bool(wait_for(lambda: field.queryText().getText(0, -1) == folder, 10)), "the output folder is typed")

    table = wait_for(lambda: next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_TABLE
                                   and n.queryTable().nRows == len(files)), None), 20)
    if not expect(table is not None, "the list of %d files" % len(files)):
        return 1
    table.querySelection().selectAll()
    expect(bool(wait_for(lambda: table.queryTable().nSelectedRows == len(files), 10)), "every file is selected")
    click(find(window, pyatspi.ROLE_PUSH_BUTTON, "Convert"))
    return 1 if failures else 0


def welcome(pid):
    """The first start's overlay: a panel named "Welcome" whose one push button has the focus;
    pressing it through its action closes the overlay and leaves the main window."""
    failures = []
    expect = expectation(failures)
    app = wait_for(lambda: application(pid))
    if not expect(app is not None, "the program is on the bus"):
        return 1

    def overlay():
        for w in windows(app):
            panel = find(w, pyatspi.ROLE_PANEL, "Welcome")
            if panel is not None:
                button = find(panel, pyatspi.ROLE_PUSH_BUTTON, "Click to Get Started")
                if button is not None:
                    return w, button
        return None

    def overlay_button():
        found = overlay()
        return found[1] if found else None

    found = wait_for(overlay, 60)
    if not expect(found is not None, "panel \"Welcome\" holds push button \"Click to Get Started\""):
        return 1
    top, button = found
    # The window a screen reader announces first, as it comes up, says what it is.
    expect(top.name == "Welcome", "the window holding it is named \"Welcome\": \"%s\"" % top.name)
    expect(bool(wait_for(lambda: "focused" in states(button), 20)), "the button has the focus: %s" % states(button))
    for w in windows(app):
        read_everything(w)
    click(button)
    expect(bool(wait_for(lambda: overlay_button() is None, 30)), "pressing the button closes the welcome")
    expect(wait_for(lambda: main_window(app), 30) is not None, "the main window stays")
    return 1 if failures else 0


def dump_all(pid, button):
    app = wait_for(lambda: application(pid))
    window = wait_for(lambda: main_window(app))
    if button:
        click(find(window, pyatspi.ROLE_PUSH_BUTTON, button))
        wait_for(lambda: len(windows(app)) > 1, 30)
        time.sleep(2)
    for w in windows(app):
        dump(w, sys.stdout, 0, [2000])


if __name__ == "__main__":
    if len(sys.argv) >= 5 and sys.argv[1] == "check":
        sys.exit(check(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]))
    if len(sys.argv) >= 4 and sys.argv[1] == "convert":
        sys.exit(convert(int(sys.argv[2]), sys.argv[3], sys.argv[4:]))
    if len(sys.argv) == 4 and sys.argv[1] == "walk":
        sys.exit(walk(int(sys.argv[2]), sys.argv[3]))
    if len(sys.argv) == 4 and sys.argv[1] == "churn":
        sys.exit(churn(int(sys.argv[2]), int(sys.argv[3])))
    if len(sys.argv) == 3 and sys.argv[1] == "welcome":
        sys.exit(welcome(int(sys.argv[2])))
    if len(sys.argv) >= 3 and sys.argv[1] == "dump":
        dump_all(int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else "")
        sys.exit(0)
    print(__doc__)
    sys.exit(2)
