#!/usr/bin/env bash
# Playing in time in the real program: every message of the song leaves at
# its moment, on a thread of its own, whatever the window does meanwhile.
#
# A dense song (a message every 5 ms) is played with the metronome on, in
# three conditions: with the window left alone, with two busy processes
# beside it, and as a song of a million notes while the window is moved,
# scrolled and zoomed, until it is stopped in the middle. The lateness of
# every message against its due time is measured and printed; the test
# judges only what a loaded machine always keeps: the song's messages in
# order, none before its time, every click, and nothing of the song after
# the silencing of a Stop. Then, stopped, no thread of the program uses any
# CPU time; and a loop of two bars plays round after round, each round the
# same messages with every note ended.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

command -v perl >/dev/null || e2e_fail "perl is missing"

# The dense song: 1000 ticks per quarter note at 60 beats a minute, so that
# a tick is a millisecond. After a rest of FIRST_MS, note I starts at
# FIRST_MS + 10 I ms and ends 5 ms later, on keys rising through two
# octaves, at velocity 100 and note-off velocity 64 (a silencing's are 0).
NOTES=400
BIG_NOTES=1000000
FIRST_MS=400
# The metronome clicks every quarter note: every second here.
BEAT_MS=1000

# Writes a format 0 file from events on standard input, "TICK STATUS DATA1
# DATA2" in tick order, with the tempo (microseconds per quarter note) and
# resolution given.
#   write_song PATH TEMPO RESOLUTION < events
write_song() {
    perl -e '
        my ($path, $tempo, $resolution) = @ARGV;
        my $body = pack("C*", 0, 0xFF, 0x51, 3, $tempo >> 16 & 255, $tempo >> 8 & 255, $tempo & 255);
        my $last = 0;
        while (<STDIN>) {
            my ($tick, $status, $a, $b) = split;
            my $delta = $tick - $last;
            $last = $tick;
            my @bytes = ($delta & 127);
            while ($delta >>= 7) { unshift @bytes, 128 | ($delta & 127) }
            $body .= pack("C*", @bytes, $status, $a, $b);
        }
        $body .= pack("C*", 0, 0xFF, 0x2F, 0);
        open(my $out, ">:raw", $path) or die "$path: $!";
        print $out "MThd", pack("NnnnA4N", 6, 0, 1, $resolution, "MTrk", length $body), $body;
        close($out) or die "$path: $!";
    ' "$@" || e2e_fail "could not write $1"
}

# The dense song's events, and what it sends: one line per message,
# "KIND KEY DUE_MS".
dense_events() {
    perl -e 'my ($n, $first) = @ARGV;
        for my $i (0 .. $n - 1) { my $t = $first + 10 * $i; my $k = 48 + $i % 24;
            print "$t 144 $k 100\n", $t + 5, " 128 $k 64\n" }' "$1" "$FIRST_MS"
}
dense_messages() {
    perl -e 'my ($n, $first) = @ARGV;
        for my $i (0 .. $n - 1) { my $t = $first + 10 * $i; my $k = 48 + $i % 24;
            print "noteon $k $t\nnoteoff $k ", $t + 5, "\n" }' "$1" "$FIRST_MS"
}

# Reads the stand-in's log after the mark and prints, for every message the
# song or the metronome sent after Play, "KIND KEY SENT_MS" with SENT_MS
# counted from the end of Play's silencing (every key of every channel
# released, in order, the last time before the song's first message), which
# comes right before Play reads its clock. The
# song's messages are those on channel 0 with the song's velocities, the
# clicks ("clicknoteon", "clicknoteoff") those on channel 9, and a Note Off
# of velocity 0 outside a silencing is the end of a note at a loop's turn
# ("end"). Once another silencing has ended (a Stop), every later message of
# the song is printed as "AFTER_STOP ...".
#   played_after MARK
played_after() {
    awk -v mark="mark $1" '
        $0 == mark { after = 1; next }
        !after || $1 != "event" { next }
        {
            t = $NF; sub(/^t=/, "", t)
            split($3, c, "="); split($4, n, "="); split($5, v, "=")
            kind = $2; sub(/^type=/, "", kind)
            if (kind == "noteoff" && v[2] == 0 && c[2] * 128 + n[2] == run) {
                run++
                if (run == 2048) {
                    run = 0
                    if (started) stopped = 1; else muted = t
                }
                next
            }
            if (muted == "") next
            song = c[2] == 0 && ((kind == "noteon" && v[2] == 100) || (kind == "noteoff" && v[2] == 64))
            click = c[2] == 9 && (n[2] == 76 || n[2] == 77)
            if (song || click) started = 1
            if (!started) next
            if (!click && kind == "noteoff" && v[2] == 0) kind = "end"
            else if (!song && !click) next
            printf "%s%s%s %s %.3f\n", (stopped && song ? "AFTER_STOP " : ""), (click ? "click" : ""), kind, n[2],
                (t - muted) * 1000
        }' "$E2E_LOG"
}

# Judges one run and prints its summary: the song's messages in the order of
# the song (all of them, or the first ones when stopped), none before its
# time, a click for every beat up to the last message, none of them early;
# lateness median, p99 and largest, of the song and of the clicks.
#   judge NAME PLAYED_FILE EXPECTED_FILE [stopped]
judge() {
    local name=$1 played=$2 expected=$3 stopped=${4:-}
    local song_played=$E2E_DIR/$name-song.txt
    grep -E '^note(on|off) ' "$played" >"$song_played" || true
    [ -s "$song_played" ] || e2e_fail "$name: nothing of the song was sent after Play (see $E2E_LOG)"
    if grep -q '^AFTER_STOP ' "$played"; then
        e2e_fail "$name: the song went on after the silencing of Stop: $(grep -m3 '^AFTER_STOP ' "$played" | paste -sd'|')"
    fi
    local count
    count=$(wc -l <"$song_played")
    if [ -n "$stopped" ]; then
        [ "$count" -lt "$(wc -l <"$expected")" ] || e2e_fail "$name: the song was not stopped in the middle"
    fi
    e2e_expect_eq "$(cut -d' ' -f1-2 "$song_played")" "$(head -n "$count" "$expected" | cut -d' ' -f1-2)" \
        "$name: the song as played (see $song_played)"
    paste -d' ' "$song_played" <(head -n "$count" "$expected") | awk '{ print "song", $3 - $6 }' >"$E2E_DIR/$name-late.txt"
    # Clicks: the n-th click on is due at n beats, its end 50 ms later.
    local last_ms
    last_ms=$(tail -n 1 "$song_played" | cut -d' ' -f3)
    # Those due before the song's last message sent have all gone out before
    # it, in the order of their moments.
    (grep -E '^click' "$played" || true) | awk -v beat="$BEAT_MS" -v last="$last_ms" '
        $1 == "clicknoteon" { due = ons++ * beat; if (due <= last) print "click", $3 - due, "on" }
        $1 == "clicknoteoff" { due = offs++ * beat + 50; if (due <= last) print "click", $3 - due, "off" }
    ' >>"$E2E_DIR/$name-late.txt"
    local beats clicks
    beats=$(awk -v beat="$BEAT_MS" -v last="$last_ms" 'BEGIN { print int(last / beat) + 1 }')
    clicks=$(awk '$1 == "click" && $3 == "on"' "$E2E_DIR/$name-late.txt" | wc -l)
    e2e_expect_eq "$clicks" "$beats" "$name: clicks for the beats up to the song's last message (see $played)"
    local early
    early=$(awk '$2 < 0 { print; exit }' "$E2E_DIR/$name-late.txt")
    [ -z "$early" ] || e2e_fail "$name: a message left before its time: $early ms (see $E2E_DIR/$name-late.txt)"
    local summary
    summary=$(awk -v name="$name" '
        function stats(what, a, n,    i, j, t) {
            for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
            return sprintf("%s: %d, late by %.3f ms median, %.3f ms p99, %.3f ms at most", what, n,
                a[int((n + 1) / 2)], a[int(n * 0.99 + 0.999)], a[n])
        }
        $1 == "song" { s[++ns] = $2 }
        $1 == "click" { c[++nc] = $2 }
        END { printf "%s: %s; %s\n", name, stats("song messages", s, ns), stats("clicks and their ends", c, nc) }
    ' "$E2E_DIR/$name-late.txt")
    e2e_note "$summary"
    echo "$summary" >>"$E2E_DIR/lateness.txt"
}

# Plays the open song from its start and waits for its end.
play_to_the_end() {
    e2e_press Home
    e2e_wait_idle
    e2e_log_mark "$1"
    e2e_click_on "$E2E_CONTROL_MENU"
    e2e_wait_idle
    e2e_click_on "$E2E_CONTROL_PLAY"
    _song_ended() { [ "$(played_after "$1" | grep -c '^noteoff ')" -ge "$NOTES" ]; }
    e2e_wait_until 60 "the end of the song" _song_ended "$1"
    e2e_click_on "$E2E_MENU_BAR_EMPTY"
    e2e_wait_idle
}

# The songs in a folder of their own, as a user keeps them: the file
# chooser's completion lists what lies beside them.
songs=$E2E_WORK/songs
mkdir -p "$songs"
dense=$songs/dense.mid
big=$songs/big.mid
dense_events "$NOTES" | write_song "$dense" 1000000 1000
dense_messages "$NOTES" >"$E2E_DIR/dense.txt"
dense_events "$BIG_NOTES" | write_song "$big" 1000000 1000
dense_messages "$BIG_NOTES" >"$E2E_DIR/big.txt"
: >"$E2E_DIR/lateness.txt"

# Each part runs the program afresh: a second Open in one run, once a while
# has passed since the first, finds the file chooser drawing its location
# field's cursor for longer than the program is given to go idle.
start_afresh() {
    if [ -n "$VELMORA_PID" ]; then
        e2e_close_window
        e2e_wait_exit
        e2e_expect_eq "$E2E_STATUS" 0 "exit status"
    fi
    rm -f "$E2E_WORK/home/.local/share/recently-used.xbel"
    e2e_start_velmora
    e2e_wait_window
    e2e_wait_idle
    e2e_open_file "$@"
    e2e_click_on "$E2E_MENU_BAR_EMPTY"
}

e2e_start_xvfb

# --- A loop of two bars, ten rounds and the start of the eleventh: 240
# beats a minute at 480 ticks a quarter note, two seconds a round. The note
# selected (key 72) runs across the first bar line, so the loop takes both
# bars; the note of key 64 runs across the loop's end and is ended there.
loop_song=$songs/loop.mid
write_song "$loop_song" 250000 480 <<'EOF'
240 144 60 100
720 128 60 64
1800 144 72 100
2100 128 72 64
3600 144 64 100
4200 128 64 64
EOF
start_afresh "$loop_song"
# The note of key 72, in the view as reading a file leaves it.
e2e_click "$(e2e_tick_x 1950)" $(($(e2e_key_y 72) + E2E_CANVAS_TOP_AFTER_OPEN - E2E_CANVAS_TOP))
e2e_press l
e2e_press Home
e2e_log_mark loop
e2e_press space
_rounds_begun() { [ "$(played_after loop | grep -c '^noteon 60 ')" -ge 11 ]; }
e2e_wait_until 60 "eleven rounds of the loop" _rounds_begun
e2e_log_mark loop-stop
xdotool key space || e2e_fail "could not press Space"
e2e_wait_idle
played_after loop | awk '
    $1 == "noteon" && $2 == 60 { round++ }
    round >= 1 && round <= 10 { print round, $1, $2 }
' >"$E2E_DIR/loop-rounds.txt"
for round in $(seq 2 10); do
    e2e_expect_eq "$(awk -v r="$round" '$1 == r { print $2, $3 }' "$E2E_DIR/loop-rounds.txt")" \
        "$(awk '$1 == 1 { print $2, $3 }' "$E2E_DIR/loop-rounds.txt")" "round $round against round 1"
done
# The song's own end of key 64 lies after the loop: the turn ends it.
e2e_expect_eq "$(awk '$1 == 1 { print $2, $3 }' "$E2E_DIR/loop-rounds.txt" | paste -sd' ')" \
    "noteon 60 noteoff 60 noteon 72 noteoff 72 noteon 64 end 64" "the messages of a round"

start_afresh "$dense"
e2e_press m

# --- The window left alone.
play_to_the_end idle
played_after idle >"$E2E_DIR/idle-played.txt"
judge idle "$E2E_DIR/idle-played.txt" "$E2E_DIR/dense.txt"

# --- Two busy processes beside it, as many as the machine's cores here.
busy=()
for _ in 1 2; do
    (while :; do :; done) &
    busy+=($!)
done
play_to_the_end loaded
kill "${busy[@]}"
wait "${busy[@]}" 2>/dev/null || true
played_after loaded >"$E2E_DIR/loaded-played.txt"
judge loaded "$E2E_DIR/loaded-played.txt" "$E2E_DIR/dense.txt"

# --- A million notes, the window moved, scrolled and zoomed while it plays,
# stopped in the middle.
start_afresh "$big" 120
e2e_press m
e2e_press Home
e2e_log_mark busy
e2e_click_on "$E2E_CONTROL_MENU"
e2e_wait_idle
e2e_click_on "$E2E_CONTROL_PLAY"
e2e_move 600 400
for step in $(seq 1 12); do
    xdotool windowmove "$E2E_WINDOW" $((step * 7)) $((step * 3)) || e2e_fail "could not move the window"
    xdotool keydown ctrl click --repeat 3 --delay 30 $((4 + step % 2)) keyup ctrl || e2e_fail "could not zoom"
    xdotool click --repeat 3 --delay 30 $((6 + step % 2)) || e2e_fail "could not scroll"
done
xdotool windowmove "$E2E_WINDOW" 0 0
e2e_log_mark stop
xdotool key space || e2e_fail "could not press Space"
e2e_wait_idle
played_after busy >"$E2E_DIR/busy-played.txt"
judge busy "$E2E_DIR/busy-played.txt" "$E2E_DIR/big.txt" stopped

# --- Stopped: no thread of the program wakes.
# "TID NAME TICKS" for each thread of the program, TICKS its CPU time; a
# thread that ends while it is read is left out.
threads_ticks() {
    local task comm ticks
    for task in /proc/"$VELMORA_PID"/task/*; do
        comm=$(cat "$task/comm" 2>/dev/null) || continue
        ticks=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$task/stat" 2>/dev/null) || continue
        echo "${task##*/} $comm $ticks"
    done
}
playback_threads=$(threads_ticks | grep -c '^[0-9]* playback ' || true)
[ "$playback_threads" = 0 ] || e2e_fail "a playback thread is left while stopped"
before=$(threads_ticks)
sleep 3
after=$(threads_ticks)
e2e_note "threads while stopped: $(paste -sd',' <<<"$after")"
# Every thread there was uses no more CPU time, and none begins. GLib's
# worker threads that served the file dialog end by themselves a while
# after it: a thread that ended is not one that woke.
changed=$(awk 'NR == FNR { before[$1] = $0; next } !($1 in before) || before[$1] != $0' \
    <(echo "$before") <(echo "$after"))
[ -z "$changed" ] || e2e_fail "threads that used CPU time or began over 3 s while stopped: \
$(paste -sd',' <<<"$changed") (before: $(paste -sd',' <<<"$before"))"

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
