# SPDX-License-Identifier: MIT
"""The example programs of examples/, each run on a 120x40 pseudo-terminal
(ptyterm's pyte screen) and driven with keys. Every screen a program
shows is checked cell for cell, all 4800 of them: the character, the
foreground, the background, blink, bold and reverse, against the screen
its layout must give by the console's rules. Each layout is restated
below (the frame, the rows, the columns, the colours) and the screens are
built from it; the terminal shows a mark in every cell before the start
(console_case), so that a cell a program must leave alone is seen to keep
its mark in the terminal's own colours. The terminal's modes, colours and
cursor are checked after each run.

What each shows, by the library's rules (doc/console.md):

- menu: the frame and the window inside it in the middle of the
  terminal, the window's blue background on every cell it cleared, the
  highlight moved by the arrows (round from one end to the other), the
  item picked, the cursor hidden while the menu is up and shown after; at
  the end the cells under the menu put back as the console had them (the
  terminal's own text there was never the program's: it comes back as
  blanks, light grey on black), every other cell's mark kept, the cursor
  where it stood at the start.
- mover: two arrows typed in one write both act, one a step, the trail
  showing the path in order; a burst of arrows stops at the frame.
- popup: a DOS screen of 80 by 25 at the top left (the cells right of and
  below it keep their marks); the pop-up drawn over it and the screen,
  once it goes, exactly as before, also after an extended key.
- cp437: the glyphs of code page 437 from a source written in it, and a
  typed key's code in that page (? for a character it lacks).
- utf8: UTF-8 program text on code page 866, one cell a character, ? for
  the accented letters; a line typed comes back as UTF-8.

The checks are functions of a test case and the program's path, so that
tests/package/test_deb.py runs them on the examples built from the
installed package.
"""

import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from console_case import (  # noqa: E402
    BLACK, BLUE, CYAN, DARK_GREY, LIGHT_CYAN, LIGHT_GREEN, LIGHT_GREY, LIGHT_RED, RED, WHITE,
    YELLOW, cursor_looks, cursor_shown, mark, marks)
from ptyterm import (  # noqa: E402
    KEY_DOWN as DOWN, KEY_ENTER as ENTER, KEY_ESC as ESC, KEY_LEFT as LEFT, KEY_RIGHT as RIGHT,
    KEY_UP as UP)

SOURCE = Path(__file__).resolve().parents[2]
COLUMNS, ROWS = SIZE = (120, 40)

BLINK = 128

# The frames' glyphs: the corners and edges, in the order top left, top,
# top right, side, bottom left, bottom right.
DOUBLE = "╔═╗║╚╝"
SINGLE = "┌─┐│└┘"


def example(name):
    """The path of example `name`: from APND_EXAMPLES (ctest sets it), or
    the build tree's examples/."""
    folder = os.environ.get("APND_EXAMPLES")
    if not folder:
        folder = Path(os.environ.get("APND_BUILD", SOURCE / "build")) / "examples"
    path = Path(folder) / name
    if not os.access(path, os.X_OK):
        raise RuntimeError("%s not built" % path)
    return path


def attr(foreground, background=BLACK):
    return foreground + (background << 4)


def cell(char, attribute):
    """A cell as the terminal shows a cell of the PC's attribute."""
    return ptyterm.Cell(char, attribute & 15, (attribute >> 4) & 7, bool(attribute & BLINK),
                        False, False)


def marked(col, row):
    """A cell the program never wrote: its mark, the terminal's colours."""
    return ptyterm.Cell(mark(col, row), None, None, False, False, False)


def in_page(text, page):
    """`text` as the screen of code page `page` shows it: ? for each
    character the page lacks."""
    return "".join(c if c.encode(page, errors="replace") != b"?" or c == "?" else "?"
                   for c in text)


class Screen:
    """An expected screen: a cell for each column and row."""

    def __init__(self, fill=marked):
        self.cells = {(col, row): fill(col, row)
                      for row in range(1, ROWS + 1) for col in range(1, COLUMNS + 1)}

    @staticmethod
    def blank(attribute):
        return Screen(lambda col, row: cell(" ", attribute))

    def text(self, col, row, text, attribute):
        for i, char in enumerate(text):
            self.cells[(col + i, row)] = cell(char, attribute)
        return self

    def area(self, left, top, right, bottom, attribute):
        for row in range(top, bottom + 1):
            self.text(left, row, " " * (right - left + 1), attribute)
        return self

    def frame(self, left, top, right, bottom, glyphs, attribute):
        top_left, edge, top_right, side, bottom_left, bottom_right = glyphs
        inside = right - left - 1
        self.text(left, top, top_left + edge * inside + top_right, attribute)
        for row in range(top + 1, bottom):
            self.text(left, row, side, attribute)
            self.text(right, row, side, attribute)
        self.text(left, bottom, bottom_left + edge * inside + bottom_right, attribute)
        return self


def differences(term, expected):
    """The cells where the terminal differs from `expected`."""
    return [(col, row, term.cell(col, row), want) for (col, row), want in expected.cells.items()
            if term.cell(col, row) != want]


def check_screen(test, term, expected, what):
    wrong = differences(term, expected)
    if wrong:
        shown = "\n".join("  column %d, row %d: %s, not %s" % w for w in wrong[:6])
        test.fail("%s: %d cells differ:\n%s\n%s" % (what, len(wrong), shown, term.dump()))


def wait_screen(test, term, expected, what):
    """Waits (bounded) until the terminal shows `expected`, lets the program
    settle, and checks every cell."""
    try:
        term.wait_for(lambda: not differences(term, expected), what)
    except AssertionError:
        pass  # the check below tells which cells differ
    term.settle()
    check_screen(test, term, expected, what)


def start(test, exe, **kwargs):
    """`exe` on a 120x40 terminal showing its marks."""
    kwargs.setdefault("shown", marks(*SIZE))
    return test.spawn([str(exe)], size=SIZE, **kwargs)


def finish(test, term, expected, what):
    """The end of a run: status 0, the terminal as found, and the program's
    last screen (before the line end that may follow it) `expected`."""
    result = term.wait_exit()
    test.assertEqual(result.returncode, 0, result.stderr)
    test.assertRestored(term, result)
    term.rewind_to_restore()
    check_screen(test, term, expected, what)
    return result


# -- menu.c ----------------------------------------------------------------

MENU_ITEMS = ["Copy", "Move", "Rename", "Delete", "Make folder"]
# The frame, edges included, in the middle of the screen; the window is
# what lies inside it.
MENU_WIDTH, MENU_HEIGHT = 30, 11
MENU_LEFT = (COLUMNS - MENU_WIDTH) // 2 + 1
MENU_TOP = (ROWS - MENU_HEIGHT) // 2 + 1
MENU_RIGHT = MENU_LEFT + MENU_WIDTH - 1
MENU_BOTTOM = MENU_TOP + MENU_HEIGHT - 1
MENU_WINDOW = (MENU_LEFT + 1, MENU_TOP + 1, MENU_RIGHT - 1, MENU_BOTTOM - 1)
# In the window: the items from column 2 of row 2, ITEM_WIDTH cells each;
# the item picked on its bottom row.
ITEM_COLUMN, FIRST_ITEM_ROW, ITEM_WIDTH = 2, 2, 26
PICKED_ROW = MENU_HEIGHT - 2
MENU_FRAME = attr(YELLOW, BLUE)
MENU_ITEM = attr(WHITE, BLUE)
MENU_HIGHLIGHT = attr(BLACK, CYAN)
MENU_PICKED = attr(LIGHT_CYAN, BLUE)
MENU_CURSOR = (7, 5)  # where a shell's prompt left it


def in_menu_window(col, row):
    """Screen coordinates of the menu window's column `col`, row `row`."""
    return MENU_WINDOW[0] + col - 1, MENU_WINDOW[1] + row - 1


def menu_screen(current, picked=None):
    screen = Screen()
    screen.frame(MENU_LEFT, MENU_TOP, MENU_RIGHT, MENU_BOTTOM, DOUBLE, MENU_FRAME)
    screen.text(MENU_LEFT + (MENU_WIDTH - 6) // 2, MENU_TOP, " Menu ", MENU_FRAME)
    screen.area(*MENU_WINDOW, MENU_ITEM)
    for i, item in enumerate(MENU_ITEMS):
        colours = MENU_HIGHLIGHT if i == current else MENU_ITEM
        screen.text(*in_menu_window(ITEM_COLUMN, FIRST_ITEM_ROW + i),
                    (" " + item).ljust(ITEM_WIDTH), colours)
    if picked is not None:
        col, row = in_menu_window(ITEM_COLUMN, PICKED_ROW)
        screen.area(col, row, MENU_WINDOW[2], row, MENU_PICKED)
        screen.text(col, row, "Picked: " + MENU_ITEMS[picked], MENU_PICKED)
    return screen


def menu_after():
    """Once the menu has gone: the cells under it as the console had them
    (never written: blanks in the PC's light grey on black, the program
    having chosen colours), the rest of the terminal's marks kept."""
    return Screen().area(MENU_LEFT, MENU_TOP, MENU_RIGHT, MENU_BOTTOM, attr(LIGHT_GREY))


def check_menu(test, exe):
    term = start(test, exe, cursor=MENU_CURSOR)
    term.wait_raw()
    steps = [
        # what, key, the highlight then, the item picked then
        ("the menu as it comes up", None, 0, None),
        ("Down", DOWN, 1, None),
        ("Up", UP, 0, None),
        ("Up from the first item: the last", UP, 4, None),
        ("Enter: the item picked shown", ENTER, 4, 4),
        ("Down from the last item: the first", DOWN, 0, 4),
        ("Enter again: the row cleared first", ENTER, 0, 0),
        ("a key the menu takes no action on", b"x", 0, 0),
    ]
    for what, key, current, picked in steps:
        if key is not None:
            term.send(key)
        wait_screen(test, term, menu_screen(current, picked), "menu: " + what)
        test.assertTrue(term.screen.cursor.hidden, "menu: the cursor hidden: " + what)
    term.send(ESC)
    result = finish(test, term, menu_after(), "menu: the screen after it")
    test.assertEqual(term.cursor(), MENU_CURSOR)
    # Hidden at the start, shown by the program (the line look) before the
    # exit gives the terminal its own cursor back.
    test.assertEqual(cursor_shown(result.raw), [False, True, True])
    test.assertEqual(cursor_looks(result.raw), ["3", "0"])


# -- mover.c -----------------------------------------------------------------

MOVER_FRAME = (1, 2, 42, 15)
MOVER_TITLE = "mover: the arrow keys move the glyph, q ends"
MOVER_START = (21, 8)
MOVER_STATUS_ROW = 16
GLYPH, TRAIL = "☻", "·"


def mover_screen(path):
    """The field after the glyph went along `path` (the cells it stood on,
    in order, the first its start): a trail on each but the last."""
    left, top, _, _ = MOVER_FRAME
    screen = Screen.blank(attr(LIGHT_GREY))
    screen.text(1, 1, MOVER_TITLE, attr(WHITE))
    screen.frame(*MOVER_FRAME, SINGLE, attr(LIGHT_GREY))
    for col, row in path[:-1]:
        screen.text(col, row, TRAIL, attr(DARK_GREY))
    col, row = path[-1]
    screen.text(col, row, GLYPH, attr(YELLOW))
    screen.text(1, MOVER_STATUS_ROW, "at %2d,%2d" % (col - left, row - top), attr(LIGHT_GREY))
    return screen


def walk(path, step, times):
    """`path` and `times` more cells in the direction `step`."""
    col, row = path[-1]
    return path + [(col + step[0] * k, row + step[1] * k) for k in range(1, times + 1)]


def check_mover(test, exe):
    term = start(test, exe)
    term.wait_raw()
    path = [MOVER_START]
    wait_screen(test, term, mover_screen(path), "mover at the start")
    test.assertTrue(term.screen.cursor.hidden)

    term.send(RIGHT)
    path = walk(path, (1, 0), 1)
    wait_screen(test, term, mover_screen(path), "mover: one arrow")

    # Typed in one write: the loop takes the first at one step and the
    # second at the next, each moving one cell, in order.
    term.send(RIGHT + DOWN)
    path = walk(walk(path, (1, 0), 1), (0, 1), 1)
    wait_screen(test, term, mover_screen(path), "mover: two arrows typed together")

    # More arrows at once than the field is wide: the glyph stops at the
    # frame's left edge, the rest do nothing.
    left = MOVER_FRAME[0]
    term.send(LEFT * 25)
    path = walk(path, (-1, 0), path[-1][0] - left - 1)
    wait_screen(test, term, mover_screen(path), "mover: a burst, stopped at the frame")

    term.send(b"q")
    finish(test, term, mover_screen(path), "mover after q")
    test.assertEqual(term.cursor(), (1, MOVER_STATUS_ROW + 1))


# -- popup.cpp -----------------------------------------------------------------

DOS_SCREEN = (80, 25)
POPUP_TEXT = attr(LIGHT_GREY, BLUE)
POPUP_BAR = attr(BLACK, CYAN)
POPUP_CODE = attr(LIGHT_GREEN, BLUE)
# The screen under the pop-up: column, row, colours, text.
POPUP_LINES = [
    (3, 3, attr(YELLOW, BLUE), "Porting a DOS program"),
    (3, 5, POPUP_TEXT, "The screen of a DOS program is 80 columns by 25 rows of cells,"),
    (3, 6, POPUP_TEXT, "each a character and its colours. A pop-up box keeps the cells"),
    (3, 7, POPUP_TEXT, "it covers and puts them back when it goes, so that the program"),
    (3, 8, POPUP_TEXT, "need not draw its screen again."),
    (3, 10, POPUP_CODE, "save_cells(left, top, right, bottom, buffer)"),
    (3, 11, POPUP_CODE, "restore_cells(left, top, right, bottom, buffer)"),
    (3, 13, POPUP_TEXT, "Two bytes a cell: the character, then its attribute."),
    (3, 15, attr(WHITE, RED), " A line in white on red "),
    (50, 15, attr(LIGHT_RED, BLUE) + BLINK, "and one that blinks"),
]
POPUP_TITLE = "popup: a pop-up box that puts back what it covers"
POPUP_STATUS = "Any key: the pop-up   Esc: the end"
POPUP_BOX = (20, 9, 61, 17)
POPUP_COLOURS = attr(WHITE, RED)
# Inside the box's window: column, row, colours, text.
POPUP_MESSAGE = [(3, 2, POPUP_COLOURS, "The cells under this box are saved."),
                 (3, 4, attr(YELLOW, RED), "Any key puts them back.")]


def popup_screen():
    width, height = DOS_SCREEN
    screen = Screen().area(1, 1, width, height, POPUP_TEXT)
    for row, text in ((1, POPUP_TITLE), (height, POPUP_STATUS)):
        screen.area(1, row, width, row, POPUP_BAR).text(2, row, text, POPUP_BAR)
    for col, row, colours, text in POPUP_LINES:
        screen.text(col, row, text, colours)
    return screen


def popup_with_box():
    left, top, right, bottom = POPUP_BOX
    screen = popup_screen().frame(*POPUP_BOX, SINGLE, POPUP_COLOURS)
    screen.area(left + 1, top + 1, right - 1, bottom - 1, POPUP_COLOURS)
    for col, row, colours, text in POPUP_MESSAGE:
        screen.text(left + col, top + row, text, colours)
    return screen


def check_popup(test, exe):
    term = start(test, exe)
    term.wait_raw()
    wait_screen(test, term, popup_screen(), "popup: the screen")
    before = {(col, row): term.cell(col, row)
              for row in range(1, ROWS + 1) for col in range(1, COLUMNS + 1)}
    for what, key in (("a key", b"x"), ("an extended key, its two codes", ptyterm.KEY_F1)):
        term.send(key)
        wait_screen(test, term, popup_with_box(), "popup: the box after " + what)
        term.send(b"y")
        wait_screen(test, term, popup_screen(), "popup: the screen after the box of " + what)
        test.assertEqual([p for p, c in before.items() if term.cell(*p) != c], [],
                         "popup: cells not as before the box of " + what)
    term.send(ESC)
    finish(test, term, popup_screen(), "popup after Esc")


# -- cp437.c -------------------------------------------------------------------

CP437_CARD = [
    "╔══════════════════════════════╗",
    "║  Café Müller, Zürich         ║",
    "╟──────────────────────────────╢",
    "║  Café crème ........... £1½  ║",
    "║  Crêpe au sucre ....... £2¼  ║",
    "║  Müsli, Früchte ....... £3   ║",
    "║  Thé à la menthe ...... £1   ║",
    "╟──────────────────────────────╢",
    "║  ░▒▓█  ñ ß ¿ ¡ « » ¢ ¥ ±     ║",
    "╚══════════════════════════════╝",
]
CP437_CARD_AT = (3, 2)
CP437_PROMPT = "Type a key (Esc ends): "
CP437_KEY_ROW = 13
# Keys typed (UTF-8, as the terminal sends them), each shown with its code
# in code page 437; Ж is not in it.
CP437_KEYS = ["é", "½", "Ж", "a", "£"]


def cp437_screen(key=None):
    col, row = CP437_CARD_AT
    screen = Screen.blank(attr(LIGHT_GREY))
    for i, line in enumerate(CP437_CARD):
        screen.text(col, row + i, line, attr(WHITE, BLUE))
    screen.text(col, CP437_KEY_ROW, CP437_PROMPT, attr(LIGHT_GREY))
    if key is not None:
        code = key.encode("cp437", errors="replace")[0]
        shown = bytes([code]).decode("cp437")
        screen.text(col + len(CP437_PROMPT), CP437_KEY_ROW, "%s = %3d" % (shown, code),
                    attr(LIGHT_GREEN))
    return screen


def check_cp437(test, exe):
    term = start(test, exe)
    term.wait_raw()
    wait_screen(test, term, cp437_screen(), "cp437: the card")
    for key in CP437_KEYS:
        term.send(key.encode())
        wait_screen(test, term, cp437_screen(key), "cp437: the key %s" % key)
    term.send(ptyterm.KEY_F5)  # an extended key: nothing shown
    term.send(ESC)
    finish(test, term, cp437_screen(CP437_KEYS[-1]), "cp437 after Esc")


# -- utf8.cpp ------------------------------------------------------------------

UTF8_HEADING = "Текст программы в UTF-8"
UTF8_LINES = [
    # row, colours, text as the program writes it
    (6, attr(LIGHT_GREEN), "Русский: Привет, мир! Ёлка, щука, эхо."),
    (7, attr(LIGHT_RED), "Français: café, naïve, Zürich"),
    (8, attr(DARK_GREY), "(the accented letters are not in code page 866: each shows as ?)"),
]
UTF8_QUESTION = (10, attr(WHITE), "Как вас зовут? ")
UTF8_END = (15, attr(LIGHT_GREY), "Любая клавиша - конец.")
UTF8_GREETING_ROW = 12
UTF8_COLUMN = 3
# Names typed, and the name as the program gets it back: UTF-8, with ? for
# a letter that code page 866 lacks (the key's code is ?).
UTF8_NAMES = [("Иван", "Иван"), ("José", "Jos?"), ("Ёжик Ü", "Ёжик ?")]


def utf8_screen(typed=None, name=None):
    col = UTF8_COLUMN
    screen = Screen.blank(attr(LIGHT_GREY))
    inside = len(UTF8_HEADING) + 2
    yellow = attr(YELLOW)
    screen.text(col, 2, "╔" + "═" * inside + "╗", yellow)
    screen.text(col, 3, "║ " + UTF8_HEADING + " ║", yellow)
    screen.text(col, 4, "╚" + "═" * inside + "╝", yellow)
    for row, colours, text in UTF8_LINES:
        screen.text(col, row, in_page(text, "cp866"), colours)
    row, colours, question = UTF8_QUESTION
    screen.text(col, row, question, colours)
    if typed is not None:
        # Echoed after the question in the cells' own colours, as DOS's
        # teletype echoed: the clrscr's light grey, not the question's white.
        screen.text(col + len(question), row, in_page(typed, "cp866"), attr(LIGHT_GREY))
    if name is not None:
        cyan = attr(LIGHT_CYAN)
        screen.text(col, UTF8_GREETING_ROW, "Здравствуйте, %s!" % name, cyan)
        screen.text(col, UTF8_GREETING_ROW + 1, "(байтов UTF-8: %d, знаков: %d)"
                    % (len(name.encode()), len(name)), cyan)
        row, colours, text = UTF8_END
        screen.text(col, row, text, colours)
    return screen


def check_utf8(test, exe, typed, name):
    term = start(test, exe)
    term.wait_raw()
    wait_screen(test, term, utf8_screen(), "utf8: the question")
    term.send(typed.encode())
    wait_screen(test, term, utf8_screen(typed), "utf8: %s typed" % typed)
    term.send(ENTER)
    wait_screen(test, term, utf8_screen(typed, name), "utf8: the greeting of %s" % typed)
    term.send(b"x")
    finish(test, term, utf8_screen(typed, name), "utf8 after its key")


# -- the tests -------------------------------------------------------------------


class Examples(ptyterm.TermTestCase):
    """The examples of the build tree."""

    def test_menu(self):
        check_menu(self, example("menu"))

    def test_mover(self):
        check_mover(self, example("mover"))

    def test_popup(self):
        check_popup(self, example("popup"))

    def test_cp437(self):
        check_cp437(self, example("cp437"))

    def test_utf8(self):
        for typed, name in UTF8_NAMES:
            with self.subTest(name=typed):
                check_utf8(self, example("utf8"), typed, name)


class Sources(unittest.TestCase):
    """The two examples of their own text's encoding are written in it."""

    def test_cp437_source_is_code_page_437(self):
        data = (SOURCE / "examples" / "cp437.c").read_bytes()
        with self.assertRaises(UnicodeDecodeError):
            data.decode("utf-8")
        for line in CP437_CARD:
            self.assertIn(line.encode("cp437"), data)

    def test_utf8_source_is_utf8(self):
        text = (SOURCE / "examples" / "utf8.cpp").read_bytes().decode("utf-8")
        for _, _, line in UTF8_LINES:
            self.assertIn(line, text)
        self.assertIn(UTF8_HEADING, text)


if __name__ == "__main__":
    unittest.main()
