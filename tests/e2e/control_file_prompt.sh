#!/bin/bash
# On a terminal, a KELMO-ED.CTL with errors stops at the prompt: Esc ends the program with
# "Program terminated" and exit code 50; another key goes on to the banner and exit code 0.
set -u
binary=$1
. "$(dirname "$0")/e2e_support.sh"
require_tools tmux
dir=$(mktemp -d)
sockets=()
cleanup() {
  local s
  for s in "${sockets[@]}"; do tmux -S "$s" kill-server >/dev/null 2>&1; done
  rm -rf "$dir"
}
trap cleanup EXIT
printf 'SOUND maybe\r\n' >"$dir/KELMO-ED.CTL"
fail=0

# Polls the pane until the text shows (or gives up after about 30 seconds).
wait_for() {
  local text=$1 i
  for ((i = 0; i < 300; i++)); do
    if tmux -S "$socket" capture-pane -p -t ctl 2>/dev/null | grep -qF -- "$text"; then
      return 0
    fi
    sleep 0.1
  done
  echo "never showed: $text" >&2
  tmux -S "$socket" capture-pane -p -t ctl >&2
  return 1
}

run_case() {
  local key=$1 want_code=$2 want_text=$3
  # A server of its own per case: a killed server may still hold its socket for a moment.
  socket="$dir/tmux-${#sockets[@]}"
  sockets+=("$socket")
  # Tall enough for the usage text below the error lines.
  tmux -S "$socket" new-session -d -s ctl -x 80 -y 40 \
    "cd '$dir' && '$binary'; echo \"EXIT=\$?\"; sleep 60" || { fail=1; return; }
  wait_for "Press key to continue, ESCape to quit (or wait 6 seconds)..." || { fail=1; return; }
  tmux -S "$socket" send-keys -t ctl "$key"
  wait_for "EXIT=" || { fail=1; return; }
  local screen
  screen=$(tmux -S "$socket" capture-pane -p -t ctl)
  if ! grep -qF "EXIT=$want_code" <<<"$screen"; then
    echo "key $key: wanted exit code $want_code" >&2
    echo "$screen" >&2
    fail=1
  fi
  if ! grep -qF -- "$want_text" <<<"$screen"; then
    echo "key $key: wanted \"$want_text\" on the screen" >&2
    echo "$screen" >&2
    fail=1
  fi
  if ! grep -qF "Error in system environment. Incorrect number. Line 1" <<<"$screen" ||
    ! grep -qF "Please, check file: KELMO-ED.CTL" <<<"$screen"; then
    echo "key $key: the error and the file name are not on the screen" >&2
    echo "$screen" >&2
    fail=1
  fi
}

run_case Escape 50 "Program terminated"
run_case x 0 "Kelmo-ED  v.3.3  Kelmo areas manager/EDitor"
exit $fail
