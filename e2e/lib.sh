# shellcheck shell=bash disable=SC2153,SC2034
# Shared helpers of the end-to-end tests, sourced by every e2e/test_*.sh:
# a private Xvfb, the program started with the sequencer stand-in, its window,
# pointer and keyboard input, screenshots, a polite close, and the stand-in's
# log. Every wait is bounded and fails with a message that says what was
# awaited.
#
# CTest passes (e2e/CMakeLists.txt):
#   VELMORA_BIN VELMORA_SMF_BIN VELMORA_SEQ_STANDIN VELMORA_PRELOAD
#   VELMORA_CLOSE_WINDOW VELMORA_NOTIFICATION_STANDIN VELMORA_CORPUS_DIR
#   VELMORA_SOURCE_DIR E2E_ARTIFACTS
#
# Set by the helpers:
#   E2E_NAME       the script's name without .sh
#   E2E_WORK       private scratch directory, removed at exit
#   E2E_DIR        this test's artifacts (screenshots, logs), kept after the run
#   E2E_LOG        the stand-in's log of the running or last program
#   E2E_CONTROL    the FIFO that e2e_seq_command writes the stand-in's commands to
#   E2E_STDOUT     the program's standard output
#   E2E_STDERR     the program's standard error
#   DISPLAY        once e2e_start_xvfb has run
#   VELMORA_PID    the running program
#   E2E_WINDOW     its window id, once e2e_wait_window has found it
#   E2E_DIALOG     the file dialog's window id, once e2e_wait_dialog has found it
#   E2E_STATUS     its exit status, once e2e_wait_exit has seen it end
#   E2E_SESSION_BUS the address of the private session bus, once
#                  e2e_start_session_bus has started it; the program gets no
#                  session bus without it

set -euo pipefail

E2E_NAME=$(basename "$0" .sh)

e2e_fail() {
    echo "FAIL [$E2E_NAME]: $*" >&2
    exit 1
}

e2e_note() {
    echo "[$E2E_NAME] $*" >&2
}

for _e2e_var in VELMORA_BIN VELMORA_SEQ_STANDIN VELMORA_CLOSE_WINDOW; do
    [ -n "${!_e2e_var:-}" ] || e2e_fail "$_e2e_var is not set; run the test through ctest"
done
: "${VELMORA_PRELOAD:=$VELMORA_SEQ_STANDIN}"
for _e2e_tool in Xvfb xdotool xprop import; do
    command -v "$_e2e_tool" >/dev/null || e2e_fail "$_e2e_tool is missing (scripts/install-deps.sh test)"
done

E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")
E2E_DIR=${E2E_ARTIFACTS:-$E2E_WORK/artifacts}/$E2E_NAME
rm -rf "$E2E_DIR"
mkdir -p "$E2E_DIR"
E2E_LOG=$E2E_DIR/seq.log
E2E_CONTROL=$E2E_WORK/seq-control
mkfifo "$E2E_CONTROL"
E2E_STDOUT=$E2E_DIR/stdout.txt
E2E_STDERR=$E2E_DIR/stderr.txt
VELMORA_PID=
E2E_WINDOW=
E2E_DIALOG=
E2E_STATUS=
E2E_SESSION_BUS=
_E2E_XVFB_PID=
_E2E_TICKS=
_E2E_OTHER_PIDS=()

# A destination that suits: one synthesiser at 128:0.
E2E_DEFAULT_PORTS="128:0:midi_generic|synth|software|synthesizer:write|subs_write:Synth input port:Test Synth"

# Places in the program's window, "X Y" in window coordinates, where the
# default font and style put them in a 1024 x 768 window (the headless frame
# tests read the same layout off the draw data). Give them to e2e_click_on
# and e2e_point_at, or take them apart with `read -r x y <<<"$PLACE"`.
#
# The menu bar's titles, and the items of the menus they open:
E2E_FILE_MENU="20 10"
E2E_FILE_NEW="25 37"
E2E_FILE_OPEN="28 60"
E2E_FILE_SAVE_AS="38 106"
E2E_CONTROL_MENU="124 9"
E2E_CONTROL_PLAY="130 36"
E2E_CONTROL_FIRST="130 82"
E2E_TRACK_MENU="182 9"
E2E_TRACK_3="192 82"
E2E_INSTRUMENT_MENU="251 9"
E2E_INSTRUMENT_40_47="239 118" # the group "40 - 47", which opens a submenu
E2E_INSTRUMENT_VIOLA="345 144" # "41 Viola" in that submenu
E2E_TEMPO_BUTTON="319 9"
E2E_OUTPUT_MENU="504 9"
E2E_OUTPUT_ITEM_2="521 60" # the menu's second item: a second port, or Start FluidSynth after one
E2E_INPUT_MENU="558 9"
E2E_MENU_BAR_EMPTY="700 10" # nothing of the bar: a click there closes an open menu
E2E_MENU_BAR_END="900 9"    # the empty end of the bar, where the pointer rests
# The canvas as it stands at start, scrolled to the song's start. A right
# click adds an eighth note (240 ticks, 30 px wide) that starts at the
# clicked pixel, in the row under it; the notes below are 60 px apart in
# rows far enough apart that a note's outline is easy to hit.
E2E_NOTE_A="300 300"        # key 83 at tick 1200
E2E_NOTE_B="420 360"        # key 79 at tick 2160
E2E_NOTE_C="540 420"        # key 76 at tick 3120
E2E_CANVAS_EMPTY="700 650"  # no note there and none added: the pointer rests there
E2E_WINDOW_MIDDLE="512 384" # where a message is centred
# On the screen rather than the window: a corner of the default 1280 x 1024
# screen that no window covers, where the pointer raises no tooltip.
E2E_SCREEN_CORNER="1270 1010"

_e2e_cleanup() {
    local status=$?
    set +e
    if [ -n "$VELMORA_PID" ] && kill -0 "$VELMORA_PID" 2>/dev/null; then
        kill "$VELMORA_PID" 2>/dev/null
        wait "$VELMORA_PID" 2>/dev/null
    fi
    local pid
    for pid in "${_E2E_OTHER_PIDS[@]}" "$_E2E_XVFB_PID"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ "$status" -ne 0 ]; then
        if [ -s "$E2E_STDERR" ]; then
            echo "--- program stderr (last lines of $E2E_STDERR):" >&2
            tail -n 20 "$E2E_STDERR" >&2
        fi
        if [ -s "$E2E_LOG" ]; then
            echo "--- stand-in log (last lines of $E2E_LOG):" >&2
            tail -n 10 "$E2E_LOG" >&2
        fi
        echo "--- artifacts kept in $E2E_DIR" >&2
    fi
    rm -rf "$E2E_WORK"
    exit "$status"
}
trap _e2e_cleanup EXIT

# Waits until the command succeeds, trying every 0.05 s for at most SECONDS.
#   e2e_wait_until SECONDS WHAT COMMAND...   fails naming WHAT on time-out
e2e_wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || e2e_fail "timed out after ${seconds}s waiting for $what"
        sleep 0.05
    done
}

# Starts a private X server on a free display and exports DISPLAY.
#   e2e_start_xvfb [WIDTHxHEIGHTxDEPTH]   (1280x1024x24)
e2e_start_xvfb() {
    local screen=${1:-1280x1024x24}
    local display_file=$E2E_WORK/display
    : >"$display_file"
    Xvfb -displayfd 9 -screen 0 "$screen" -nolisten tcp -noreset \
        9>"$display_file" >"$E2E_DIR/xvfb.txt" 2>&1 &
    _E2E_XVFB_PID=$!
    e2e_wait_until 20 "Xvfb to report its display" _e2e_display_ready "$display_file"
    DISPLAY=":$(head -n 1 "$display_file")"
    export DISPLAY
}

_e2e_display_ready() {
    kill -0 "$_E2E_XVFB_PID" 2>/dev/null || e2e_fail "Xvfb ended at start (see $E2E_DIR/xvfb.txt)"
    grep -q '^[0-9][0-9]*$' "$1"
}

# Ends a process the test started in the background when the test ends.
#   e2e_end_at_exit PID
e2e_end_at_exit() {
    _E2E_OTHER_PIDS+=("$1")
}

# Starts a private D-Bus session bus, which the programs started after it
# get; sets E2E_SESSION_BUS.
e2e_start_session_bus() {
    command -v dbus-daemon >/dev/null || e2e_fail "dbus-daemon is missing (scripts/install-deps.sh test)"
    local address_file=$E2E_WORK/bus-address
    : >"$address_file"
    dbus-daemon --session --nofork --nopidfile --print-address=9 9>"$address_file" >"$E2E_DIR/dbus.txt" 2>&1 &
    e2e_end_at_exit $!
    e2e_wait_until 20 "the session bus to report its address" test -s "$address_file"
    E2E_SESSION_BUS=$(head -n 1 "$address_file")
}

# Starts the program in the background with the stand-in preloaded, with
# the ARGUMENTS on its command line.
#   e2e_start_velmora [PORTS [ARGUMENTS...]]   (E2E_DEFAULT_PORTS; "" for none but System's)
# Set E2E_SEQ_FAIL to make stand-in steps fail (see e2e/standin/seq_standin.c).
# The program runs in E2E_WORK with HOME and the XDG directories inside it,
# so that GTK keeps nothing between tests, and with no session bus but the
# test's own (e2e_start_session_bus), so that no desktop of the machine gets
# its notifications; its output goes to E2E_STDOUT and E2E_STDERR. GTK's
# animations are off there: while a file dialog is open, an animation of
# GTK's own keeps it drawing some fifty frames a second, and on a loaded
# machine the program would then hardly ever look idle.
e2e_start_velmora() {
    local ports=${1-$E2E_DEFAULT_PORTS}
    [ $# -eq 0 ] || shift
    [ -z "$VELMORA_PID" ] || ! kill -0 "$VELMORA_PID" 2>/dev/null || e2e_fail "the program is already running"
    rm -f "$E2E_LOG"
    E2E_WINDOW=
    E2E_STATUS=
    # GTK's blinking text cursor redraws the file dialog several times a
    # second, which a loaded machine can stretch until the dialog is never
    # seen idle; a person's settings may turn it off as well.
    mkdir -p "$E2E_WORK/home/.config/gtk-3.0"
    printf '[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n' \
        >"$E2E_WORK/home/.config/gtk-3.0/settings.ini"
    (
        cd "$E2E_WORK"
        mkdir -p home
        export HOME=$E2E_WORK/home XDG_CONFIG_HOME=$E2E_WORK/home/.config
        export XDG_DATA_HOME=$E2E_WORK/home/.local/share XDG_CACHE_HOME=$E2E_WORK/home/.cache
        export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
        unset XDG_RUNTIME_DIR # where a session keeps its bus
        if [ -n "$E2E_SESSION_BUS" ]; then
            export DBUS_SESSION_BUS_ADDRESS=$E2E_SESSION_BUS
        else
            unset DBUS_SESSION_BUS_ADDRESS
        fi
        export VELMORA_SEQ_PORTS=$ports VELMORA_SEQ_LOG=$E2E_LOG VELMORA_SEQ_FAIL=${E2E_SEQ_FAIL:-}
        export VELMORA_SEQ_CONTROL=$E2E_CONTROL
        export LD_PRELOAD=$VELMORA_PRELOAD
        exec "$VELMORA_BIN" "$@" >"$E2E_STDOUT" 2>"$E2E_STDERR"
    ) &
    VELMORA_PID=$!
}

_e2e_running() {
    [ -n "$VELMORA_PID" ] && kill -0 "$VELMORA_PID" 2>/dev/null &&
        [ "$(_e2e_proc_field 3)" != Z ]
}

# Field N (as numbered in proc(5)) of the program's /proc/PID/stat, or of
# another stat file (a thread's); the command name may hold spaces, so fields
# are counted after its closing parenthesis.
#   _e2e_proc_field N [STAT-FILE]
_e2e_proc_field() {
    local stat
    stat=$(cat "${2:-/proc/$VELMORA_PID/stat}" 2>/dev/null) || return 0
    stat=${stat##*) }
    local fields
    read -r -a fields <<<"$stat"
    echo "${fields[$(($1 - 3))]}"
}

# Waits for the program's visible window titled "Velmora"; sets E2E_WINDOW
# and gives it the keyboard focus (there is no window manager to do it).
#   e2e_wait_window [SECONDS]   (60)
e2e_wait_window() {
    local seconds=${1:-60}
    e2e_wait_until "$seconds" 'the window "Velmora"' _e2e_program_window
    e2e_focus "$E2E_WINDOW"
}

_e2e_program_window() {
    _e2e_running || e2e_fail "the program ended before its window appeared"
    E2E_WINDOW=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)
    [ -n "$E2E_WINDOW" ]
}

# Gives a window the keyboard focus; e2e_key and e2e_type go to it.
#   e2e_focus WINDOW
e2e_focus() {
    xdotool windowfocus "$1" || e2e_fail "could not focus window $1"
}

# CPU time (user + system) of the program so far, in clock ticks.
e2e_cpu_ticks() {
    echo $(($(_e2e_proc_field 14) + $(_e2e_proc_field 15)))
}

# Waits until the program has drawn what its input asked for: it sleeps and
# its CPU time stands still over 0.2 s.
#   e2e_wait_idle [SECONDS]   (30)
e2e_wait_idle() {
    local seconds=${1:-30}
    _E2E_TICKS=$(e2e_cpu_ticks)
    e2e_wait_until "$seconds" "the program to go idle" _e2e_idle
}

_e2e_idle() {
    _e2e_running || e2e_fail "the program ended while it was expected to go idle"
    sleep 0.2
    local now
    now=$(e2e_cpu_ticks)
    if [ "$now" = "$_E2E_TICKS" ] && [ "$(_e2e_proc_field 3)" = S ]; then return 0; fi
    _E2E_TICKS=$now
    return 1
}

# Saves a screenshot of the window (or of the whole screen with "root") as
# E2E_DIR/NAME.png and prints its path.
#   e2e_screenshot NAME [root]
e2e_screenshot() {
    local file=$E2E_DIR/$1.png
    local which=${2:-$E2E_WINDOW}
    [ -n "$which" ] || e2e_fail "no window to take a screenshot of"
    import -window "$which" "$file" || e2e_fail "could not take the screenshot $file"
    echo "$file"
}

# Colour of one pixel of a screenshot as "R,G,B" (0-255).
#   e2e_pixel FILE X Y
e2e_pixel() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]\n" info:
}

# Pointer and keyboard, in window coordinates. Wait with e2e_wait_idle
# before looking at what the input did.
#   e2e_move X Y
#   e2e_click X Y [BUTTON]            1 left, 2 middle, 3 right
#   e2e_drag X1 Y1 X2 Y2 [BUTTON]     pressed, moved in steps, released
#   e2e_key KEY...                    xdotool key names: ctrl+s Escape Return
#   e2e_type TEXT
e2e_move() {
    xdotool mousemove --window "$E2E_WINDOW" "$1" "$2" || e2e_fail "could not move the pointer to $1,$2"
}

e2e_click() {
    e2e_move "$1" "$2"
    e2e_wait_idle
    xdotool click "${3:-1}" || e2e_fail "could not click at $1,$2"
}

e2e_drag() {
    local x1=$1 y1=$2 x2=$3 y2=$4 button=${5:-1}
    e2e_move "$x1" "$y1"
    e2e_wait_idle
    xdotool mousedown "$button" || e2e_fail "could not press button $button"
    e2e_wait_idle
    local step
    for step in 1 2 3 4; do
        e2e_move $((x1 + (x2 - x1) * step / 4)) $((y1 + (y2 - y1) * step / 4))
        e2e_wait_idle
    done
    xdotool mouseup "$button" || e2e_fail "could not release button $button"
}

# The same at a named place (above), e.g. e2e_click_on "$E2E_CONTROL_PLAY".
#   e2e_click_on PLACE [BUTTON]    (a place may name its button: "900 300 3")
#   e2e_point_at PLACE
e2e_click_on() {
    local x y button
    read -r x y button <<<"$1"
    e2e_click "$x" "$y" "${2:-${button:-1}}"
}

e2e_point_at() {
    local x y
    read -r x y <<<"$1"
    e2e_move "$x" "$y"
}

e2e_key() {
    xdotool key --clearmodifiers "$@" || e2e_fail "could not press $*"
}

# A key pressed and let go as a person does, after the program has gone
# idle, so that no frame begun before the press is taken for one drawn after
# it. The window's input queue hands the press and the release to separate
# frames however close they come; the key is let go well before the X
# server's auto-repeat (660 ms) would repeat it.
#   e2e_press KEY
e2e_press() {
    e2e_wait_idle
    xdotool keydown "$1" || e2e_fail "could not press $1"
    sleep 0.1
    xdotool keyup "$1" || e2e_fail "could not release $1"
}

e2e_type() {
    xdotool type --clearmodifiers -- "$1" || e2e_fail "could not type $1"
}

# The visible window with exactly this title, if any.
_e2e_visible_window() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

# Opens the File menu afresh and clicks one of its items.
#   e2e_file_menu PLACE   ($E2E_FILE_NEW, $E2E_FILE_OPEN, $E2E_FILE_SAVE_AS)
e2e_file_menu() {
    e2e_click_on "$E2E_MENU_BAR_EMPTY"
    e2e_click_on "$E2E_FILE_MENU"
    e2e_wait_idle
    e2e_click_on "$1"
}

# Waits for the file dialog titled TITLE ("Open File", "Save File") and gives
# it the keyboard, there being no window manager to do that; sets
# E2E_DIALOG. The pointer then leaves both windows, so that no tooltip of the
# dialog comes up under it.
#   e2e_wait_dialog TITLE
e2e_wait_dialog() {
    local x y
    E2E_DIALOG=
    e2e_wait_until 30 "the dialog \"$1\"" _e2e_dialog_shown "$1"
    read -r x y <<<"$E2E_SCREEN_CORNER"
    xdotool mousemove "$x" "$y" || e2e_fail "could not move the pointer away"
    xdotool windowfocus --sync "$E2E_DIALOG" || e2e_fail "could not focus the dialog \"$1\""
    e2e_wait_idle
}

_e2e_dialog_shown() {
    E2E_DIALOG=$(_e2e_visible_window "$1")
    [ -n "$E2E_DIALOG" ]
}

# A dialog that has been answered must also leave the screen; the keyboard
# then goes back to the main window, which is given SECONDS to go idle (to
# read a large song, say).
#   e2e_wait_dialog_gone TITLE [SECONDS]   (30)
e2e_wait_dialog_gone() {
    e2e_wait_until 30 "the dialog \"$1\" to close" _e2e_dialog_gone "$1"
    xdotool windowfocus "$E2E_WINDOW" 2>/dev/null || true
    e2e_wait_idle "${2:-30}"
}

_e2e_dialog_gone() {
    [ -z "$(_e2e_visible_window "$1")" ]
}

# Types a path as a whole into the dialog: typed slowly, the chooser's inline
# completion would slip characters in between.
#   e2e_type_path PATH
e2e_type_path() {
    xdotool type --delay 0 --clearmodifiers -- "$1" || e2e_fail "could not type $1"
    e2e_wait_idle
}

# A key held for a moment, shorter than the X server's auto-repeat delay
# (660 ms), so that it is seen but does not repeat; unlike e2e_press it
# waits for nothing, so it serves while frames are drawn one after another.
#   e2e_hold KEY
e2e_hold() {
    xdotool keydown "$1" || e2e_fail "could not press $1"
    sleep 0.3
    xdotool keyup "$1" || e2e_fail "could not release $1"
}

# The open dialog's location field opens on ctrl+L. The key is pressed and
# released at once, as xdotool does: the release reaches the field before
# GTK has laid it out, which the program must take without a warning.
e2e_open_location_field() {
    e2e_key ctrl+l
    e2e_wait_idle
}

# File > Open with the path typed into the dialog's location field; the
# program is then given SECONDS to read it and go idle.
#   e2e_open_file PATH [SECONDS]   (30)
e2e_open_file() {
    e2e_file_menu "$E2E_FILE_OPEN"
    e2e_wait_dialog "Open File"
    e2e_open_location_field
    e2e_type_path "$1"
    e2e_key Return
    e2e_wait_dialog_gone "Open File" "${2:-30}"
}

# Asks the window to close as a window manager would (WM_DELETE_WINDOW).
e2e_close_window() {
    [ -n "$E2E_WINDOW" ] || e2e_fail "no window to close"
    "$VELMORA_CLOSE_WINDOW" "$E2E_WINDOW" || e2e_fail "could not ask window $E2E_WINDOW to close"
}

# Closes the window of a song that was changed: the program asks whether to
# save it first, and is told not to (D, Don't Save).
e2e_close_unsaved() {
    e2e_close_window
    e2e_wait_idle
    _e2e_running || e2e_fail "the program ended at the close without asking about the changed song"
    e2e_key d
}

# Waits for the program to end and sets E2E_STATUS to its exit status.
#   e2e_wait_exit [SECONDS]   (60)
e2e_wait_exit() {
    local seconds=${1:-60}
    [ -n "$VELMORA_PID" ] || e2e_fail "the program was not started"
    e2e_wait_until "$seconds" "the program to end" _e2e_ended
    E2E_STATUS=0
    wait "$VELMORA_PID" || E2E_STATUS=$?
    VELMORA_PID=
}

_e2e_ended() {
    ! _e2e_running
}

# Makes another program's ports come and go in the running program's
# sequencer stand-in (commands in e2e/standin/seq_standin.c: add, remove,
# exit).
#   e2e_seq_command COMMAND
e2e_seq_command() {
    [ -n "$VELMORA_PID" ] || e2e_fail "no program to send \"$*\" to"
    echo "$*" >"$E2E_CONTROL" || e2e_fail "could not send \"$*\" to the stand-in"
}

# Adds a line of the test's own to the stand-in's log, to tell apart what
# the program sent before and after a point.
#   e2e_log_mark TEXT
e2e_log_mark() {
    echo "mark $*" >>"$E2E_LOG"
}

# The stand-in's log without the time stamps; after the last mark line with
# the given text when one is named.
#   e2e_log [MARK]
e2e_log() {
    [ -f "$E2E_LOG" ] || return 0
    if [ $# -gt 0 ]; then
        awk -v mark="mark $1" '$0 == mark { n = NR } { line[NR] = $0 } END { for (i = n + 1; i <= NR; i++) print line[i] }' \
            "$E2E_LOG" | sed 's/ t=[0-9.]*$//'
    else
        sed 's/ t=[0-9.]*$//' "$E2E_LOG"
    fi
}

# The stand-in's log lines of the program silencing every key of every
# channel, channel by channel, each line ending in TAIL when one is given
# ("source=... to=...").
#   e2e_mute_lines [TAIL]
e2e_mute_lines() {
    local channel key
    for channel in $(seq 0 15); do
        for key in $(seq 0 127); do
            echo "event type=noteoff channel=$channel note=$key velocity=0${1:+ $1}"
        done
    done
}

# Checks.
#   e2e_expect_eq ACTUAL EXPECTED WHAT
#   e2e_expect_match TEXT REGEX WHAT     (grep -E)
e2e_expect_eq() {
    [ "$1" = "$2" ] || e2e_fail "$3: got '$1', expected '$2'"
}

e2e_expect_match() {
    grep -Eq -- "$2" <<<"$1" || e2e_fail "$3: '$1' does not match /$2/"
}

# Where the canvas puts a tick and a key in window coordinates after the
# start-up scroll: the canvas origin then lies at (0, E2E_CANVAS_TOP), a tick
# is 8 per pixel after the 150 px keyboard, and key rows repeat their heights
# every octave (210 px) from key 127 at the top. Reading a file scrolls the
# view down once more, 100 px.
E2E_CANVAS_TOP=-480
E2E_CANVAS_TOP_AFTER_OPEN=-580
#   e2e_tick_x TICK        the window x of a tick
#   e2e_key_y KEY          the window y of the middle of a key's row
e2e_tick_x() {
    echo $(($1 / 8 + 150))
}

e2e_key_y() {
    local row=$((127 - $1)) heights=(17 17 17 18 18 18 18 18 18 17 17 17) top i
    top=$((row / 12)) # whole octaves above
    top=$((top * 210))
    for ((i = 0; i < row % 12; i++)); do top=$((top + heights[i])); done
    echo $((top + heights[row % 12] / 2 + E2E_CANVAS_TOP))
}

# Types a whole path into the open file dialog's location field and takes
# it (Return), in the open dialog as in the save dialog.
#   e2e_dialog_path PATH
e2e_dialog_path() {
    e2e_open_location_field
    e2e_key ctrl+a
    e2e_type_path "$1"
    e2e_key Return
}

# The words of a screenshot, read by OCR, with where they stand in the
# window: "LEFT TOP WIDTH HEIGHT WORD" per line. The screenshot is made
# grey, turned over (the window's texts are light on dark), enlarged four
# times and made black on white, which the small font needs to be read.
#   e2e_screen_words FILE
e2e_screen_words() {
    command -v tesseract >/dev/null || e2e_fail "tesseract is missing (scripts/install-deps.sh test)"
    local big=${1%.png}-ocr.png
    convert "$1" -colorspace Gray -negate -resize 400% -threshold 50% "$big" ||
        e2e_fail "could not prepare $1 for OCR"
    tesseract "$big" - --psm 11 tsv 2>/dev/null |
        awk -F'\t' 'NR > 1 && $12 != "" && $11 > 30 { printf "%d %d %d %d %s\n", $7 / 4, $8 / 4, $9 / 4, $10 / 4, $12 }'
}

# The window place ("X Y") of the middle of a phrase of words that OCR finds
# on a screenshot (e2e_screen_words), or nothing.
#   e2e_place_of_words FILE WORD...
e2e_place_of_words() {
    local file=$1
    shift
    e2e_screen_words "$file" | awk -v phrase="$*" '
        { left[NR] = $1; top[NR] = $2; width[NR] = $3; height[NR] = $4; word[NR] = $5 }
        END {
            n = split(phrase, want, " ")
            for (i = 1; i + n - 1 <= NR; i++) {
                ok = 1
                for (k = 1; k <= n; k++) if (word[i + k - 1] != want[k]) ok = 0
                if (ok) {
                    last = i + n - 1
                    printf "%d %d\n", (left[i] + left[last] + width[last]) / 2, top[i] + height[i] / 2
                    exit
                }
            }
        }'
}

# The notes of a MIDI file as the program reads them: tick, kind, channel,
# key, velocity, one line each.
e2e_notes_of() {
    "$VELMORA_SMF_BIN" dump "$1" | awk '$3 == "NoteOn" || $3 == "NoteOff" { print $2, $3, $4, $5, $6 }'
}
