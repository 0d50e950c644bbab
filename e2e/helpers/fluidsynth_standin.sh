#!/usr/bin/env bash
# A stand-in for FluidSynth in the end-to-end tests, put on PATH as
# "fluidsynth". Started by the program with FluidSynth's arguments, it makes
# a port appear in the program's sequencer stand-in (through its control
# FIFO) under the names FluidSynth gives its own, "FLUID Synth (PID)" and
# "Synth input port (PID:0)", and keeps it until it is asked to end or its
# standard input ends, as FluidSynth's shell does. With "-a pulseaudio" it
# ends right after its port has appeared, as a FluidSynth whose audio output
# fails does. Each run takes the next client number from 140 on.
#
# It writes what happens to FLUIDSYNTH_STANDIN_LOG, one line each:
#   start PID client=N args=ARGUMENTS
#   audio_failed PID | stopped PID | input_ended PID
set -u
log=${FLUIDSYNTH_STANDIN_LOG:?}
control=${VELMORA_SEQ_CONTROL:?}
runs=$(grep -c '^start ' "$log" 2>/dev/null || true)
client=$((140 + runs))
echo "start $$ client=$client args=$*" >>"$log"
echo "add $client:0:midi_generic|synth|software|synthesizer:write|subs_write:Synth input port ($$\:0):FLUID Synth ($$)" >"$control"

reader=
gone() {
    [ -z "$reader" ] || kill "$reader" 2>/dev/null
    echo "exit $client" >"$control"
    echo "$1 $$" >>"$log"
    exit 0
}
trap 'gone stopped' TERM

if [ "${2:-}" = pulseaudio ]; then
    sleep 0.3
    gone audio_failed
fi
# A job in the background reads /dev/null unless told otherwise.
cat <&0 >/dev/null &
reader=$!
wait "$reader"
reader=
gone input_ended
