#!/usr/bin/env bash
# A MIDI keyboard played into the real program: the Input menu lists the
# keyboard and listens to it once chosen; what it plays sounds at once on the
# current track's channel, the time from its arrival to its sending
# measured; Record (R) counts in a bar of clicks and records what is played
# into the track, which Save As writes and the file gives back at the ticks
# it was played; a keyboard unplugged and plugged in again is listened to
# again.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# Whether the count that COMMAND prints has reached N; e2e_wait_until runs
# it anew each time.
#   reached N COMMAND...
reached() {
    local n=$1
    shift
    [ "$("$@")" -ge "$n" ]
}

keyboard="midi_generic|hardware:read|subs_read:Keyboard out:USB Keyboard"
e2e_start_xvfb
e2e_start_velmora "128:0:midi_generic|synth:write|subs_write:Synth in:Test Synth;20:0:$keyboard"
e2e_wait_window
e2e_wait_idle
me=$(e2e_log | sed -n 's/^open mode=duplex nonblock=1 client=\([0-9]*\)$/\1/p')
[ -n "$me" ] || e2e_fail "the sequencer was not opened for output and input: $(e2e_log)"
watcher=$(e2e_log | sed -n 's/^open mode=input nonblock=1 client=\([0-9]*\)$/\1/p')

# --- The Input menu lists the keyboard; choosing it listens to it.
e2e_click_on "$E2E_INPUT_MENU"
e2e_wait_idle
shot=$(e2e_screenshot input-menu)
item=$(e2e_place_of_words "$shot" Keyboard out)
[ -n "$item" ] || e2e_fail "the Input menu does not show the keyboard (see $shot)"
[ -n "$(e2e_place_of_words "$shot" None)" ] || e2e_fail "the Input menu has no \"None\" (see $shot)"
e2e_log_mark listen
e2e_click_on "$item"
e2e_wait_idle
e2e_screenshot input-chosen >/dev/null
e2e_expect_eq "$(e2e_log listen | grep '^subscribe ')" \
    "subscribe sender=20:0 dest=$me:1 time_update=0 time_real=0 exclusive=0 queue=0" "the subscription to the keyboard"
e2e_click_on "$E2E_MENU_BAR_EMPTY"
e2e_point_at "$E2E_MENU_BAR_END"
e2e_wait_idle

# --- Thru on Track 3's channel (2), each message once, as it was played.
e2e_click_on "$E2E_TRACK_MENU"
e2e_wait_idle
e2e_click_on "$E2E_TRACK_3"
e2e_click_on "$E2E_MENU_BAR_EMPTY"
e2e_point_at "$E2E_MENU_BAR_END"
e2e_wait_idle
e2e_log_mark thru
count=40
for i in $(seq 1 $count); do
    e2e_seq_command "play 20:0 noteon 0 $((40 + i)) $((60 + i))"
    sleep 0.03
    e2e_seq_command "play 20:0 noteoff 0 $((40 + i)) 0"
    sleep 0.03
done
thru_sent() { e2e_log thru | grep -c '^event type=note[a-z]* channel=2 ' || true; }
e2e_wait_until 20 "$((2 * count)) messages passed on" reached $((2 * count)) thru_sent
e2e_expect_eq "$(e2e_log thru | grep '^event ' | awk '{ print $2, $3, $4, $5 }')" \
    "$(for i in $(seq 1 $count); do
        echo "type=noteon channel=2 note=$((40 + i)) velocity=$((60 + i))"
        echo "type=noteoff channel=2 note=$((40 + i)) velocity=0"
    done)" "what thru sent"
# Each input line, and the event sent for it, with the stand-in's times.
awk -v mark="mark thru" '$0 == mark { on = 1; next } on && /^input / { sub(/.*t=/, ""); arrived = $0 }
     on && /^event / { sub(/.*t=/, ""); printf "%.3f\n", ($0 - arrived) * 1000 }' "$E2E_LOG" | sort -n >"$E2E_DIR/thru-ms.txt"
read -r median p99 largest < <(awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[int(NR * 0.99 + 0.999)], v[NR] }' "$E2E_DIR/thru-ms.txt")
e2e_note "thru, arrival to send (ms): median $median, p99 $p99, largest $largest over $((2 * count)) messages"
echo "thru_ms median=$median p99=$p99 largest=$largest messages=$((2 * count))" >"$E2E_DIR/figures.txt"
# The reading thread sends at once; a message that waited for a frame, or
# for the GUI thread at all, would take tens of milliseconds on a loaded
# machine. The bound is far above what the thread takes.
awk -v m="$median" 'BEGIN { exit !(m < 20) }' || e2e_fail "thru took $median ms at the median"

# --- Record: a bar of clicks (4/4 at 160 beats a minute: 1.5 s), then two
# notes, the second still held at the stop.
e2e_log_mark record
e2e_key r
clicks() { e2e_log record | grep -c '^event type=noteon channel=9 ' || true; }
e2e_wait_until 20 "the count-in's four clicks" reached 4 clicks
sleep 0.6
e2e_seq_command "play 20:0 noteon 0 60 100"
sleep 0.5
e2e_seq_command "play 20:0 noteoff 0 60 40"
e2e_seq_command "play 20:0 noteon 0 64 90"
sleep 0.3
e2e_screenshot recording >/dev/null # the take shows as it is played
inputs() { e2e_log record | grep -c '^input ' || true; }
e2e_wait_until 10 "the notes played" reached 3 inputs
e2e_key r
e2e_wait_idle
e2e_screenshot take >/dev/null
take="$E2E_WORK/take.mid"
e2e_key ctrl+shift+s
e2e_wait_dialog "Save File"
e2e_key ctrl+a
e2e_type_path "$take"
e2e_key Return
e2e_wait_dialog_gone "Save File"
[ -f "$take" ] || e2e_fail "nothing was saved under $take"
e2e_notes_of "$take" >"$E2E_DIR/take-notes.txt"
e2e_expect_eq "$(awk '{ print $2, $3, $4, $5 }' "$E2E_DIR/take-notes.txt")" "NoteOn 2 60 100
NoteOff 2 60 40
NoteOn 2 64 90
NoteOff 2 64 0" "the notes of the saved take"
# Where they were played: ticks of 1/1280 s from the end of the count-in,
# which began with the first click. A tick is 0.8 ms; the bound allows for
# the stand-in's and the program's threads waking late on a loaded machine.
times=$(awk -v mark="mark record" '$0 == mark { on = 1; next } on { t = $NF; sub(/t=/, "", t) }
    on && /^event type=noteon channel=9 / && !first { first = t }
    on && /^input / { printf "%s ", t } END { printf "%s\n", first }' "$E2E_LOG")
read -r on60 off60 on64 first_click <<<"$times"
read -r tick_on60 tick_off60 tick_on64 < <(awk '$2 == "NoteOn" && $4 == 60 { a = $1 } $2 == "NoteOff" && $4 == 60 { b = $1 }
    $2 == "NoteOn" && $4 == 64 { c = $1 } END { print a, b, c }' "$E2E_DIR/take-notes.txt")
check_tick() { # WHAT TICK SECONDS-AFTER-THE-COUNT-IN
    awk -v what="$1" -v tick="$2" -v at="$3" 'BEGIN {
        want = at * 1280; d = tick - want; if (d < 0) d = -d
        printf "%s: tick %d, played at tick %.1f\n", what, tick, want
        exit !(d <= 40) }' >>"$E2E_DIR/take-ticks.txt" || e2e_fail "$1 recorded at tick $2, played $3 s after the count-in (see $E2E_DIR/take-ticks.txt)"
}
song_start=$(awk -v f="$first_click" 'BEGIN { printf "%.6f", f + 1.5 }')
check_tick "note 60 on" "$tick_on60" "$(awk -v a="$on60" -v s="$song_start" 'BEGIN { print a - s }')"
check_tick "note 60 off" "$tick_off60" "$(awk -v a="$off60" -v s="$song_start" 'BEGIN { print a - s }')"
check_tick "note 64 on" "$tick_on64" "$(awk -v a="$on64" -v s="$song_start" 'BEGIN { print a - s }')"

# --- Step entry (E) at the playhead, where the take stopped: a note, then a
# chord, which Backspace takes back; an eighth (240 ticks) a step with Snap
# off. Save writes it to the take's file.
e2e_key e
e2e_wait_idle
step_play() {
    e2e_seq_command "play 20:0 $1 0 $2 $3"
    e2e_wait_until 10 "the step's $1 of $2" grep -q "^event type=$1 channel=2 note=$2 " "$E2E_LOG"
    e2e_wait_idle
}
e2e_log_mark steps
step_play noteon 67 80
step_play noteoff 67 0
step_play noteon 69 81
step_play noteon 72 82
step_play noteoff 69 0
step_play noteoff 72 0
e2e_screenshot steps >/dev/null
e2e_key BackSpace
e2e_wait_idle
e2e_key e
e2e_wait_idle
e2e_key ctrl+s
e2e_wait_idle
e2e_notes_of "$take" >"$E2E_DIR/steps-notes.txt"
e2e_expect_eq "$(awk '$4 == 67 || $4 == 69 || $4 == 72 { print $2, $3, $4, $5 }' "$E2E_DIR/steps-notes.txt")" "NoteOn 2 67 80
NoteOff 2 67 0" "the notes step entry left"
e2e_expect_eq "$(awk '$4 == 67 && $2 == "NoteOn" { on = $1 } $4 == 67 && $2 == "NoteOff" { print $1 - on }' "$E2E_DIR/steps-notes.txt")" \
    240 "the step's length"

# --- The keyboard is unplugged, and plugged in again as another client.
e2e_log_mark replug
e2e_seq_command "exit 20"
e2e_wait_until 10 "the keyboard's end announced" grep -q "^announce type=client_exit addr=20:0 to=$watcher:0" "$E2E_LOG"
e2e_seq_command "add 24:0:$keyboard"
e2e_wait_until 10 "the keyboard listened to again" grep -q "^subscribe sender=24:0 dest=$me:1 " "$E2E_LOG"
e2e_seq_command "play 24:0 noteon 0 72 99"
e2e_wait_until 10 "the replugged keyboard heard" grep -q "^event type=noteon channel=2 note=72 velocity=99 " "$E2E_LOG"
e2e_seq_command "play 24:0 noteoff 0 72 0"

e2e_log_mark closing
e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
