"""What the end-to-end scripts share: their arguments, skipping (failing in CI) when a tool is
missing, the list of failed checks, a tmux terminal to drive the program in, a scratch copy of
the sample node, the golden screens and the run of a script's cases. A script imports it from
its own directory."""

import difflib
import fcntl
import os
import re
import select
import signal
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

BINARY = sys.argv[1]
SOURCE = sys.argv[2]

failures = []


def skip_or_fail(reason):
    if os.environ.get("CI") == "true":
        print("FAIL: " + reason)
        sys.exit(1)
    print("SKIP: " + reason)
    sys.exit(0)


def require_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            skip_or_fail(tool + " is missing")


def check(ok, what, screen=None):
    """Records a failed check (with the screen, when given) and goes on; answers ok."""
    if not ok:
        failures.append(what)
        print("FAIL: " + what)
        if screen is not None:
            print(screen)
    return ok


def finish():
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("ok")


def run_cases(*cases):
    """Runs each case with one scratch directory, removed at the end, then finishes."""
    # The real path: the program may name its files by it.
    work = os.path.realpath(tempfile.mkdtemp())
    try:
        for case in cases:
            case(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


def copy_sample_node(work, name):
    node = os.path.join(work, name)
    shutil.copytree(os.path.join(SOURCE, "examples", "node"), node)
    return node


class Terminal:
    """A tmux server of its own (its socket in work) with one session, 80 columns wide unless
    told otherwise."""

    def __init__(self, work, name, key_pause=0.15):
        self.socket = os.path.join(work, "tmux-" + name)
        self.key_pause = key_pause

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True,
                              text=True, check=False)

    def start(self, command, rows=25, columns=80):
        r = self.tmux("new-session", "-d", "-s", "kelmo", "-x", str(columns), "-y", str(rows),
                      command)
        if r.returncode != 0:
            raise RuntimeError("tmux did not start: " + r.stderr)

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", "kelmo", "-x", str(columns), "-y", str(rows))

    def screen(self, joined=False):
        """The pane's text; joined: wrapped lines joined into one."""
        return self.tmux("capture-pane", "-p", *(["-J"] if joined else []), "-t", "kelmo").stdout

    def rows(self):
        return self.screen().split("\n")

    def value(self, name):
        """A tmux format variable of the pane, such as alternate_on."""
        return self.tmux("display", "-p", "-t", "kelmo", "#{%s}" % name).stdout.strip()

    def wait_for(self, text, gone=None):
        """Polls until the text shows (and `gone` no longer does); the screen, or None."""
        screen = ""
        for _ in range(300):
            screen = self.screen()
            if text in screen and (gone is None or gone not in screen):
                return screen
            time.sleep(0.1)
        check(False, "never showed: " + text, screen)
        return None

    def wait_until(self, test, what):
        """Polls until test(rows) holds; the rows, or None after a failed check."""
        rows = []
        for _ in range(300):
            rows = self.rows()
            if test(rows):
                return rows
            time.sleep(0.1)
        check(False, "never showed: " + what, "\n".join(rows))
        return None

    def tty(self):
        return self.value("pane_tty")

    def wait_for_value(self, name, want):
        """Polls until the format variable has the value; whether it did."""
        for _ in range(100):
            if self.value(name) == want:
                return True
            time.sleep(0.1)
        return False

    def keys(self, *keys):
        # One key at a time: an Esc followed at once by another key reads as Alt.
        for k in keys:
            self.tmux("send-keys", "-t", "kelmo", k)
            time.sleep(self.key_pause)

    def type(self, text):
        self.tmux("send-keys", "-t", "kelmo", "-l", text)
        time.sleep(0.2)

    def close(self):
        self.tmux("kill-server")


GOLDEN = os.path.join(SOURCE, "tests", "e2e", "golden")


def golden(name, screen):
    """Compares a screen with tests/e2e/golden/<name>, showing a diff when they differ; with
    KELMO_UPDATE_GOLDEN=1 it writes the screen there instead. Answers whether they matched."""
    path = os.path.join(GOLDEN, name)
    if os.environ.get("KELMO_UPDATE_GOLDEN") == "1":
        with open(path, "w", encoding="utf-8") as f:
            f.write(screen)
        print("updated " + path)
        return True
    try:
        with open(path, encoding="utf-8") as f:
            want = f.read()
    except OSError as e:
        return check(False, "no golden screen %s (%s); KELMO_UPDATE_GOLDEN=1 writes it"
                     % (name, e.strerror))
    if want == screen:
        return True
    return check(False, "the screen differs from golden/%s (KELMO_UPDATE_GOLDEN=1 takes the "
                 "new one):\n%s" % (name, text_diff(want, screen, "golden/" + name)))


def text_diff(want, got, name, got_name="the screen"):
    """A unified diff of two texts, want first."""
    return "\n".join(difflib.unified_diff(want.splitlines(), got.splitlines(), name, got_name,
                                          lineterm="", n=1))


def wait_for_file(path, text="", seconds=30):
    """Polls until the file exists and holds the text; its contents, or None."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            with open(path, errors="replace") as f:
                data = f.read()
            if text in data:
                return data
        except OSError:
            pass
        time.sleep(0.1)
    return None


def pyte_terminal(columns, rows):
    """A pyte screen and byte stream that also repeat the last character (REP, CSI n b) as
    xterm does; pyte itself knows no REP. Private-mode saving (CSI ? n s / r), which pyte
    misreads, is for the caller to strip."""
    import pyte

    class Screen(pyte.Screen):
        last = " "

        def draw(self, data):
            if data:
                self.last = data[-1]
            super().draw(data)

        def repeat_last(self, count=1, *args, **kwargs):
            self.draw(self.last * max(count or 1, 1))

    class Stream(pyte.ByteStream):
        csi = dict(pyte.ByteStream.csi, b="repeat_last")

    screen = Screen(columns, rows)
    return screen, Stream(screen)


class Pty:
    """The program on a pty of its own, 80 x 25, its output fed to a pyte screen (pyte is
    imported here so that the tmux scripts do not need it)."""

    def __init__(self, command, cwd, env):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=self.slave,
                                     stdout=self.slave, stderr=self.slave,
                                     start_new_session=True)
        self.screen, self.stream = pyte_terminal(80, 25)
        self.out = b""
        self.bells = []  # real time of each bell

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            r, _, _ = select.select([self.master], [], [], max(left, 0))
            if r:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                now = time.monotonic()
                self.out += data
                self.bells += [now] * data.count(b"\a")
                # pyte knows no saving and restoring of private modes (CSI ? n s / r).
                self.stream.feed(re.sub(rb"\x1b\[\?[0-9;]*[rs]", b"", data))
            if left <= 0 or (not r and self.proc.poll() is not None):
                return

    def wait_for(self, what, seconds=30):
        """Pumps output until what() holds; False on time-out or when the program ended."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if what():
                return True
            if self.proc.poll() is not None:
                self.pump(0.2)
                return what()
            self.pump(0.05)
        return what()

    def text(self):
        return "\n".join(self.screen.display)

    def send(self, data):
        os.write(self.master, data)

    def close(self):
        """Ends the program if it still runs, and closes both ends of the pty."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)
