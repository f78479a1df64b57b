#!/bin/bash
# The program on a real terminal (tmux): any width for batch commands, 80 columns for -E, the terminal put back when the
# program is killed while it waits for a key, repainting after a resize, and suspend and fg.
set -u
BIN="$1"
fail() { echo "FAIL: $*"; tmux -L "$SOCK" kill-server 2>/dev/null; exit 1; }
. "$(dirname "$0")/e2e_support.sh"
require_tools tmux
SOCK="kelmo-term-$$"
WORK=$(mktemp -d)
trap 'tmux -L "$SOCK" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
T() { tmux -L "$SOCK" "$@"; }

has_flag() {  # flag, stty file: the flag is set (not "-flag")
  grep -qE "(^| )$1( |\$)" "$2"
}

wait_for() {  # file, pattern
  for _ in $(seq 1 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# 1. Any width serves a batch command (here the usage text on 100 and 132 columns), and the
#    banner starts below a partial shell line; only the area manager needs 80 columns and says
#    which width it found.
for cols in 100 132; do
  T new-session -d -s "wide$cols" -x "$cols" -y 30 \
    "cd $WORK && printf PARTIAL; '$BIN'; echo \"rc=\$?\" > $WORK/wide$cols.rc; sleep 30"
  wait_for "$WORK/wide$cols.rc" rc= || fail "the program did not end on a $cols-column terminal"
  grep -qx "rc=0" "$WORK/wide$cols.rc" || fail "$cols columns: exit code $(cat "$WORK/wide$cols.rc")"
  T capture-pane -p -t "wide$cols" > "$WORK/wide$cols.txt"
  grep -qx "PARTIAL" "$WORK/wide$cols.txt" || fail "$cols columns: the partial line was overwritten"
  grep -q "^Kelmo-ED  v.3.3" "$WORK/wide$cols.txt" || fail "$cols columns: no banner"
  grep -q -- "--version" "$WORK/wide$cols.txt" || fail "$cols columns: no usage text"
done
mkdir "$WORK/node" && cp -r "$(dirname "$0")/../../examples/node/." "$WORK/node/"
T new-session -d -s narrow -x 60 -y 25 "cd $WORK/node && '$BIN' -E; echo \"rc=\$?\" > $WORK/narrow.rc; sleep 30"
wait_for "$WORK/narrow.rc" rc= || fail "-E did not end on a 60-column terminal"
grep -qx "rc=111" "$WORK/narrow.rc" || fail "-E on 60 columns: $(cat "$WORK/narrow.rc"), not 111"
T capture-pane -J -p -t narrow | grep -q "80 columns or more; this one has 60" ||
  fail "no message naming the width"

# 2. SIGTERM while waiting for a key, in line mode and in the full-screen interface.
for mode in 1 2; do
  s="wait$mode"
  T new-session -d -s "$s" -x 80 -y 25 \
    "cd $WORK && sh -c 'echo \$\$ > $WORK/$s.pid; KELMO_TEST_WAITKEY=$mode exec \"\$0\"' '$BIN'; echo \"rc=\$?\" > $WORK/$s.rc; stty -a > $WORK/$s.stty; sleep 30"
  wait_for "$WORK/$s.pid" . || fail "no pid"
  pid=$(cat "$WORK/$s.pid")
  # Wait until the program has the terminal in raw mode.
  for _ in $(seq 1 100); do
    T display -p -t "$s" '#{pane_tty}' > "$WORK/$s.tty"
    stty -a < "$(cat "$WORK/$s.tty")" 2>/dev/null | grep -q -- "-icanon" && break
    sleep 0.1
  done
  stty -a < "$(cat "$WORK/$s.tty")" | grep -q -- "-icanon" || fail "mode $mode: never raw"
  if [ "$mode" = 2 ]; then
    for _ in $(seq 1 50); do
      [ "$(T display -p -t "$s" '#{alternate_on}')" = 1 ] && break
      sleep 0.1
    done
    [ "$(T display -p -t "$s" '#{alternate_on}')" = 1 ] || fail "no alternate screen"
    T capture-pane -p -t "$s" | grep -q "Waiting for a key" || fail "full screen not painted"
    [ "$(T display -p -t "$s" '#{cursor_flag}')" = 0 ] || fail "cursor not hidden"
  fi
  kill -TERM "$pid"
  wait_for "$WORK/$s.stty" speed || fail "mode $mode: program did not end on SIGTERM"
  grep -qx "rc=143" "$WORK/$s.rc" || fail "mode $mode: $(cat "$WORK/$s.rc"), not killed by SIGTERM"
  has_flag icanon "$WORK/$s.stty" || fail "mode $mode: terminal left without icanon"
  has_flag echo "$WORK/$s.stty" || fail "mode $mode: terminal left without echo"
  has_flag isig "$WORK/$s.stty" || fail "mode $mode: terminal left without isig"
  [ "$(T display -p -t "$s" '#{cursor_flag}')" = 1 ] || fail "mode $mode: cursor left hidden"
  [ "$(T display -p -t "$s" '#{alternate_on}')" = 0 ] || fail "mode $mode: left on the alternate screen"
done

# 3. A key ends the wait normally; the terminal is cooked again.
T new-session -d -s key -x 80 -y 25 \
  "cd $WORK && KELMO_TEST_WAITKEY=2 '$BIN' > /dev/null; echo \"rc=\$?\" > $WORK/key.rc; stty -a > $WORK/key.stty; sleep 30"
for _ in $(seq 1 50); do
  [ "$(T display -p -t key '#{alternate_on}')" = 1 ] && break
  sleep 0.1
done
T send-keys -t key F1
wait_for "$WORK/key.stty" speed || fail "a key did not end the wait"
grep -qx "rc=0" "$WORK/key.rc" || fail "exit code $(cat "$WORK/key.rc") after a key"
has_flag icanon "$WORK/key.stty" || fail "terminal not cooked after a normal end"
# 4. A resize while the program waits in the full-screen interface repaints everything: the
# pane is wiped behind the program's back first, so only a repaint brings the text back.
T new-session -d -s resize -x 80 -y 25 \
  "cd $WORK && KELMO_TEST_WAITKEY=2 '$BIN'; echo \"rc=\$?\" > $WORK/resize.rc; sleep 30"
for _ in $(seq 1 50); do
  T capture-pane -p -t resize | grep -q "Waiting for a key" && break
  sleep 0.1
done
T capture-pane -p -t resize | grep -q "Waiting for a key" || fail "resize: full screen not painted"
printf '\033[2J' > "$(T display -p -t resize '#{pane_tty}')"
for _ in $(seq 1 50); do
  T capture-pane -p -t resize | grep -q "Waiting for a key" || break
  sleep 0.1
done
T capture-pane -p -t resize | grep -q "Waiting for a key" && fail "resize: the pane could not be wiped"
T resize-window -t resize -x 80 -y 30
for _ in $(seq 1 50); do
  T capture-pane -p -t resize | grep -q "Waiting for a key" && break
  sleep 0.1
done
T capture-pane -p -t resize | grep -q "Waiting for a key" || fail "resize: no repaint after SIGWINCH"
T send-keys -t resize Enter
wait_for "$WORK/resize.rc" rc= || fail "resize: a key did not end the wait"
grep -qx "rc=0" "$WORK/resize.rc" || fail "resize: exit code $(cat "$WORK/resize.rc")"

# 5. Ctrl-Z (a stop of the whole job, as the terminal's suspend key sends it: in raw mode the
# key itself arrives as a key) puts the terminal back; fg takes it again and repaints.
T new-session -d -s stop -x 80 -y 25 "bash --norc --noprofile -i"
T send-keys -t stop "cd $WORK && sh -c 'echo \$\$ > $WORK/stop.pid; KELMO_TEST_WAITKEY=2 \"\$0\"; echo rc=\$? > $WORK/stop.rc' '$BIN'" Enter
wait_for "$WORK/stop.pid" . || fail "stop: no pid"
for _ in $(seq 1 50); do
  T capture-pane -p -t stop | grep -q "Waiting for a key" && break
  sleep 0.1
done
[ "$(T display -p -t stop '#{alternate_on}')" = 1 ] || fail "stop: no alternate screen"
stop_tty=$(T display -p -t stop '#{pane_tty}')
stop_bin=$(ps -o pid= --ppid "$(cat "$WORK/stop.pid")" | tr -d ' ')
[ -n "$stop_bin" ] || fail "stop: the program is not running"
kill -TSTP -- "-$(cat "$WORK/stop.pid")"
for _ in $(seq 1 50); do
  ps -o stat= -p "$stop_bin" | grep -q T && [ "$(T display -p -t stop '#{alternate_on}')" = 0 ] &&
    break
  sleep 0.1
done
ps -o stat= -p "$stop_bin" | grep -q T || fail "stop: the program did not stop"
[ "$(T display -p -t stop '#{alternate_on}')" = 0 ] || fail "stop: left on the alternate screen"
[ "$(T display -p -t stop '#{cursor_flag}')" = 1 ] || fail "stop: cursor left hidden"
T send-keys -t stop "fg" Enter
for _ in $(seq 1 50); do
  [ "$(T display -p -t stop '#{alternate_on}')" = 1 ] &&
    T capture-pane -p -t stop | grep -q "Waiting for a key" && break
  sleep 0.1
done
[ "$(T display -p -t stop '#{alternate_on}')" = 1 ] || fail "stop: fg did not take the screen back"
T capture-pane -p -t stop | grep -q "Waiting for a key" || fail "stop: no repaint after fg"
stty -a < "$stop_tty" | grep -q -- "-isig" || fail "stop: raw input not taken back after fg"
T send-keys -t stop F1
wait_for "$WORK/stop.rc" rc= || fail "stop: a key did not end the wait after fg"
grep -qx "rc=0" "$WORK/stop.rc" || fail "stop: exit code $(cat "$WORK/stop.rc") after fg"
echo "PASS"
