# SPDX-License-Identifier: MIT
"""The number text and grad against a model of their steps in exact rational
arithmetic: every intermediate that the routines keep in 80-bit extended
precision is rounded here to a 64-bit significand, and every value stored in
a double to 53 bits, both to nearest with ties to even. The values are drawn
from a fixed seed: random bit patterns, every power of two from the smallest
subnormal to the largest, whole numbers, decimal halves in the seventh
digit, and angles next to the rounding points of seconds and degrees."""

import math
import os
import random
import struct
import subprocess
import unittest
from fractions import Fraction

DRIVER = os.path.join(os.environ["APND_DRIVERS"], "numbers")
TIMEOUT = 120


def rounded(x, bits):
    """x rounded to `bits` significant bits, to nearest, ties to even (no
    exponent limits: none of the values here goes beyond them)."""
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    scale = Fraction(2) ** (bits - 1 - e)
    n = a * scale
    whole = math.floor(n)
    rest = n - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return sign * Fraction(whole) / scale


def ext(x):
    return rounded(x, 64)


def dbl(x):
    return rounded(x, 53)


def binary_exponent(v):
    q = v.numerator.bit_length() - v.denominator.bit_length()
    return q - 1 if Fraction(2) ** q > v else q


def power_of_ten(n):
    p, t = Fraction(1), Fraction(10)
    while n > 0:
        if n % 2 == 0:
            t, n = ext(t * t), n // 2
        else:
            p, n = ext(p * t), n - 1
    return p


def number_text(value):
    value = Fraction(value)
    if value == 0:
        return "0"
    sign = "-" if value < 0 else ""
    v = abs(value)
    q = binary_exponent(v)
    k = int(q * 2466 / 8192) if q >= 0 else -((-q * 2466) // 8192)
    s = v
    if k > 0:
        s = ext(v / power_of_ten(k))
    elif k < 0:
        s = ext(v * power_of_ten(-k))
    if s < 1:
        s, k = ext(s * 10), k - 1
    positional = -4 <= k <= 6
    r = k + 6 if positional else 6
    s = ext(s + Fraction(float("5e-%d" % (r + 1))))
    if s >= 10:
        s, k = ext(s / 10), k + 1
    digits = []

    def draw():
        nonlocal s
        d = math.floor(s)
        s = ext((s - d) * 10)
        return str(d)

    def trimmed(text):
        text = text.rstrip("0")
        return text[:-1] if text.endswith(".") else text

    if positional:
        whole = "".join(draw() for _ in range(k + 1)) if k >= 0 else "0"
        zeros = -k - 1 if k < 0 else 0
        places = "".join("0" if n < zeros else draw() for n in range(6))
        return sign + trimmed(whole + "." + places)
    first = draw()
    places = "".join(draw() for _ in range(6))
    exponent = "%02d" % abs(k)
    return sign + trimmed(first + "." + places) + "e" + ("-" if k < 0 else "+") + exponent


DEGREES_PER_RADIAN = Fraction(57.295779515)


def floor_of(x):
    return Fraction(math.floor(dbl(x)))


def grad(z, mark):
    z = Fraction(z)
    x = dbl(ext(abs(z) * DEGREES_PER_RADIAN))
    i = -1 if z < 0 else 1
    if mark == "g":
        return number_text(i * floor_of(ext(x + Fraction(1, 2))))
    if mark == "c":
        return number_text(i * floor_of(ext(ext(ext(x * 60) * 60) + Fraction(1, 2))))
    m = floor_of(ext(x / 360))
    yg = dbl(ext(x - m * 360))
    m = i * m
    mg = floor_of(yg)
    ym = dbl(ext((yg - mg) * 60))
    mm = floor_of(ym)
    mc = floor_of(ext(ext((ym - mm) * 60) + Fraction(1, 2)))
    text = number_text(m) + "_" if m != 0 else " "
    if i == -1:
        text += "-"
    return text + "%s.%s.%s." % (number_text(mg), number_text(mm), number_text(mc))


def values(rng):
    for _ in range(1500):
        v = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if math.isfinite(v):
            yield v
    for q in range(-1074, 1024):
        yield 2.0 ** q
    for _ in range(1000):
        yield rng.choice([-1, 1]) * rng.random() * 10.0 ** rng.randint(-30, 30)
    for _ in range(1000):
        yield float(rng.randint(-10 ** 12, 10 ** 12))
    for _ in range(1000):
        digits = rng.randint(1, 9)
        yield float("%d5e%d" % (rng.randint(1, 10 ** digits), rng.randint(-14, 12)))


def angles(rng):
    for _ in range(800):
        yield rng.choice("3gc"), rng.choice([-1, 1]) * 10.0 ** rng.uniform(-8, 19)
    for _ in range(800):
        seconds = rng.randint(0, 10 ** 9) + 0.5
        yield rng.choice("3c"), rng.choice([-1, 1]) * seconds / 3600 / 57.295779515
        degrees = rng.randint(0, 10 ** 6) + 0.5
        yield "g", rng.choice([-1, 1]) * degrees / 57.295779515


def ask(requests):
    lines = "".join("%s %s\n" % (kind, value.hex()) for kind, value in requests)
    result = subprocess.run([DRIVER], input=lines.encode(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=TIMEOUT)
    if result.returncode != 0:
        raise AssertionError("driver ended with %d: %r" % (result.returncode, result.stderr))
    # The standard output is in text mode: each line ends in CR LF.
    answers = result.stdout.decode("ascii").split("\r\n")
    if answers[-1] != "" or len(answers) != len(requests) + 1:
        raise AssertionError("%d answers to %d requests" % (len(answers) - 1, len(requests)))
    return answers[:-1]


class AgainstExactModel(unittest.TestCase):
    def check(self, requests, model):
        mismatches = []
        for (kind, value), answer in zip(requests, ask(requests)):
            expected = model(kind, value)
            if answer != expected:
                mismatches.append("%s %s (%r): %r, model %r"
                                  % (kind, value.hex(), value, answer, expected))
        self.assertEqual(mismatches[:10], [], "%d of %d differ" % (len(mismatches), len(requests)))

    def test_number_text(self):
        requests = [("n", v) for v in values(random.Random(20261222))]
        self.check(requests, lambda kind, value: number_text(value))

    def test_grad(self):
        requests = list(angles(random.Random(57295779515)))
        self.check(requests, lambda kind, value: grad(value, kind))


if __name__ == "__main__":
    unittest.main()
