"""Prints, as JSON, what the desktop's accessibility bus says of the window with exactly the title
given: each element's role, name and whether it has the keyboard, and for a table its rows as text
and which rows are selected. Prints null while no such window is there.

It is how a test sees inside a GTK dialog of another process (a file chooser's list, its filter)
that X alone cannot show. Needs the session bus the harness starts for this, and Debian's
python3-gi with gir1.2-atspi-2.0.
"""
import json
import sys
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

# The bindings call the table interface's getter deprecated, though it is the one that answers.
warnings.simplefilter('ignore', DeprecationWarning)


def texts(node):
    # A cell may hold others (an icon beside a name): its text is every name in it.
    out = [node.get_name()] if node.get_name() else []
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            out += texts(child)
    return out


def describe(node):
    states = node.get_state_set()
    out = {
        'role': node.get_role_name(),
        'name': node.get_name(),
        'focused': states.contains(Atspi.StateType.FOCUSED),
    }
    table = node.get_table_iface() if node.get_role() == Atspi.Role.TABLE else None
    if table is not None:
        rows = table.get_n_rows()
        cols = table.get_n_columns()
        out['rows'] = [[' '.join(texts(table.get_accessible_at(r, c))) for c in range(cols)] for r in range(rows)]
        out['selectedRows'] = list(table.get_selected_rows())
        return out
    children = []
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            children.append(describe(child))
    out['children'] = children
    return out


def main():
    title = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and window.get_name() == title:
                try:
                    print(json.dumps(describe(window)))
                except GLib.Error:
                    # The window went away while it was read.
                    print('null')
                return
    print('null')


main()
