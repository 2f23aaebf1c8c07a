"""One run of apnd in a real terminal multiplexer: the heading, the blinking
red prompt as tmux renders it, a key, the usage text."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from texts import HEADING, PROMPT, USAGE  # noqa: E402

WAIT = 10.0  # seconds for any one wait
SGR = re.compile(r"\x1b\[([0-9;]*)m")


class TmuxSmoke(unittest.TestCase):
    def setUp(self):
        self.tmux = shutil.which("tmux")
        self.assertIsNotNone(self.tmux, "tmux is not installed (scripts/install-deps.sh)")
        self.tmp = tempfile.mkdtemp(prefix="apnd-tmux-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # A server of our own on a socket in the scratch folder.
        self.socket = os.path.join(self.tmp, "tmux.sock")
        self.env = ptyterm.child_env()
        self.addCleanup(self.kill_server)

    def kill_server(self):
        subprocess.run([self.tmux, "-S", self.socket, "kill-server"], env=self.env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)

    def tmux_cmd(self, *args):
        done = subprocess.run([self.tmux, "-S", self.socket, "-f", os.devnull, *args],
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=WAIT)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done.stdout.decode()

    def capture(self, escapes=False):
        out = self.tmux_cmd("capture-pane", "-p", *(["-e"] if escapes else []), "-t", "smoke")
        return out.split("\n")

    def wait_until(self, predicate, what):
        deadline = time.monotonic() + WAIT
        while not predicate():
            if time.monotonic() > deadline:
                self.fail("timed out waiting for %s:\n%s" % (what, "\n".join(self.capture())))
            time.sleep(0.05)

    def test_prompt_key_and_usage(self):
        status_file = os.path.join(self.tmp, "status")
        # The shell keeps the pane open after apnd has ended, so that the
        # screen can still be captured.
        script = '"$0"; echo $? > "$1"; sleep 60'
        self.tmux_cmd("new-session", "-d", "-x", "80", "-y", "25", "-s", "smoke",
                      "sh", "-c", script, ptyterm.program("apnd"), status_file)

        self.wait_until(lambda: any(PROMPT in line for line in self.capture()), "the prompt")
        plain = self.capture()
        self.assertEqual(plain[0].rstrip(), HEADING)
        self.assertEqual(plain[1].rstrip(), "   " + PROMPT)
        self.assertEqual(self.tmux_cmd("display-message", "-p", "-t", "smoke",
                                       "#{cursor_x},#{cursor_y}").strip(), "31,1")
        # The prompt's own attributes: blink and red foreground, no background.
        styled = self.capture(escapes=True)[1]
        before = styled[:styled.index(PROMPT)]
        params = {p for group in SGR.findall(before) for p in group.split(";")}
        self.assertIn("5", params, repr(styled))
        self.assertIn("31", params, repr(styled))
        self.assertFalse(params & {str(n) for n in range(40, 48)}, repr(styled))

        self.tmux_cmd("send-keys", "-t", "smoke", "x")
        self.wait_until(lambda: os.path.exists(status_file)
                        and open(status_file).read().endswith("\n"), "apnd to end")
        with open(status_file) as f:
            self.assertEqual(f.read().strip(), "0")
        plain = self.capture()
        self.assertEqual([line.rstrip() for line in plain[:6]],
                         [""] + [u.rstrip() for u in USAGE] + [""])
        self.assertNotIn(PROMPT, "\n".join(plain))


if __name__ == "__main__":
    unittest.main()
