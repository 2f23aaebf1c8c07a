# SPDX-License-Identifier: MIT
"""A tiny append under a tight address-space limit (`ulimit -v 6000`, in
KiB): the copy's buffers are in proportion to the 13-byte source, so the
run appends and ends with status 0, where buffers of a whole block (a few
MiB) made it fail with "error file" and status 1.

A build that cannot run at all under the limit (the sanitizers reserve
terabytes of shadow address space, an emulator needs room of its own) is
found by its usage text, which needs no copy, and the test is skipped there.

Without a terminal: bash is started by subprocess with standard input
/dev/null, so the prompt goes on at once. Signal dispositions play no part;
SIGPIPE and SIGXFSZ are back at their defaults in the child, as subprocess
leaves them."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402

APND = ptyterm.program("apnd")
LIMIT_KIB = 6000
TIMEOUT = 60


def limited(*argv):
    """Runs the command under the limit; its exit status."""
    script = 'ulimit -v %d; exec "$@"' % LIMIT_KIB
    return subprocess.run(["bash", "-c", script, "bash", *argv], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=TIMEOUT).returncode


class SmallSourceMemory(unittest.TestCase):
    def test_tiny_append_under_an_address_space_limit(self):
        if limited(APND) != 0:
            self.skipTest("this build cannot start under ulimit -v %d" % LIMIT_KIB)
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            dst = os.path.join(tmp, "dst")
            with open(src, "wb") as f:
                f.write(b"tiny\ntext\r\n\x1a")  # 13 bytes
            with open(dst, "wb") as f:
                f.write(b"old\r\n")
            self.assertEqual(limited(APND, src, dst), 0)
            with open(dst, "rb") as f:
                self.assertEqual(f.read(), b"old\r\ntiny\r\ntext\r\n")


if __name__ == "__main__":
    unittest.main()
