#!/usr/bin/env bash
# Playing a song in the real program: a song read from a file, then
# Control > First and Control > Play. Every event goes out in the first frame
# at or after its time in the song and none before, so no event is late by
# more than a frame, and the song does not drift against the wall clock.
#
# The judgement needs no figure for how long a frame may take: the song has
# an event every 5 ms, more often than frames come, so every frame that
# playback draws sends something, and the stand-in's time stamps show when
# each frame ran. The lateness figures are printed, not held to a limit.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# The song: 1000 ticks per quarter note at 60 beats per minute, so that a
# tick is a millisecond. After a rest of FIRST_MS, note I starts at
# FIRST_MS + 10 I ms and ends 5 ms later, on keys rising through two octaves.
NOTES=400
FIRST_MS=400
# Messages logged this close together belong to one frame: frames are paced
# at least 1/60 s apart, while one frame sends its events back to back.
# Frames that run together only make the judgement below less strict; should
# a stall split one frame's messages, it stays sound, the run two back being
# then the frame before, which read its clock microseconds before its last
# message.
SAME_FRAME_MS=5

# Writes the song as a format 0 file.
write_song() {
    local bytes=() i key track_length
    bytes+=(00 ff 51 03 0f 42 40)                       # tempo: 1000000 us per quarter note
    bytes+=("$(printf '%02x %02x' $((0x80 | FIRST_MS >> 7)) $((FIRST_MS & 0x7f)))")
    for ((i = 0; i < NOTES; i++)); do
        key=$(printf '%02x' $((48 + i % 24)))
        ((i == 0)) || bytes+=(05)
        bytes+=(90 "$key" 64 05 80 "$key" 40)            # note-off velocity 64, unlike a mute's 0
    done
    bytes+=(00 ff 2f 00)
    read -r -a bytes <<<"${bytes[*]}"
    track_length=${#bytes[@]}
    {
        printf 'MThd\0\0\0\6\0\0\0\1\3\350' # format 0, one track, 1000 ticks per quarter note
        printf 'MTrk'
        hex_bytes $((track_length >> 24 & 255)) $((track_length >> 16 & 255)) \
            $((track_length >> 8 & 255)) $((track_length & 255))
        printf '%b' "$(printf '\\x%s' "${bytes[@]}")"
    } >"$1"
}

# Writes the numbers given as bytes.
hex_bytes() {
    local n
    for n in "$@"; do printf '%b' "$(printf '\\x%02x' "$n")"; done
}

# What the song sends, one line per event: "KIND KEY DUE_MS".
song_events() {
    local i key
    for ((i = 0; i < NOTES; i++)); do
        key=$((48 + i % 24))
        echo "noteon $key $((FIRST_MS + 10 * i))"
        echo "noteoff $key $((FIRST_MS + 10 * i + 5))"
    done
}

song=$E2E_WORK/dense.mid
write_song "$song"
song_events >"$E2E_DIR/song.txt"

e2e_start_xvfb
e2e_start_velmora
e2e_wait_window
e2e_wait_idle
e2e_open_file "$song"
e2e_click_on "$E2E_CONTROL_MENU"
e2e_wait_idle
e2e_click_on "$E2E_CONTROL_FIRST"
e2e_wait_idle
e2e_log_mark play
e2e_click_on "$E2E_CONTROL_MENU"
e2e_wait_idle
e2e_click_on "$E2E_CONTROL_PLAY"
# Playback asks for frames until the song has ended; then the program idles.
_song_ended() { [ "$(grep -c ' velocity=64 ' "$E2E_LOG")" -ge "$NOTES" ]; }
e2e_wait_until 60 "the end of the song" _song_ended
e2e_wait_idle

# The song's own events after Play, "KIND KEY SENT_S", and the time the mute
# of Play ended (every key of every channel released, in order), which is
# before Play read its clock.
awk -v mark="mark play" '
    $0 == mark { after = 1; next }
    !after || $1 != "event" { next }
    {
        t = $NF; sub(/^t=/, "", t)
        split($3, c, "="); split($4, n, "="); split($5, v, "=")
        if ($2 == "type=noteoff" && v[2] == 0) {
            if (c[2] * 128 + n[2] == run) { run++; if (run == 2048) { run = 0; muted = t } }
            next
        }
        if (start == "") { start = muted; print "start " start }
        kind = $2; sub(/^type=/, "", kind)
        print kind, n[2], t
    }' "$E2E_LOG" >"$E2E_DIR/played.txt"

start=$(sed -n 's/^start //p' "$E2E_DIR/played.txt")
[ -n "$start" ] || e2e_fail "nothing of the song was sent after Play (see $E2E_LOG)"
e2e_expect_eq "$(grep -v '^start ' "$E2E_DIR/played.txt" | cut -d' ' -f1-2)" "$(cut -d' ' -f1-2 "$E2E_DIR/song.txt")" \
    "the song as played (see $E2E_DIR/played.txt)"

# Frames are the runs of messages; times are in ms from the end of Play's
# mute. Play read its clock some s >= 0 ms after that; playback's position in
# a frame is the time since then less under 1 ms (it counts whole
# milliseconds and keeps the rest for the next frame). So, for an event E due
# at D and sent at T in frame J:
#   - not early:     D <= position in J <= T - s, so s <= T - D;
#   - not late by more than a frame: frame J-1 did not find E due, so D >
#     its position > (its clock reading) - s - 1, and it read its clock
#     after frame J-2 had sent its last message L: s > L - D - 1.
# Both hold for every event exactly when some start s fits them all.
grep -v '^start ' "$E2E_DIR/played.txt" | paste -d' ' - "$E2E_DIR/song.txt" |
    awk -v start="$start" -v gap="$SAME_FRAME_MS" '
    function sorted_middle(a, n,    i, j, t) {
        for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
        return a[int((n + 1) / 2)]
    }
    {
        sent = ($3 - start) * 1000; due = $6
        if (NR == 1 || sent - last_sent > gap) {
            frames++
            if (frames > 1) interval[frames - 1] = sent - frame_start[frames - 1]
            frame_start[frames] = sent
            two_back = frames > 2 ? frame_last[frames - 2] : ""
        }
        frame_last[frames] = sent
        last_sent = sent
        late = sent - due
        lateness[NR] = late
        if (NR == 1 || late < s_most) { s_most = late; s_most_at = NR }
        if (two_back != "" && (s_least == "" || two_back - due - 1 > s_least)) {
            s_least = two_back - due - 1; s_least_at = NR
        }
        printf "%s %s due at %d ms, sent at %.3f ms in frame %d, %.3f ms after its time\n", $1, $2, due, sent, frames, late
    }
    END {
        intervals = frames - 1
        interval_median = sorted_middle(interval, intervals)
        late_median = sorted_middle(lateness, NR)
        printf "SUMMARY %d events in %d frames, %.1f ms apart (median; longest %.1f ms); ", NR, frames,
            interval_median, interval[intervals]
        printf "sent after their time by %.1f ms at least, %.1f ms median, %.1f ms at most ", lateness[1], late_median,
            lateness[NR]
        printf "(counted from the end of Play'"'"'s mute; the frames fit Play reading its clock %.1f to %.1f ms after it)\n",
            s_least < 0 ? 0 : s_least, s_most
        if (s_most < 0) print "FAULT event " s_most_at " was sent before its time"
        else if (s_least != "" && s_least >= s_most)
            print "FAULT event " s_least_at " went out more than a frame after its time, or the song drifted"
    }' >"$E2E_DIR/timing.txt"

summary=$(grep '^SUMMARY ' "$E2E_DIR/timing.txt" | cut -d' ' -f2-)
e2e_note "playback: $summary"
if grep -q '^FAULT ' "$E2E_DIR/timing.txt"; then
    e2e_fail "playback timing: $(grep '^FAULT ' "$E2E_DIR/timing.txt" | cut -d' ' -f2-) (see $E2E_DIR/timing.txt)"
fi

e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
