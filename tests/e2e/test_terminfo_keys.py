# SPDX-License-Identifier: MIT
"""Every key string of the common terminal types, as the terminfo database
gives them, decoded to the PC codes.

DecodeEveryType feeds each string to the key decoder (the decode_keys
driver) and compares the codes with those of the key the capability stands
for. GetchOnATerminal types a few types' strings on a pseudo-terminal and
reads them with getch() (the getch_codes driver).

The harness runs under Python's dispositions, SIGPIPE ignored; the drivers
are started by subprocess (which restores it) and by ptyterm (which sets
SIGPIPE, SIGINT, SIGTERM and SIGHUP back to the default in the child).
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
import terminfo_keys  # noqa: E402
from terminfo_keys import DECISIONS, TERMINAL_TYPES, meaning, pc_codes  # noqa: E402


def _is_control_sequence(value):
    """True for a CSI or SS3 string, with or without an ESC before it."""
    body = value[1:] if value.startswith(b"\x1b\x1b") else value
    return len(body) >= 3 and body[:1] == b"\x1b" and body[1:2] in (b"[", b"O")


def _expected(term_type, cap, convention):
    """(codes, note) for a capability, or None when it is not checked."""
    if (term_type, cap) in DECISIONS:
        key, mods, reason = DECISIONS[(term_type, cap)]
        return pc_codes(key, mods), reason
    found = meaning(cap, convention)
    if found is None:
        return None
    return pc_codes(*found), None


def _load_all():
    """{type: {capability: bytes}} for every type checked."""
    return {t: terminfo_keys.read_capabilities(t) for t, _ in TERMINAL_TYPES}


class DecodeEveryType(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.caps = _load_all()
        strings = sorted({v for caps in cls.caps.values() for v in caps.values()})
        done = subprocess.run([ptyterm.program("decode_keys")],
                              input="".join(s.hex() + "\n" for s in strings).encode(),
                              capture_output=True, timeout=60, check=True)
        lines = done.stdout.decode().split("\n")
        assert len(lines) == len(strings) + 1 and lines[-1] == "", "one line a string"
        cls.decoded = {s: [int(c) for c in line.split()] for s, line in zip(strings, lines)}

    def test_at_least_twenty_types_each_with_its_keys(self):
        self.assertGreaterEqual(len(self.caps), 20)
        for term_type, caps in self.caps.items():
            with self.subTest(term_type):
                for cap in ("kcuu1", "kcub1", "kdch1", "knp", "kf1", "kf12"):
                    self.assertIn(cap, caps, "a terminfo entry without its %s" % cap)

    def test_each_key_string_gives_the_pc_code_of_its_key(self):
        checked = 0
        decided = 0
        for term_type, convention in TERMINAL_TYPES:
            for cap, value in sorted(self.caps[term_type].items()):
                expected = _expected(term_type, cap, convention)
                if expected is None:
                    continue
                codes, note = expected
                with self.subTest(type=term_type, cap=cap, bytes=value):
                    self.assertEqual(self.decoded[value], codes, note or "")
                checked += 1
                decided += note is not None
        print("\n%d key strings of %d terminal types checked against their PC codes"
              " (%d of them by the decisions in terminfo_keys.DECISIONS)"
              % (checked, len(TERMINAL_TYPES), decided), file=sys.stderr)
        self.assertGreater(checked, 1000)

    def test_no_byte_of_a_control_sequence_comes_out_as_a_key(self):
        # Every key capability, those without a PC key (keypad, Find, Help,
        # mouse) too: a CSI or SS3 string gives one key at most, never its
        # own bytes.
        checked = 0
        for term_type, caps in self.caps.items():
            for cap, value in sorted(caps.items()):
                if not _is_control_sequence(value):
                    continue
                codes = self.decoded[value]
                with self.subTest(type=term_type, cap=cap, bytes=value):
                    one_key = len(codes) == 1 or (len(codes) == 2 and codes[0] == 0)
                    self.assertTrue(codes == [] or one_key, "gave %s" % codes)
                    if len(codes) == 1:
                        self.assertIn(chr(codes[0]), "\r=*+,-./0123456789",
                                      "a single key only from the keypad")
                checked += 1
        print("\n%d control-sequence strings checked for leaked bytes" % checked, file=sys.stderr)


# Types typed on a terminal: one of each way modifiers are sent.
PTY_TYPES = ["gnome-256color", "konsole", "rxvt-unicode", "Eterm", "iTerm2.app", "linux",
             "putty", "xterm-256color"]
SEPARATOR = b"\x04"  # Ctrl-D between the strings: code 4
END = b"\x1b"  # Esc: the driver ends
# The first key, typed before the strings: a letter, which means nothing to
# the line discipline (see _type_all).
FIRST = b"x"


class GetchOnATerminal(ptyterm.TermTestCase):
    def test_typed_key_strings_give_the_pc_codes(self):
        conventions = dict(TERMINAL_TYPES)
        for term_type in PTY_TYPES:
            caps = terminfo_keys.read_capabilities(term_type)
            cases = []
            for cap, value in sorted(caps.items()):
                expected = _expected(term_type, cap, conventions[term_type])
                if expected is not None:
                    cases.append((cap, value, expected[0]))
            with self.subTest(term_type):
                got = self._type_all(term_type, [value for _, value, _ in cases])
                for (cap, value, codes), keys in zip(cases, got):
                    with self.subTest(type=term_type, cap=cap, bytes=value):
                        self.assertEqual(keys, codes)

    def _type_all(self, term_type, strings):
        """Types each string with the separator after it, each once the
        driver waits for a key in raw mode (in cooked mode the line
        discipline would take Ctrl-D as end of file); returns the codes that
        each string gave.

        The console also turns raw mode on for its start-up cursor query and
        off after it, before the first getch: so the first key typed is a
        letter, and the strings start once it has come out."""
        term = self.spawn([ptyterm.program("getch_codes")], stdout="pipe",
                          env={"TERM": term_type})

        # The driver's standard output is in DOS text mode: CR LF lines.
        def lines():
            return term.out.split(b"\r\n")

        term.wait_for(term.raw_mode, "the driver waiting for a key")
        term.send(FIRST)
        term.wait_for(lambda: len(lines()) > 1, "the first key")
        self.assertEqual(lines()[0], str(FIRST[0]).encode())
        for i, value in enumerate(strings):
            term.wait_for(term.raw_mode, "the driver waiting for a key")
            term.send(value + SEPARATOR)
            term.wait_for(lambda: lines().count(b"4") > i, "the separator after %r" % value)
        term.wait_for(term.raw_mode, "the driver waiting for a key")
        term.send(END)
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertRestored(term, result)
        out = result.stdout.decode().split("\r\n")
        self.assertEqual(out[-2:], ["27", ""], "Esc ends the output")
        results = [[]]
        for line in out[1:-2]:
            if line == "4":
                results.append([])
            else:
                results[-1] += [int(c) for c in line.split()]
        self.assertEqual(results[-1], [], "nothing after the last separator")
        self.assertEqual(len(results) - 1, len(strings), "one separator a string")
        return results[:-1]

if __name__ == "__main__":
    unittest.main()
