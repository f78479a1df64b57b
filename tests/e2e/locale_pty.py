#!/usr/bin/python3
"""The area list and the browser on a real pty under KOI8-R, CP1251 and C locales (the locales
generated into a private directory with localedef): the program's bytes, decoded with the
locale's own codec, show the Cyrillic comment as letters and the frames in the set's own
characters or as +-|; under C every byte is ASCII. A KOI8-R file name shows as letters."""

import codecs
import os
import shutil
import subprocess
import tempfile

from e2e_support import BINARY, Pty, check, copy_sample_node, require_tools, run_cases, skip_or_fail

require_tools("localedef")
try:
    import pyte
except ImportError:
    skip_or_fail("python3-pyte is missing")

COMMENT = "Еженедельный нодлист"
FILE = "Привет.txt"


class DecodingStream:
    """Feeds pyte the terminal's bytes read in the locale's set."""

    def __init__(self, screen, codec):
        class Stream(pyte.Stream):
            csi = dict(pyte.Stream.csi, b="repeat_last")
        self.stream = Stream(screen)
        self.decoder = codecs.getincrementaldecoder(codec)(errors="replace")

    def feed(self, data):
        self.stream.feed(self.decoder.decode(data))


def make_locale(directory, name, source, charmap):
    path = os.path.join(directory, name)
    r = subprocess.run(["localedef", "-i", source, "-f", charmap, path],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if not os.path.isdir(path):
        skip_or_fail("localedef could not make %s: %s" % (name, r.stdout.decode(errors="replace")))


def node_with_cyrillic(work, name, file_codec):
    node = copy_sample_node(work, name)
    tbl = os.path.join(node, "Kelmo.Tbl")
    data = open(tbl, "rb").read()
    data = data.replace(b"Weekly FidoNet nodelist", COMMENT.encode("cp866"), 1)
    open(tbl, "wb").write(data)
    if file_codec:
        with open(os.path.join(os.fsencode(node), b"files", b"nodelist", FILE.encode(file_codec)), "wb") as f:
            f.write(b"hello\n")
    return node, data


def run_locale(work, locales, lang, codec, frame, shown_comment, file_codec=None):
    node, table = node_with_cyrillic(work, "node-" + codec, file_codec)
    env = dict(os.environ, TERM="xterm", LOCPATH=locales, LC_ALL=lang, LANG=lang)
    t = Pty([BINARY, "-E"], node, env)
    t.stream = DecodingStream(t.screen, codec)
    try:
        screen_ok = t.wait_for(lambda: shown_comment in t.text())
        check(screen_ok, "%s: the comment is not shown as %r" % (lang, shown_comment), t.text())
        check(frame in t.text(), "%s: no frame %r" % (lang, frame), t.text())
        check("\ufffd" not in t.text(), "%s: bytes the set does not define" % lang, t.text())
        if codec == "ascii":
            check(all(b < 0x80 for b in t.out), "C: bytes beyond ASCII were written")
        if file_codec:
            t.send(b"\r")  # the first area's properties
            check(t.wait_for(lambda: "F3 view DIR" in t.text()), "%s: no editor" % lang, t.text())
            t.send(b"\x1bOR")  # F3: the area's directory
            shown = t.wait_for(lambda: FILE.lower().replace(".txt", "  .txt") in t.text())
            check(shown, "%s: the file name is not shown in letters" % lang, t.text())
            t.send(b"\x1b")
            check(t.wait_for(lambda: "F3 view DIR" in t.text()), "%s: not back" % lang, t.text())
            t.send(b"\x1b")
            t.wait_for(lambda: "Fileecho areas list" in t.text())
        t.send(b"\x1b")  # leave the list; nothing changed
        t.wait_for(lambda: t.proc.poll() is not None, 10)
        check(t.proc.poll() == 0, "%s: the program did not end cleanly" % lang, t.text())
        check(open(os.path.join(node, "Kelmo.Tbl"), "rb").read() == table,
              "%s: the table changed" % lang)
    finally:
        if t.proc.poll() is None:
            t.proc.kill()
        t.proc.wait(10)
        os.close(t.master)
        os.close(t.slave)


def run_all(work):
    locales = os.path.join(work, "locales")
    os.makedirs(locales)
    make_locale(locales, "ru_RU.KOI8-R", "ru_RU", "KOI8-R")
    make_locale(locales, "ru_RU.CP1251", "ru_RU", "CP1251")
    run_locale(work, locales, "ru_RU.KOI8-R", "koi8_r", "│", COMMENT, file_codec="koi8_r")
    run_locale(work, locales, "ru_RU.CP1251", "cp1251", "|", COMMENT)
    run_locale(work, locales, "C", "ascii", "|", "Ezenedel'nyj nodlist")


if __name__ == "__main__":
    run_cases(run_all)
