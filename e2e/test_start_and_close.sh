#!/usr/bin/env bash
# The program starts under X with a synthesiser to talk to, shows its window,
# and when the window is closed it silences every key, releases the
# connection and ends with status 0. Beside its output it opens a second
# client that listens to the sequencer's announcements of ports coming and
# going; that one takes no MIDI and ends first.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

# A keyboard that only sends comes first; the two synthesisers after it take
# MIDI, and the lower-numbered one must be chosen.
e2e_start_xvfb
e2e_start_velmora "20:0:midi_generic|hardware:read|subs_read:Keyboard out:USB Keyboard;128:0:midi_generic|synth|software|synthesizer:write|subs_write:Synth input port:Test Synth;129:0:midi_generic|synth:write|subs_write:Other synth:Other Synth"
e2e_wait_window
e2e_wait_idle
# On a screen larger than that, the window opens at 1024 x 768.
e2e_expect_match "$(xdotool getwindowgeometry "$E2E_WINDOW")" 'Geometry: 1024x768' "window size"
shot=$(e2e_screenshot window)
colours=$(convert "$shot" -format %k info:)
[ "$colours" -gt 1 ] || e2e_fail "the window shows a single colour (see $shot)"

opening=$(e2e_log | grep -v '^event ')
me=$(sed -n 's/^open mode=duplex nonblock=1 client=\([0-9]*\)$/\1/p' <<<"$opening")
[ -n "$me" ] || e2e_fail "the sequencer was not opened for output and input, non-blocking: $opening"
watcher=$(sed -n 's/^open mode=input nonblock=1 client=\([0-9]*\)$/\1/p' <<<"$opening")
[ -n "$watcher" ] || e2e_fail "no client was opened to watch the ports: $opening"
e2e_expect_eq "$opening" "open mode=duplex nonblock=1 client=$me
client_name client=$me name=\"My Test Output\"
port_info addr=128:0 name=\"Synth input port\"
port_create client=$me port=0 name=\"Velmora Port\" caps=read|subs_read type=midi_generic|application
subscribe sender=$me:0 dest=128:0 time_update=1 time_real=1 exclusive=0 queue=0
open mode=input nonblock=1 client=$watcher
client_name client=$watcher name=\"Velmora Watcher\"
port_create client=$watcher port=0 name=\"Announcements\" caps=write|no_export type=application
subscribe sender=0:1 dest=$watcher:0 time_update=0 time_real=0 exclusive=0 queue=0
announce type=port_subscribed sender=0:1 dest=$watcher:0 to=$watcher:0
port_create client=$me port=1 name=\"Velmora Input\" caps=write|subs_write type=midi_generic|application
announce type=port_start addr=$me:1 to=$watcher:0" "the opening"

# Frames already asked for must not be taken for what happens at the close.
e2e_wait_idle
e2e_log_mark closing
e2e_close_window
e2e_wait_exit
e2e_expect_eq "$E2E_STATUS" 0 "exit status"
[ ! -s "$E2E_STDERR" ] || e2e_fail "the program wrote to stderr: $(head -c 500 "$E2E_STDERR")"
[ ! -s "$E2E_STDOUT" ] || e2e_fail "the program wrote to stdout: $(head -c 500 "$E2E_STDOUT")"

# After the close: the watcher ends, then the keyboard's port, every key of
# every channel is released, then the output is cleaned up.
expected=$E2E_DIR/expected-at-exit.txt
printf 'close client=%s\nport_delete client=%s port=1\n' "$watcher" "$me" >"$expected"
e2e_mute_lines "source=$me:0 dest=subscribers queue=direct to=128:0" >>"$expected"
cat >>"$expected" <<END
unsubscribe sender=$me:0 dest=128:0 time_update=1 time_real=1 exclusive=0 queue=0
port_delete client=$me port=0
close client=$me
END
e2e_log closing >"$E2E_DIR/at-exit.txt"
diff -u "$expected" "$E2E_DIR/at-exit.txt" >"$E2E_DIR/at-exit.diff" ||
    e2e_fail "what the program sent at exit differs (see $E2E_DIR/at-exit.diff): $(head -n 12 "$E2E_DIR/at-exit.diff")"
