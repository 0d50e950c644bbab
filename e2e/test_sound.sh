#!/usr/bin/env bash
# Sound on an ordinary desktop, where the first destination is the kernel's
# Midi Through port and nothing takes MIDI from there: the window says that
# nothing will be heard. With FluidSynth installed (a stand-in here,
# e2e/helpers/fluidsynth_standin.sh, on PATH as "fluidsynth", and a sound
# font in the data directories), Output > Start FluidSynth starts it as
# ./run.sh does, tries the next audio output when the first fails, moves the
# output to it once its port appears, and stops it when the program ends.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

THROUGH="14:0:midi_generic:read|write|subs_read|subs_write:Midi Through Port-0:Midi Through"
# A place inside the notice in the window's lower left corner, and its
# colour.
NOTICE_PLACE="20 750"
NOTICE_COLOUR="255,243,205"

notice_shown() {
    local shot x y
    shot=$(e2e_screenshot "$1")
    read -r x y <<<"$NOTICE_PLACE"
    [ "$(e2e_pixel "$shot" "$x" "$y")" = "$NOTICE_COLOUR" ]
}

own_client() {
    e2e_log | sed -n 's/^open mode=duplex nonblock=1 client=\([0-9]*\)$/\1/p'
}

e2e_start_xvfb

# --- Only Midi Through, and no FluidSynth: the notice, and nothing else.
e2e_start_velmora "$THROUGH"
e2e_wait_window
e2e_wait_idle
notice_shown notice-through-alone || e2e_fail "no notice with only Midi Through (see $E2E_DIR/notice-through-alone.png)"
e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"

# --- FluidSynth installed; the session has a sound server, whose audio
# output fails, so ALSA's is tried next.
mkdir -p "$E2E_WORK/bin" "$E2E_WORK/share/sounds/sf2"
ln -s "$VELMORA_SOURCE_DIR/e2e/helpers/fluidsynth_standin.sh" "$E2E_WORK/bin/fluidsynth"
font=$E2E_WORK/share/sounds/sf2/FluidR3_GM.sf2
: >"$font"
export PATH=$E2E_WORK/bin:$PATH
export XDG_DATA_DIRS=$E2E_WORK/share:/usr/local/share:/usr/share
export PULSE_SERVER=unix:$E2E_WORK/no-such-server
export FLUIDSYNTH_STANDIN_LOG=$E2E_DIR/fluidsynth.log
: >"$FLUIDSYNTH_STANDIN_LOG"

e2e_start_velmora "$THROUGH"
e2e_wait_window
e2e_wait_idle
me=$(own_client)
notice_shown notice-before-start || e2e_fail "no notice before FluidSynth runs"
e2e_click_on "$E2E_OUTPUT_MENU"
e2e_wait_idle
e2e_screenshot output-menu >/dev/null
e2e_log_mark start
e2e_click_on "$E2E_OUTPUT_ITEM_2" # Start FluidSynth, under "* 14:0 Midi Through Port-0"
e2e_wait_until 30 "the output to move to the second FluidSynth" \
    grep -q "^subscribe sender=$me:0 dest=141:0 " "$E2E_LOG"
e2e_wait_idle

mapfile -t runs < <(sed -n 's/^start \([0-9]*\) .*/\1/p' "$FLUIDSYNTH_STANDIN_LOG")
e2e_expect_eq "${#runs[@]}" 2 "FluidSynths started"
e2e_expect_eq "$(cat "$FLUIDSYNTH_STANDIN_LOG")" "start ${runs[0]} client=140 args=-a pulseaudio -m alsa_seq -g 0.6 $font
audio_failed ${runs[0]}
start ${runs[1]} client=141 args=-a alsa -m alsa_seq -g 0.6 $font" "what the FluidSynths were told and did"
# Midi Through was silenced before the output left it, and it ends on the
# FluidSynth that came up (the first one may have been connected to for
# the moment it lived).
e2e_log start >"$E2E_DIR/start.log"
first_change=$(grep -n -m1 '^port_info ' "$E2E_DIR/start.log" | cut -d: -f1)
e2e_mute_lines "source=$me:0 dest=subscribers queue=direct to=14:0" >"$E2E_DIR/expected-mute.txt"
head -n $((first_change - 1)) "$E2E_DIR/start.log" | grep '^event ' | tail -n 2048 |
    diff -u "$E2E_DIR/expected-mute.txt" - >"$E2E_DIR/mute.diff" ||
    e2e_fail "Midi Through was not silenced before the output moved (see $E2E_DIR/mute.diff)"
e2e_expect_match "$(grep -E '^(un)?subscribe ' "$E2E_DIR/start.log" | sed 's/ time_update.*//' | paste -sd' ')" \
    "^(subscribe sender=$me:0 dest=140:0 )?(un)?subscribe sender=$me:0 dest=(14|141):0 .*subscribe sender=$me:0 dest=141:0$" \
    "the subscriptions"
! notice_shown notice-after-start || e2e_fail "the notice stays once FluidSynth runs"

# A right click sounds its key on FluidSynth, once the menu is closed.
e2e_point_at "$E2E_MENU_BAR_END"
e2e_press Escape
e2e_point_at "$E2E_CANVAS_EMPTY"
e2e_log_mark play
e2e_click_on "$E2E_NOTE_A" 3
e2e_wait_idle
grep -q "^event type=noteon channel=0 note=83 velocity=127 source=$me:0 dest=subscribers queue=direct to=141:0" \
    <(e2e_log play) || e2e_fail "the right click's key did not reach FluidSynth: $(e2e_log play | grep -v noteoff | head -n 5)"

# At the end the output lets go of FluidSynth, which is then stopped.
e2e_log_mark closing
e2e_close_unsaved
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
e2e_expect_eq "$(tail -n 1 "$FLUIDSYNTH_STANDIN_LOG")" "stopped ${runs[1]}" "how the FluidSynth ended"
! kill -0 "${runs[1]}" 2>/dev/null || e2e_fail "FluidSynth ${runs[1]} still runs"
e2e_expect_match "$(e2e_log closing | grep -v '^event ' | paste -sd'|')" \
    "unsubscribe sender=$me:0 dest=141:0 [^|]*queue=0\\|.*client_exit client=141" \
    "the output let go of FluidSynth before it was stopped"
