#!/usr/bin/env bash
# The window game played end to end: the engine binary on the demo's packs
# in an X server of its own, driven by real X key and mouse events (menu,
# New, a Worker selected and sent, a shot, H, F3, the House selected, a
# palette row clicked, a stroke, Ctrl+Z, the House dragged by the move
# gizmo, Escape, Escape held down, the window made larger, Quit), with no
# script error on the way and no file of the course written.
# Each step waits for the log line that says the game took it, never for a
# fixed time; the shot must show the map's ground. Exit 77 (skipped) without
# xvfb-run or xdotool, unless REQUIRE_GL=1 asks for a failure.
# Usage: verdanoWindowGame_test.sh <verdano binary> <source root>
set -uo pipefail

verdano="$1"
root="$2"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  [ "${REQUIRE_GL:-}" != 1 ] || fail "$* (REQUIRE_GL=1)"
  echo "skipped: $*"
  exit 77
}

command -v xvfb-run >/dev/null || skip "no xvfb-run"
command -v xdotool >/dev/null || skip "no xdotool"
command -v python3 >/dev/null || skip "no python3"
[ -x "$verdano" ] || fail "no engine binary at $verdano"
[ -f "$root/demo/Packs/Boot/Base.qpk" ] && [ -f "$root/demo/Maps/Demo/height.grid" ] ||
  fail "the demo packs are not built (scripts/pack-demo.sh)"

# Once more inside an X server of our own, whose messages are kept: a run
# that loses its display shows what the server said.
# xvfb-run writes to that file up to its own end, so it is removed here.
if [ -z "${VERDANO_E2E_DISPLAY:-}" ]; then
  VERDANO_E2E_XVFB_LOG="$(mktemp)"
  export VERDANO_E2E_XVFB_LOG
  VERDANO_E2E_DISPLAY=1 xvfb-run -a -e "$VERDANO_E2E_XVFB_LOG" -s "-screen 0 1280x1024x24" bash "$0" "$@"
  rc=$?
  # KEEP_E2E keeps the server's messages beside the run's folder.
  if [ -n "${KEEP_E2E:-}" ]; then
    echo "X server messages: $VERDANO_E2E_XVFB_LOG"
  else
    rm -f "$VERDANO_E2E_XVFB_LOG"
  fi
  exit "$rc"
fi

tmp="$(mktemp -d)"
pid=""
tailpid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null
  [ -z "$tailpid" ] || kill "$tailpid" 2>/dev/null
  [ -n "${KEEP_E2E:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/run" "$tmp/data"
chmod 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" SDL_VIDEODRIVER=x11
# The X11 driver keeps buffers to the end: no leak of the engine's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset VERDANO_TEST

(cd "$root/demo" && exec "$verdano" --window) >"$tmp/engine.out" 2>&1 &
pid=$!

logs() { cat "$tmp"/data/Verdano/logs/*.log 2>/dev/null; }

# The engine's log is followed as it grows (tail -F on descriptor logfd):
# each wait reads the lines that came since the last one and wakes up on the
# line it waits for, with no polling. "$tmp/seen" keeps the lines read.
logfd=""
partial=""
: >"$tmp/seen"
follow_log() {
  [ -z "$logfd" ] || return 0
  local file
  file="$(ls "$tmp"/data/Verdano/logs/*.log 2>/dev/null | head -n 1)"
  [ -n "$file" ] || return 1
  exec {logfd}< <(exec tail -n +1 -F "$file" 2>/dev/null)
  tailpid=$!
}

# Waits until the log holds the text at least <count> times.
wait_for() {
  local text="$1" count="${2:-1}" limit="${3:-90}" chunk n
  local deadline=$((SECONDS + limit))
  n="$(grep -cF -- "$text" "$tmp/seen")"
  while [ "$n" -lt "$count" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no \"$text\" in the log within ${limit} s"
    chunk=""
    if follow_log && IFS= read -r -t 1 -u "$logfd" chunk; then
      chunk="$partial$chunk"
      partial=""
      printf '%s\n' "$chunk" >>"$tmp/seen"
      [[ "$chunk" != *"$text"* ]] || n=$((n + 1))
      continue
    fi
    # A read that timed out keeps what it had of the line for the next one;
    # an engine that ended has had a second to finish its log.
    partial+="$chunk"
    # The engine ends at once when its X server goes away, and says so
    # (Xlib's own "XIO: " line would come from an engine without its handler).
    if grep -qE "XIO: |lost the connection to the display" "$tmp/engine.out" 2>/dev/null; then
      grep -E -A1 "XIO: |lost the connection to the display" "$tmp/engine.out" >&2
      tail -n 20 "${VERDANO_E2E_XVFB_LOG:-/dev/null}" >&2
      fail "the engine lost its X server before \"$text\""
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      tail -n 30 "$tmp/engine.out" >&2
      fail "the engine ended before \"$text\""
    fi
    [ -n "$logfd" ] || sleep 0.1
  done
  echo "ok: $text"
}

step() {
  echo "-- $*"
}

wait_for "game window: menu: New, Load, Editor, Quit" 1 180
wid="$(xdotool search --onlyvisible --name Verdano | head -n 1)"
[ -n "$wid" ] || fail "no window named Verdano"
xdotool windowfocus --sync "$wid" || true
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove --window "$wid" $((WIDTH / 2)) $((HEIGHT / 2))

step "menu: Down, Up, Return"
xdotool key Down
wait_for "menu: highlight on Load"
xdotool key Up
wait_for "menu: highlight on New"
xdotool key Return
wait_for "game window: menu: New"
wait_for "and 3 Workers; WASD"
wait_for "Workers on screen at"

# The first Worker's spot: "Workers on screen at (x, y) ...". The game
# starts with the camera on its House and Workers: they stand in the middle
# half of the window, not at its edge.
read -r wx wy < <(logs | sed -n 's/^.*Workers on screen at (\([0-9-]*\), \([0-9-]*\)).*$/\1 \2/p' | tail -n 1)
[ -n "${wx:-}" ] || fail "the first Worker is off screen"
[ "$wx" -ge $((WIDTH / 4)) ] && [ "$wx" -le $((WIDTH * 3 / 4)) ] && [ "$wy" -ge $((HEIGHT / 4)) ] &&
  [ "$wy" -le $((HEIGHT * 3 / 4)) ] || fail "the first Worker stands at ($wx, $wy), away from the window's middle"
step "select the Worker at ($wx, $wy), send it"
xdotool mousemove --window "$wid" "$wx" "$wy" click 1
wait_for "1 Worker(s) selected"
xdotool mousemove --window "$wid" "$wx" $((wy + 60)) click 3
wait_for "1 Worker(s) sent"

# The ground is built over the first frames after the map changed: shots
# are taken until one shows it, each after the one before was written.
step "Print Screen until the ground shows"
seen=0
for n in 1 2 3 4 5 6 7 8; do
  xdotool key Print
  wait_for "WriteScreenshot(\"AppData/shots/w-print-$n.png\") = true"
  # The engine logs a shot once it is written whole under its name.
  wait_for "written AppData/shots/w-print-$n.png (" 1 30 >/dev/null
  shot="$(find "$tmp/data" -name "w-print-$n.png" | head -n 1)"
  [ -n "$shot" ] && [ -s "$shot" ] || fail "w-print-$n.png was not written"
  if python3 "$root/tests/Verdano/verdanoShowsGround.py" "$shot"; then
    seen=1
    break
  fi
  wait_for "a Worker stopped at" 1 60 >/dev/null
done
[ "$seen" = 1 ] || fail "no shot showed the map's ground"

step "H, F3, a stroke, Ctrl+Z, the move gizmo, Escape"
# The ground left of and below the start, clear of its House.
xdotool mousemove --window "$wid" $((WIDTH / 4)) $((HEIGHT * 3 / 4))
xdotool key h
wait_for "H: a House at"
# Its walls keep walkers off its site: the passability follows what the
# game puts down (asked through the console, ~).
read -r hx hy < <(logs | sed -n 's/^.*H: a House at (\([0-9-]*\), \([0-9-]*\)).*$/\1 \2/p' | tail -n 1)
xdotool key grave
wait_for "console: opened"
xdotool type --delay 10 "print('passable under the House:', terrain.IsPassable(point($hx, $hy)))"
xdotool key Return
wait_for "passable under the House:"
logs | grep -q "passable under the House:[[:space:]]false" || fail "walkers may cross the new House's site"
xdotool key grave
wait_for "console: closed"
xdotool key F3
wait_for "F3: the editor opens"
# The editor starts on the selection brush: a click on the House selects it,
# and the brush's calls back into the editor's interface find their hooks.
xdotool click 1
wait_for "editor: 1 object(s) selected"
# The palette's row 4 (rows 22 apart from y 40, 242 wide from x 8) picks its
# brush; the press does not reach the ground under the palette.
xdotool mousemove --window "$wid" 100 $((40 + 3 * 22 + 10)) click 1
wait_for "game window: brush 4"
xdotool mousemove --window "$wid" $((WIDTH / 2 - 60)) $((HEIGHT / 2 + 40)) mousedown 1
for dx in 0 20 40 60 80 100; do
  xdotool mousemove --window "$wid" $((WIDTH / 2 - 60 + dx)) $((HEIGHT / 2 + 40))
  sleep 0.05
done
xdotool mouseup 1
wait_for "(modified since the save)"
xdotool key ctrl+z
wait_for "Ctrl+Z: undo"
# The move gizmo (Shift+2) stands on the selected House, its x arrow along
# the ground to the left of it on this camera: a drag along the arrow moves
# the House. The gizmo reads the pointer as the window's own events leave it.
xdotool key shift+2
wait_for "game window: brush 12"
gx=$((WIDTH / 4))
gy=$((HEIGHT * 3 / 4))
# The gizmo finds its handle where the pointer is when the engine takes the
# press: the pointer stays there a moment.
xdotool mousemove --window "$wid" $((gx - 40)) "$gy" mousedown 1
sleep 1
for dx in 50 60 70 80 90 100 110 120; do
  xdotool mousemove --window "$wid" $((gx - dx)) "$gy"
  sleep 0.05
done
xdotool mouseup 1
# Where the House stands now, asked through the console (~).
xdotool key grave
wait_for "console: opened"
xdotool type --delay 10 'print("the House stands at " .. tostring(editor.GetSel()[1]:GetPos()))'
xdotool key Return
wait_for "the House stands at ("
xdotool key grave
wait_for "console: closed"
read -r mx my < <(logs | sed -n 's/^.*the House stands at (\([0-9-]*\), \([0-9-]*\)[,)].*$/\1 \2/p' | tail -n 1)
[ -n "${hx:-}" ] && [ -n "${mx:-}" ] || fail "no House position in the log"
[ "$mx $my" != "$hx $hy" ] || fail "the move gizmo's drag left the House at ($hx, $hy)"
xdotool key Escape
wait_for "Escape: back to the menu"

# The X server repeats a key held down: Escape acts once a press all the
# same (it used to flip between the menu and the game at every repeat).
step "Escape held down for a second and a half: back to the game, once"
xdotool keydown Escape
sleep 1.5
xdotool keyup Escape
wait_for "Escape: back to the game"
xdotool key Escape
wait_for "Escape: back to the menu" 2
# Counted in the whole log, past what the waits have read.
sleep 0.5
n_game="$(logs | grep -cF "Escape: back to the game")"
n_menu="$(logs | grep -cF "Escape: back to the menu")"
[ "$n_game" = 1 ] && [ "$n_menu" = 2 ] ||
  fail "Escape held and let go, then pressed: $n_game returns to the game and $n_menu to the menu (1 and 2 wanted)"

step "the window made 1200 x 900: the back buffer follows it"
xdotool windowsize "$wid" 1200 900
wait_for "the window is 1200 x 900: ChangeVideoMode(1200, 900)"
wait_for "ChangeVideoMode end."
wait_for "game window: the device was reset"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 1200 ] && [ "$HEIGHT" = 900 ] || fail "the window is $WIDTH x $HEIGHT after the change"

step "the window made 640 x 400: with no window manager here the game puts it back to its least size"
xdotool windowsize "$wid" 640 400
wait_for "the window is 1024 x 720: ChangeVideoMode(1024, 720)"
wait_for "game window: the device was reset" 2
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 720 ] || fail "the window is $WIDTH x $HEIGHT after the change"

step "Quit by a click on its row"
# The rows stand 240 wide in the middle, 56 apart, the first 110 above the middle.
xdotool mousemove --window "$wid" $((WIDTH / 2)) $((HEIGHT / 2 - 110 + 3 * 56 + 20)) click 1
wait_for "Quit: the program ends"
deadline=$((SECONDS + 60))
while kill -0 "$pid" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the engine did not end after Quit"
  sleep 0.05
done
wait "$pid"
status=$?
pid=""
[ "$status" = 0 ] || fail "the engine ended with status $status"
if logs | grep -F "[Console Error]" >&2; then
  fail "a script call failed on the way"
fi
# An engine function that refuses its arguments reports with the script's
# traceback ("pelgin/demo/x.lua(12): upvalue F") and the script goes on. (The
# start-up's diagnostics fail a function on purpose inside procall, at the
# top of its file: "diagnostics.lua(18):  <>".)
if logs | grep -E '^[^ ]+\.lua\([0-9]+\): (upvalue|local|global|field|method|function) ' >&2; then
  fail "an engine function reported a script error on the way"
fi
# The course's terrain scenario stays out of the player's game and data.
[ ! -e "$tmp/data/Verdano/pass.tga" ] || fail "the course's passability image was written into the player's data"
echo "the window game answered every step"
