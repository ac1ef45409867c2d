#!/usr/bin/python3
"""Reads and drives the program's windows through the accessibility bus, as a screen reader does.

check PID TREE_OUT FOLDER ROW...    finds the main window's controls, types FOLDER into the output
                                    folder's text, opens "Add File(s)" and cancels the file chooser;
                                    writes the main window's tree to TREE_OUT. Exit 0 when all held.
dump PID [BUTTON]                   prints every window's tree, after clicking BUTTON of the main
                                    window when given (e.g. "Effects...").
"""
import sys
import time

import pyatspi

TITLE = "Quorvanta by Ostrel Software"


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
        kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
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


def click(node, name="click"):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return action.doAction(i)
    raise AssertionError("%s \"%s\" has no %s action" % (node.getRoleName(), node.name, name))


def check(pid, tree_out, folder, files):
    failures = []

    def expect(condition, message):
        print(("ok: " if condition else "FAIL: ") + message)
        if not condition:
            failures.append(message)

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

    with open(tree_out, "w") as out:
        dump(window, out)

    field = next((n for n in descendants(window) if n.getRole() == pyatspi.ROLE_TEXT
                  and n.name == "Output Folder"), None)
    expect(field is not None, "text \"Output Folder\"")
    if field is not None:
        expect("EditableText" in pyatspi.utils.listInterfaces(field), "the output folder's text is editable")
        field.queryEditableText().setTextContents(folder)
        shown = wait_for(lambda: field.queryText().getText(0, -1) == folder, 10)
        expect(bool(shown), "the output folder's text reads back as typed")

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
            cancel = find(chooser, pyatspi.ROLE_PUSH_BUTTON, "_Cancel") or find(chooser, pyatspi.ROLE_PUSH_BUTTON,
                                                                                 "Cancel")
            expect(cancel is not None, "the chooser has a Cancel button")
            if cancel is not None:
                click(cancel)
                gone = wait_for(lambda: not any(w.getRole() == pyatspi.ROLE_FILE_CHOOSER
                                                and w.getState().contains(pyatspi.STATE_SHOWING)
                                                for w in windows(app)), 20)
                expect(bool(gone), "the chooser closes")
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
    if len(sys.argv) >= 3 and sys.argv[1] == "dump":
        dump_all(int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else "")
        sys.exit(0)
    print(__doc__)
    sys.exit(2)
