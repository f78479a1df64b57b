#!/usr/bin/python3
"""Member names that hold terminal controls (an OSC title, a cursor-position query, 8-bit CSI)
picked in the archive viewer of the real program on a pty, for ZIP, LZH, RAR and ARJ: every
byte the program writes to the terminal is checked, and no control sequence of a name may be
among them. ZIP, LZH and RAR are unpacked in-process and the member reaches the viewer whole;
the ARJ is never handed to arj. Afterwards a cursor-position report typed at the area list is
no key (it would be F3 and open the browser)."""

import os
import re
import struct
import time
import zipfile
import zlib


from e2e_support import BINARY, Pty, check, copy_sample_node, run_cases

NAME = "a\x1b]0;pwned\x07\x1b[6n\x9b2J\x9d0;x\x07.txt"
DATA = b"hostile name, harmless data\n"
STAMP = (41 << 25) | (7 << 21) | (5 << 16) | (9 << 11) | (3 << 5) | 4


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def zip_archive(path, name):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo(name, (2021, 7, 5, 9, 3, 8)), DATA)


def lzh_archive(path, name):
    raw = name.encode("latin-1")
    h = bytearray(22)
    h[2:7] = b"-lh0-"
    h[7:11] = le32(len(DATA))
    h[11:15] = le32(len(DATA))
    h[15:19] = le32(STAMP)
    h[19] = 0x20
    h[21] = len(raw)
    h += raw
    crc = 0
    for b in DATA:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    h += le16(crc)
    h[0] = len(h) - 2
    h[1] = sum(h[2:]) & 0xFF
    with open(path, "wb") as f:
        f.write(bytes(h) + DATA + b"\0")


def rar_block(block):
    return le16(zlib.crc32(block[2:])) + block[2:]


def rar_archive(path, name):
    raw = name.encode("latin-1")
    main = le16(0) + b"\x73" + le16(0) + le16(13) + bytes(6)
    head = (le16(0) + b"\x74" + le16(0x8000) + le16(32 + len(raw)) + le32(len(DATA)) +
            le32(len(DATA)) + b"\x02" + le32(zlib.crc32(DATA)) + le32(STAMP) + b"\x14\x30" +
            le16(len(raw)) + le32(0x20) + raw)
    end = le16(0) + b"\x7b" + le16(0x4000) + le16(7)
    with open(path, "wb") as f:
        f.write(b"Rar!\x1a\x07\x00" + rar_block(main) + rar_block(head) + DATA + rar_block(end))


def arj_header(kind, name, data):
    basic = bytearray(30)
    basic[0], basic[1], basic[2], basic[6] = 30, 11, 1, kind
    basic[8:12] = le32(STAMP)
    basic[12:16] = le32(len(data))
    basic[16:20] = le32(len(data))
    basic[20:24] = le32(zlib.crc32(data))
    basic[26:28] = le16(0x20)
    basic += name.encode("latin-1") + b"\0\0"
    return b"\x60\xea" + le16(len(basic)) + bytes(basic) + le32(zlib.crc32(bytes(basic))) + \
        le16(0) + data


def arj_archive(path, name):
    with open(path, "wb") as f:
        f.write(arj_header(2, "TEST.ARJ", b"") + arj_header(0, name, DATA) +
                arj_header(0, "ok.txt", b"ok") + b"\x60\xea\0\0")


class HostilePty(Pty):
    def wait_for(self, text, seconds=20):
        return super().wait_for(lambda: text in self.text(), seconds)

    def send(self, data):
        super().send(data)
        time.sleep(0.15)


def hostile_bytes(out):
    """What of the name's controls reached the terminal: OSC, the cursor query, C1 controls
    (as UTF-8 or as lone bytes)."""
    found = [seq for seq in (b"\x1b]", b"\x1b[6n", b"pwned\x07") if seq in out]
    text = out.decode("utf-8", errors="surrogateescape")
    found += sorted({hex(ord(c)) for c in text if 0x80 <= ord(c) <= 0x9F or
                     0xDC80 <= ord(c) <= 0xDCFF})
    return found


def run_pty_case(work):
    node = copy_sample_node(work, "node")
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    log = os.path.join(work, "viewed.log")
    viewer = os.path.join(work, "viewer.sh")
    with open(viewer, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\ncat \"$1\" >> '%s'\n" % (log, log))
    os.chmod(viewer, 0o755)
    with open(os.path.join(node, "KELMO-ED.CTL"), "w") as f:
        f.write('VIEWER "%s"\r\nTEMPDRIVE "%s"\r\nSOUND NO\r\n' % (viewer, tmp))
    texts = os.path.join(node, "files", "texts")
    zip_archive(os.path.join(texts, "q.zip"), NAME.replace("\x9b", "\u009b").replace("\x9d", "\u009d"))
    lzh_archive(os.path.join(texts, "w.lzh"), NAME)
    rar_archive(os.path.join(texts, "x.rar"), NAME)
    arj_archive(os.path.join(texts, "y.arj"), NAME)
    order = [line.split(None, 1)[1].strip() for line in
             open(os.path.join(node, "Kelmo.Tbl"), "rb").read().decode("cp866").splitlines()
             if line.strip().startswith("Area ")]

    env = dict(os.environ, TERM="xterm")
    t = HostilePty([os.path.abspath(BINARY), "-E"], node, env)
    try:
        if not check(t.wait_for("Fileecho areas list"), "the area list never showed", t.text()):
            return
        t.send(b"\x1b[B" * order.index("TEXTS") + b"\r")
        if not check(t.wait_for("F3 view DIR"), "no property editor", t.text()):
            return
        t.send(b"\x1bOR")  # F3: the area's directory
        if not check(t.wait_for("q       .zip"), "no directory browser", t.text()):
            return
        for letter, ext in (("q", "zip"), ("w", "lzh"), ("x", "rar")):
            start = len(t.out)
            t.send(letter.encode() + b"\r")
            if not check(t.wait_for(":\\*.*"), "the %s archive did not open" % ext, t.text()):
                return
            t.send(b"\x1b[F\r")  # End, Enter: the member
            t.wait_for("xxxx-never", 1.5)
            check(hostile_bytes(t.out[start:]) == [],
                  "%s: the name's controls reached the terminal: %r"
                  % (ext, hostile_bytes(t.out[start:])))
            viewed = open(log, "rb").read() if os.path.exists(log) else b""
            check(viewed.endswith(DATA), "%s: the member did not reach the viewer" % ext)
            os.remove(log) if os.path.exists(log) else None
            # Viewed, the archive is open again where the member was: leave it for the browser.
            check(t.wait_for(":\\*.*"), "%s: not back in the archive" % ext, t.text())
            t.send(b"\x1b")
            check(t.wait_for("texts/*.*"), "%s: not back in the browser" % ext, t.text())
        start = len(t.out)
        t.send(b"y\r")
        check(t.wait_for(":\\*.*"), "the ARJ archive did not open", t.text())
        t.send(b"\x1b[H\x1b[B\r")  # the first file: the hostile one
        check(t.wait_for("Unsafe archive, not extracted"), "the ARJ was not refused", t.text())
        t.send(b"\r")
        t.wait_for("xxxx-never", 1.0)
        check(hostile_bytes(t.out[start:]) == [], "arj: the name's controls reached the terminal")
        check(not os.path.exists(log), "arj: something was viewed")
        # Back to the form, then the list: a cursor-position report is no F3 there.
        t.send(b"\x1b")
        check(t.wait_for("F3 view DIR"), "not back at the form", t.text())
        t.send(b"\x1b")
        if not check(t.wait_for("Fileecho areas list"), "not back at the list", t.text()):
            return
        t.wait_for("xxxx-never", 0.5)
        before = t.text()
        t.send(b"\x1b[24;1R")
        t.wait_for("xxxx-never", 1.0)
        check(t.text() == before, "a cursor-position report was taken for a key", t.text())
        t.send(b"\x1bOR")  # the same F3 a key sends does open the browser
        check(t.wait_for("/*.*"), "F3 did nothing", t.text())
    finally:
        t.proc.kill()
        t.proc.wait(10)
        os.close(t.master)
        os.close(t.slave)


run_cases(run_pty_case)
