#!/usr/bin/env bash
# A song of a million notes opened through File > Open stays as quick to
# scroll as one of a thousand: the real program opens each file through the
# GTK file chooser, is scrolled sideways and back across its notes, and the
# CPU time it spends per frame drawn is compared. Both songs have the same
# notes in view (one every 240 ticks, 200 ticks long, on keys cycling through
# four octaves), so a frame that grew with the song would show in the ratio.
# Frames are counted by a small preloaded library that wraps the program's
# buffer swap; the stand-in's log is switched off, as writing it costs far
# more per frame than drawing.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

command -v perl >/dev/null || e2e_fail "perl is missing"
command -v cc >/dev/null || e2e_fail "a C compiler (cc) is missing"

# The program's own home and settings (e2e_start_velmora) keep the file
# chooser's recent files out of the machine's.

# The frame counter: every buffer swap adds one to a number kept in a file
# that the test maps, so counting costs no system call per frame.
cat >"$E2E_WORK/frames.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

typedef struct GLFWwindow GLFWwindow;

void glfwSwapBuffers(GLFWwindow* window) {
    static void (*real)(GLFWwindow*);
    static volatile uint64_t* count;
    if (!real) real = (void (*)(GLFWwindow*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
    if (!count) {
        const char* path = getenv("VELMORA_FRAME_COUNT");
        int fd = path ? open(path, O_RDWR) : -1;
        if (fd >= 0) {
            void* at = mmap(NULL, sizeof *count, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (at != MAP_FAILED) count = at;
            close(fd);
        }
    }
    real(window);
    if (count) ++*count;
}
EOF
cc -shared -fPIC -O2 -o "$E2E_WORK/frames.so" "$E2E_WORK/frames.c" -ldl ||
    e2e_fail "could not build the frame counter"
export VELMORA_FRAME_COUNT=$E2E_WORK/frames.count
VELMORA_PRELOAD=$VELMORA_PRELOAD:$E2E_WORK/frames.so

frames_drawn() {
    od -An -t u8 -N 8 "$VELMORA_FRAME_COUNT" | tr -d ' '
}

# A format 0 file of N notes on channel 1, 480 ticks per quarter note.
write_song() {
    perl -e '
        my ($count, $path) = @ARGV;
        my @keys = map { 36 + $_ % 48 } 0 .. 47;
        my $body = "";
        for my $i (0 .. $count - 1) {
            my $key = $keys[$i % 48];
            # Delta 40 (0 for the first), note-on; delta 200, note-off.
            $body .= pack("C*", $i ? 40 : 0, 0x90, $key, 100, 0x81, 0x48, 0x80, $key, 0);
        }
        $body .= pack("C*", 0, 0xFF, 0x2F, 0);
        open(my $out, ">:raw", $path) or die "$path: $!";
        print $out "MThd", pack("NnnnA4N", 6, 0, 1, 480, "MTrk", length $body), $body;
        close($out) or die "$path: $!";
    ' "$1" "$2" || e2e_fail "could not write a song of $1 notes"
}

# Opens FILE through File > Open and waits until the song is drawn.
open_through_dialog() {
    # Reading a million notes and building their index takes a moment in a
    # sanitized build.
    e2e_open_file "$1" 120
    # The File menu stays open behind the dialog; a click on an empty
    # stretch of the menu bar closes it.
    e2e_click_on "$E2E_MENU_BAR_EMPTY"
    e2e_wait_idle
}

# One wheel step, sent once a frame has been drawn for the step before: on
# a loaded machine steps sent at a fixed pace would be taken together into
# one frame, and the frames counted would measure the machine's load.
#   wheel_step BUTTON
wheel_step() {
    local before deadline=$((SECONDS + 10))
    before=$(frames_drawn)
    xdotool click "$1" || e2e_fail "could not scroll"
    until [ "$(frames_drawn)" -gt "$before" ]; do
        [ "$SECONDS" -lt "$deadline" ] || e2e_fail "no frame drawn for a wheel step in 10 s"
        sleep 0.005
    done
}

# Scrolls the canvas right across the notes and back, and down and up a few
# rows, one wheel step at a time, and ends where it began; sets FRAMES and
# TICKS to the frames drawn and the CPU time spent meanwhile.
scroll_across() {
    e2e_move 600 400
    e2e_wait_idle
    local frames_before ticks_before
    frames_before=$(frames_drawn)
    ticks_before=$(e2e_cpu_ticks)
    local button step
    for button in 7 6; do
        for ((step = 0; step < 100; step++)); do wheel_step "$button"; done
        e2e_wait_idle
    done
    for button in 5 4; do
        for ((step = 0; step < 5; step++)); do wheel_step "$button"; done
        e2e_wait_idle
    done
    FRAMES=$(($(frames_drawn) - frames_before))
    TICKS=$(($(e2e_cpu_ticks) - ticks_before))
}

dir=$E2E_WORK/songs
mkdir -p "$dir"
write_song 1000 "$dir/thousand.mid"
write_song 1000000 "$dir/million.mid"

e2e_start_xvfb
results=()
for song in thousand million; do
    head -c 8 /dev/zero >"$VELMORA_FRAME_COUNT"
    E2E_LOG= # no stand-in log: see above
    e2e_start_velmora
    e2e_wait_window
    e2e_wait_idle
    open_through_dialog "$dir/$song.mid"
    e2e_screenshot "$song-opened" >/dev/null
    scroll_across
    e2e_screenshot "$song-scrolled" >/dev/null
    e2e_note "$song notes: $FRAMES frames, $TICKS CPU ticks while scrolling"
    [ "$FRAMES" -ge 100 ] || e2e_fail "$song notes: only $FRAMES frames drawn for 210 wheel steps"
    results+=("$FRAMES" "$TICKS")
    e2e_close_window
    e2e_wait_exit
    e2e_expect_eq "$E2E_STATUS" 0 "exit status with the $song-note song"
    [ ! -s "$E2E_STDOUT" ] || e2e_fail "the program wrote to stdout: $(head -c 500 "$E2E_STDOUT")"
done

hz=$(getconf CLK_TCK)
summary=$(awk -v f1="${results[0]}" -v t1="${results[1]}" -v f2="${results[2]}" -v t2="${results[3]}" -v hz="$hz" 'BEGIN {
    small = t1 / f1; large = t2 / f2
    printf "CPU per frame while scrolling: %.2f ms with 1,000 notes (%d frames), %.2f ms with 1,000,000 notes (%d frames); ratio %.2f\n",
        1000 * small / hz, f1, 1000 * large / hz, f2, (small > 0 ? large / small : 0)
}')
e2e_note "$summary"
echo "$summary" >"$E2E_DIR/frames.txt"
# A frame that walked the whole song would cost hundreds of times more; the
# margin leaves room for a machine shared with other work.
awk -v f1="${results[0]}" -v t1="${results[1]}" -v f2="${results[2]}" -v t2="${results[3]}" \
    'BEGIN { exit !(t2 / f2 <= 3 * (t1 / f1) + 0.1) }' ||
    e2e_fail "a frame of the million-note song costs over three times one of the thousand-note song: $summary"
