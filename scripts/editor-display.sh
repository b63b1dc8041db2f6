# shellcheck shell=bash
# Sourced by the editors' screenshot scripts: a virtual X display of its
# own, a D-Bus session bus, a throw-away home, and ways to wait for a window
# and take its picture. Every process started here is ended, by its id, when
# the calling script exits. Needs $work (a temporary folder of the caller's).
#
# Waiting polls for what is awaited (a window, a file, a picture that no
# longer changes), a bounded number of times: desktop programs start in
# their own time.

display_pids=()
: "${work:?editor-display.sh needs \$work}"

stop_display() {
  local pid
  for pid in "${display_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${display_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  display_pids=()
}

# start_display WIDTHxHEIGHT: Xvfb on the first free display, told to us
# when it is ready to take clients (-displayfd), and a session bus.
start_display() {
  local size="$1"
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -nolisten unix \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
  display_pids+=("$!")
  poll 100 test -s "$work/display" || {
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  }
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
  # Abstract sockets only (-nolisten unix): nothing left in /tmp/.X11-unix.
  dbus-daemon --session --fork --nopidfile --print-address=4 --print-pid=5 \
    4>"$work/dbus-address" 5>"$work/dbus-pid" >/dev/null
  display_pids+=("$(cat "$work/dbus-pid")")
  DBUS_SESSION_BUS_ADDRESS="$(cat "$work/dbus-address")"
  export DBUS_SESSION_BUS_ADDRESS
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_DATA_HOME="$HOME/.local/share"
  # Kdenlive keeps a lock file in the temporary folder while it starts; one
  # left by a program ended early would make the next start ask questions.
  export TMPDIR="$work/tmp"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# poll TRIES COMMAND...: runs the command every half second until it
# succeeds, at most TRIES times.
poll() {
  local tries="$1"
  shift
  local i
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.5
  done
  return 1
}

# window_id NAME_PATTERN: the first visible window whose title matches.
window_id() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 | grep .
}

# wait_window NAME_PATTERN: waits up to two minutes and prints its id.
wait_window() {
  poll 240 window_id "$1" || {
    echo "no window named like '$1' appeared; the windows:" >&2
    local id
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      echo "  $id $(xdotool getwindowname "$id")" >&2
    done
    grab "$work/no-window.png" || true
    return 1
  }
  window_id "$1"
}

# grab FILE [WINDOW]: a PNG of the window (or the whole screen), as it is
# on the screen, without the pointer.
grab() {
  local file="$1" window="${2:-}"
  local geometry=() x=0 y=0 size
  size="$(xdpyinfo 2>/dev/null | sed -n 's/^ *dimensions: *\([0-9]*x[0-9]*\) .*/\1/p')"
  if [ -n "$window" ]; then
    mapfile -t geometry < <(xwininfo -id "$window" |
      sed -n 's/^ *Absolute upper-left X: *//p; s/^ *Absolute upper-left Y: *//p; s/^ *Width: *//p; s/^ *Height: *//p')
    x="${geometry[0]}"
    y="${geometry[1]}"
    size="${geometry[2]}x${geometry[3]}"
  fi
  ffmpeg -v error -f x11grab -draw_mouse 0 -video_size "$size" \
    -i "$DISPLAY+$x,$y" -frames:v 1 -update 1 -y "$file"
}

# wait_still FILE [WINDOW]: grabs until two pictures in a row are the same
# (the program has drawn what it will), at most a minute; leaves the last
# in FILE.
wait_still() {
  local file="$1" window="${2:-}"
  local last="" now i
  for ((i = 0; i < 120; i++)); do
    grab "$file" "$window"
    now="$(md5sum <"$file")"
    if [ "$now" = "$last" ]; then
      return 0
    fi
    last="$now"
    sleep 0.5
  done
  echo "the screen kept changing; took the last picture" >&2
}
