# SPDX-License-Identifier: MIT
"""The command's own texts, as the end-to-end tests expect them."""

HEADING = "  ТЕКСТОВАЯ ГРАФИКА"
PROMPT = "ESC aborts or press a key..."
USAGE = [
    "наберите в командной строке: ",
    "apnd <пробел>",
    "<имя файла для считывания> <пробел>",
    "<имя файла для записи>",
]

# Standard output redirected: the heading, then the usage text with CR LF
# line ends, in code page 866, nothing after it.
REDIRECTED_OUTPUT = (HEADING + "".join("\r\n" + line for line in USAGE)).encode("cp866")
HEADING_CP866 = HEADING.encode("cp866")
