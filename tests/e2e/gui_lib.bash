# Drives Windows GUI programs for the end-to-end suites: a private virtual screen (Xvfb), a
# private Wine prefix, a program started in the background, windows found by title, keys and
# clicks sent to them, PNG screenshots and the program's exit code. Source after lib.bash.
# Everything started here is ended when the suite exits.

gui_shots=${KUB_SCREENSHOTS:-$build/screenshots}
gui_pid=
gui_window=
gui_status=
gui_xvfb_pid=
gui_shot_name=   # names the screenshot of an error box met while waiting for the end
gui_unexpected=  # title of an error box met instead of the window waited for

# Tells whether the display stack is there; prints what is missing.
gui_available() {
  local tool missing=()
  for tool in Xvfb xdotool import xwininfo; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || command -v wine >/dev/null ||
    missing+=(wine)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "${missing[*]}"
    return 1
  fi
}

# Starts Xvfb on the first free display from :50 up and selects the Wine prefix
# build/wineprefix-NAME. Sets DISPLAY and WINEPREFIX.
gui_start() {
  local prefix_name=${1:-gui}
  local number=50
  while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
    number=$((number + 1))
  done
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  gui_xvfb_pid=$!
  export DISPLAY=":$number"
  local tries=0
  until xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$gui_xvfb_pid" 2>/dev/null; then
      echo "gui: Xvfb did not start on $DISPLAY" >&2
      return 1
    fi
    sleep 0.1
  done
  # A prefix for the GUI runs alone, laid out once by scripts/wine-run (which keeps it ready);
  # what a run leaves in its registry is removed first, so runs do not see each other's.
  export WINEPREFIX="$build/wineprefix-$prefix_name"
  "$root/scripts/wine-run" reg delete 'HKCU\Software\Zorvex SFX' /f >/dev/null 2>&1 || true
  # No window manager runs here: Wine then draws the frames and titles itself.
  "$root/scripts/wine-run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    >/dev/null 2>&1 || true
  # KUB_KEEP_WORK=1 keeps the scratch folder for a look after a failure.
  trap 'gui_stop; [ -n "${KUB_KEEP_WORK:-}" ] || { chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"; }' EXIT
  mkdir -p "$gui_shots"
}

# Ends what gui_start and gui_launch started: the program, this prefix's Wine server, Xvfb.
gui_stop() {
  if [ -n "$gui_pid" ] && kill -0 "$gui_pid" 2>/dev/null; then kill "$gui_pid" 2>/dev/null; fi
  [ -n "${WINEPREFIX:-}" ] && gui_kill_all
  if [ -n "$gui_xvfb_pid" ]; then
    kill "$gui_xvfb_pid" 2>/dev/null
    wait "$gui_xvfb_pid" 2>/dev/null
    gui_xvfb_pid=
  fi
}

# Ends every Windows process of this prefix (what a failed case left behind).
gui_kill_all() {
  local server=/usr/lib/wine/wineserver
  [ -x "$server" ] || server=$(command -v wineserver || echo true)
  "$server" -k >/dev/null 2>&1 || true
  "$server" -w >/dev/null 2>&1 || true
}

# Starts a Windows program under Wine in the background, in the current folder.
gui_launch() {
  gui_status=
  gui_window=
  "$root/scripts/wine-run" "$@" >>"$work/wine.log" 2>&1 &
  gui_pid=$!
}

# Waits for a visible window whose title matches the pattern (a regular expression, whole
# title); sets gui_window. Fails after about limit seconds (default 20) or when the program
# has ended.
gui_wait_window() {
  local pattern=$1 limit=${2:-20} tries=0 id
  gui_window=
  gui_unexpected=
  while :; do
    id=$(xdotool search --onlyvisible --name "^($pattern)\$" 2>/dev/null | head -1)
    if [ -z "$id" ] && [[ ! "Error" =~ ^($pattern)$ ]] &&
       xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1; then
      gui_window=$(xdotool search --onlyvisible --name '^Error$' | head -1)
      gui_unexpected=Error
      sleep 0.5  # painted before it is looked at
      return 1
    fi
    if [ -n "$id" ]; then
      gui_window=$id
      # Let the dialog finish painting before it is looked at or typed into.
      sleep 0.5
      return 0
    fi
    tries=$((tries + 1))
    if [ $tries -gt $((limit * 5)) ] || { [ -n "$gui_pid" ] && ! kill -0 "$gui_pid" 2>/dev/null; }; then
      return 1
    fi
    sleep 0.2
  done
}

# The titles of all visible windows, for failure messages.
gui_titles() {
  local id
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    printf '"%s" ' "$(xdotool getwindowname "$id" 2>/dev/null)"
  done
}

# Sends keys (xdotool names: Return, Tab, space, alt+y, ...) to the window found last.
gui_key() {
  xdotool windowfocus --sync "$gui_window" 2>/dev/null || true
  xdotool key --clearmodifiers --delay 60 "$@"
  sleep 0.3
}

# Types text into the focused control of the window found last.
gui_type() {
  xdotool windowfocus --sync "$gui_window" 2>/dev/null || true
  xdotool type --clearmodifiers --delay 30 -- "$1"
  sleep 0.2
}

# Clicks at x y, relative to the window found last.
gui_click() {
  xdotool mousemove --window "$gui_window" "$1" "$2" click 1
  sleep 0.3
}

# Saves the screen (the window found last, when there is one) as build/screenshots/NAME.png.
# (import waits for a click when its window has gone, hence the check and the time limit.)
# The window is cut from the whole screen with a margin, so that its frame and title show.
gui_shot() {
  local name=$1 X Y WIDTH HEIGHT SCREEN
  if [ -n "$gui_window" ] && xwininfo -id "$gui_window" >/dev/null 2>&1 &&
     eval "$(xdotool getwindowgeometry --shell "$gui_window" 2>/dev/null)" && [ -n "${X:-}" ]; then
    local left=$((X > 12 ? X - 12 : 0)) top=$((Y > 40 ? Y - 40 : 0))
    if timeout 15 import -window root -crop "$((WIDTH + 24))x$((HEIGHT + 52))+$left+$top" \
         +repage "$gui_shots/$name.png" 2>/dev/null; then
      return 0
    fi
  fi
  timeout 15 import -window root "$gui_shots/$name.png" 2>/dev/null || true
}

# Waits for the program to end (about limit seconds, default 30); gui_status gets its exit
# code, or "running" when it did not end, or "error box" when an error box showed up
# instead (the program is then killed, the box or the screen saved as NAME-error-box.png or
# NAME-still-running.png with NAME from gui_shot_name). Pass "any" as second argument to accept an error box.
gui_wait_exit() {
  local limit=${1:-30} boxes=${2:-} tries=0
  while kill -0 "$gui_pid" 2>/dev/null; do
    tries=$((tries + 1))
    local stuck=
    if [ -z "$boxes" ] && xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1; then
      stuck="error box"
      gui_window=$(xdotool search --onlyvisible --name '^Error$' | head -1)
    fi
    [ $tries -gt $((limit * 5)) ] && stuck=running
    if [ -n "$stuck" ]; then
      if [ "$stuck" == running ]; then
        gui_window=
        gui_shot "${gui_shot_name:-unexpected}-still-running"
      else
        gui_shot "${gui_shot_name:-unexpected}-error-box"
      fi
      kill "$gui_pid" 2>/dev/null
      wait "$gui_pid" 2>/dev/null
      gui_status=$stuck
      kill "$gui_pid" 2>/dev/null
      wait "$gui_pid" 2>/dev/null
      gui_pid=
      gui_kill_all
      return 1
    fi
    sleep 0.2
  done
  wait "$gui_pid"
  gui_status=$?
  gui_pid=
}

# Prints the data of a registry value (wine reg query KEY /v VALUE), nothing when absent.
gui_reg_query() {
  local value=$2
  "$root/scripts/wine-run" reg query "$1" /v "$value" 2>/dev/null | tr -d '\r' |
    while IFS= read -r line; do
      line=${line#"${line%%[! ]*}"}
      if [[ "$line" == "$value "* ]]; then
        line=${line#"$value"}
        line=${line#"${line%%[! ]*}"}
        line=${line#REG_*[ ]}
        printf '%s\n' "${line#"${line%%[! ]*}"}"
      fi
    done
}

# The Windows form of a path in the scratch folder (drive Z: is the root).
gui_winpath() {
  printf 'Z:%s' "${1//\//\\}"
}
