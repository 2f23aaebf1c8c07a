# SPDX-License-Identifier: MIT
"""Key strings of terminal types, read from the system's terminfo database,
and the PC key codes they stand for.

What a capability means (which key, which modifiers) comes from its name
and from the terminal family's numbering of its function keys; the PC's
code for that key comes from the PC's keyboard (the table below). Nothing
here looks at how the strings are decoded.

Run as a script with a terminal type, it prints that type's key
capabilities as JSON, {name: hex bytes}: curses sets up one terminal type a
process, so the tests run it once a type.
"""

import json
import os
import subprocess
import sys

# Terminal types checked: (terminfo name, how its kf13 and up are numbered).
#   "xterm": xterm's convention, twelve keys a modifier: kf13-kf24 Shift+F1-F12,
#            kf25-kf36 Ctrl, kf37-kf48 Ctrl+Shift, kf49-kf60 Alt, kf61-kf63
#            Alt+Shift.
#   "vt220": the VT220's F13-F20 as the Linux console and PuTTY give them to
#            a PC keyboard, kf13-kf20 Shift+F3 to Shift+F10 (Shift+F1 and
#            Shift+F2 send F11 and F12).
#   "rxvt":  rxvt's, the vt220 one and on: kf21-kf22 Shift+F11-F12,
#            kf23-kf34 Ctrl+F1-F12, kf35-kf42 Ctrl+Shift+F3-F10, kf43-kf44
#            Ctrl+Shift+F11-F12.
#   None:    no function keys past kf12 are checked (X11R6 xterm's F13-F20
#            are keys of their own, which a PC keyboard does not have).
TERMINAL_TYPES = [
    ("xterm", "xterm"),
    ("xterm-256color", "xterm"),
    ("xterm-xfree86", "xterm"),  # modified F1-F4 as SS3 m P
    ("xterm-r6", None),
    ("vte", "xterm"),
    ("vte-256color", "xterm"),
    ("gnome-256color", "xterm"),  # modified F1-F4 as SS3 1 ; m P
    ("konsole", "xterm"),  # modified F1-F4 as SS3 m P
    ("konsole-256color", "xterm"),
    ("rxvt", "rxvt"),
    ("rxvt-unicode", "rxvt"),
    ("rxvt-unicode-256color", "rxvt"),
    ("Eterm", "rxvt"),
    ("screen", "xterm"),
    ("screen-256color", "xterm"),
    ("tmux", "xterm"),
    ("tmux-256color", "xterm"),
    ("linux", "vt220"),
    ("putty", "vt220"),
    ("putty-256color", "vt220"),
    ("st", "xterm"),
    ("st-256color", "xterm"),
    ("alacritty", "xterm"),
    ("kitty", "xterm"),
    ("iTerm2.app", "xterm"),  # Alt as the Meta modifier, CSI 1 ; 9 X
    ("mintty", "xterm"),
    ("ms-terminal", "xterm"),
    ("mlterm", "xterm"),
    ("vscode", "xterm"),
]

SHIFT, ALT, CTRL = 1, 2, 4

# The PC's extended keys: scan code plain, with Shift, with Ctrl, with Alt
# (enhanced keyboard). None: Shift gives the plain key's code.
PC_EXTENDED = {
    "Up": (72, None, 141, 152),
    "Down": (80, None, 145, 160),
    "Right": (77, None, 116, 157),
    "Left": (75, None, 115, 155),
    "Home": (71, None, 119, 151),
    "End": (79, None, 117, 159),
    "PgUp": (73, None, 132, 153),
    "PgDn": (81, None, 118, 161),
    "Ins": (82, None, 146, 162),
    "Del": (83, None, 147, 163),
    "F1": (59, 84, 94, 104),
    "F2": (60, 85, 95, 105),
    "F3": (61, 86, 96, 106),
    "F4": (62, 87, 97, 107),
    "F5": (63, 88, 98, 108),
    "F6": (64, 89, 99, 109),
    "F7": (65, 90, 100, 110),
    "F8": (66, 91, 101, 111),
    "F9": (67, 92, 102, 112),
    "F10": (68, 93, 103, 113),
    "F11": (133, 135, 137, 139),
    "F12": (134, 136, 138, 140),
}
# Keys that give one plain code.
PC_PLAIN = {"Backspace": 8, "Enter": 13}
SHIFT_TAB = 15  # 0, 15


def pc_codes(key, mods):
    """The codes getch gives for `key` with modifier bits `mods` on a PC: the
    keyboard takes Alt before Ctrl before Shift, and a combination without a
    code of its own gives the plain key's."""
    if key in PC_PLAIN:
        return [PC_PLAIN[key]]
    if key == "Shift+Tab":
        return [0, SHIFT_TAB]
    plain, shift, ctrl, alt = PC_EXTENDED[key]
    if mods & ALT:
        code = alt
    elif mods & CTRL:
        code = ctrl
    elif mods & SHIFT:
        code = shift
    else:
        code = plain
    return [0, code if code is not None else plain]


_CURSOR = {"kcuu1": "Up", "kcud1": "Down", "kcuf1": "Right", "kcub1": "Left",
           "khome": "Home", "kend": "End", "kpp": "PgUp", "knp": "PgDn",
           "kich1": "Ins", "kdch1": "Del"}
# Modified keys: terminfo's shifted keys (kLFT, kHOM, ...), and ncurses' names
# for the other combinations, the same with xterm's modifier parameter after
# them (kUP5: Ctrl+Up, parameter 5 = 1 + Ctrl).
_MODIFIED = {"kUP": "Up", "kDN": "Down", "kRIT": "Right", "kLFT": "Left",
             "kHOM": "Home", "kEND": "End", "kPRV": "PgUp", "kNXT": "PgDn",
             "kIC": "Ins", "kDC": "Del"}
_OTHER = {
    "kri": ("Up", SHIFT),  # scroll backward: Shift+Up
    "kind": ("Down", SHIFT),  # scroll forward: Shift+Down
    "kcbt": ("Shift+Tab", 0),
    "kbs": ("Backspace", 0),
    "kent": ("Enter", 0),
}

_XTERM_GROUPS = [0, SHIFT, CTRL, CTRL | SHIFT, ALT, ALT | SHIFT]


def _function_key(n, convention):
    """(key, modifiers) that kf`n` stands for, or None."""
    if n < 1:
        return None  # kf0: PuTTY's name for a keypad key
    if n <= 12:
        return "F%d" % n, 0
    if convention == "xterm" and n <= 63:
        group, index = divmod(n - 1, 12)
        return "F%d" % (index + 1), _XTERM_GROUPS[group]
    if convention in ("vt220", "rxvt") and n <= 20:
        return "F%d" % (n - 10), SHIFT
    if convention == "rxvt":
        if n <= 22:
            return "F%d" % (n - 10), SHIFT
        if n <= 34:
            return "F%d" % (n - 22), CTRL
        if n <= 44:
            return "F%d" % (n - 32), CTRL | SHIFT
    return None


def meaning(cap, convention):
    """(key, modifier bits) that capability `cap` stands for, or None when it
    is not a PC key this checks (keypad keys, Find, Help, mouse, ...)."""
    if cap in _CURSOR:
        return _CURSOR[cap], 0
    if cap in _OTHER:
        return _OTHER[cap]
    if cap.startswith("kf") and cap[2:].isdigit():
        return _function_key(int(cap[2:]), convention)
    for prefix, key in _MODIFIED.items():
        suffix = cap[len(prefix):]
        if cap.startswith(prefix) and (suffix == "" or suffix in "345678" and len(suffix) == 1):
            return key, SHIFT if suffix == "" else int(suffix) - 1
    return None


# Strings of a type that mean one key in one entry and another in the
# decoding, because the same bytes are a different key elsewhere or in the
# entry itself: (type, capability) -> (key, modifiers, the reason). The key
# given is what the bytes are taken for.
DECISIONS = {
    ("rxvt", "kUP6"): ("Up", 0, "Ctrl+Shift+Up is SS3 A, every xterm-like terminal's Up"),
    ("rxvt", "kDN6"): ("Down", 0, "Ctrl+Shift+Down is SS3 B, every xterm-like terminal's Down"),
    ("rxvt", "kRIT6"): ("Right", 0, "Ctrl+Shift+Right is SS3 C, every xterm-like terminal's Right"),
    ("rxvt", "kLFT6"): ("Left", 0, "Ctrl+Shift+Left is SS3 D, every xterm-like terminal's Left"),
    ("Eterm", "kind"): ("Up", SHIFT, "scroll forward has the bytes of the entry's own Shift+Up"),
    ("Eterm", "kri"): ("Down", SHIFT, "scroll backward has the bytes of the entry's own Shift+Down"),
}


def _clean_env():
    """The environment with the system terminfo database only."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("TERMINFO", "TERMINFO_DIRS", "TERMCAP")}
    env["HOME"] = os.devnull  # no ~/.terminfo
    return env


def read_capabilities(term_type, timeout=30):
    """{capability name: bytes} of every key capability of `term_type`."""
    done = subprocess.run([sys.executable, os.path.abspath(__file__), term_type],
                          capture_output=True, timeout=timeout, env=_clean_env(),
                          stdin=subprocess.DEVNULL, check=False)
    if done.returncode != 0:
        raise RuntimeError("terminfo entry %s: %s" % (term_type, done.stderr.decode().strip()))
    return {name: bytes.fromhex(value) for name, value in json.loads(done.stdout).items()}


def _key_capability_names(term_type):
    """Names of the key capabilities (k...) that the entry defines, extended
    ones included, as infocmp lists them."""
    listing = subprocess.run(["infocmp", "-1", "-x", term_type], capture_output=True, text=True,
                             timeout=30, check=True, stdin=subprocess.DEVNULL).stdout
    names = []
    for line in listing.splitlines():
        line = line.strip()
        name = line.split("=", 1)[0]
        if "=" in line and name.startswith("k"):
            names.append(name)
    return names


def _print_capabilities(term_type):
    import curses

    curses.setupterm(term_type, sys.stdout.fileno())
    caps = {}
    for name in _key_capability_names(term_type):
        value = curses.tigetstr(name)
        if value:
            caps[name] = value.hex()
    print(json.dumps(caps))


if __name__ == "__main__":
    _print_capabilities(sys.argv[1])
