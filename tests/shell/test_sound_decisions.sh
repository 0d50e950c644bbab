#!/usr/bin/env bash
# The sound set-up's decisions, case by case, on listings as aconnect prints
# them: which port Velmora would pick, and what run.sh does about it.
# The listings are named in the table below and read by name (${!outputs}).
# shellcheck disable=SC2034
set -uo pipefail
source "$(dirname "$0")/../../scripts/sound.sh"

failures=0
check() {
    local name=$1 got=$2 want=$3
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: got '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

tab=$'\t'

# --- aconnect -o listings -------------------------------------------------
through_only="client 14: 'Midi Through' [type=kernel]
    0 'Midi Through Port-0'"

through_fluid="client 14: 'Midi Through' [type=kernel]
    0 'Midi Through Port-0'
client 128: 'FLUID Synth (4242)' [type=user,pid=4242]
    0 'Synth input port (4242:0)'"

# A USB keyboard's port comes before any program's port.
usb_only="client 20: 'Keystation 49' [type=kernel,card=1]
    0 'Keystation 49 MIDI 1'"

through_usb_fluid="client 14: 'Midi Through' [type=kernel]
    0 'Midi Through Port-0'
client 20: 'Keystation 49' [type=kernel,card=1]
    0 'Keystation 49 MIDI 1'
client 128: 'FLUID Synth (4242)' [type=user,pid=4242]
    0 'Synth input port (4242:0)'"

through_usb="client 14: 'Midi Through' [type=kernel]
    0 'Midi Through Port-0'
client 20: 'Keystation 49' [type=kernel,card=1]
    0 'Keystation 49 MIDI 1'"

# Listed out of order: the lowest client and then the lowest port wins, and
# numbers compare as numbers (9 < 14 < 128), not as text.
out_of_order="client 130: 'TiMidity' [type=user,pid=977]
    3 'TiMidity port 3 '
    0 'TiMidity port 0 '
client 14: 'Midi Through' [type=kernel]
    2 'Midi Through Port-2'
    1 'Midi Through Port-1'
client 128: 'FLUID Synth (4242)' [type=user,pid=4242]
    0 'Synth input port (4242:0)'"

# A program whose name merely contains the words is not the through client.
user_named_through="client 129: 'Midi Through Helper' [type=user,pid=12]
    0 'in              '"

nothing=""

# --- aconnect -l listings -------------------------------------------------
system_ports="client 0: 'System' [type=kernel]
    0 'Timer           '
${tab}Connecting To: 142:0
    1 'Announce        '
${tab}Connecting To: 142:0, 129:0"

l_plain="$system_ports
$through_fluid"

l_routed="$system_ports
client 14: 'Midi Through' [type=kernel]
    0 'Midi Through Port-0'
${tab}Connecting To: 128:0[real:0]
client 128: 'FLUID Synth (4242)' [type=user,pid=4242]
    0 'Synth input port (4242:0)'
${tab}Connected From: 14:0[real:0]"

# Only the receiver's side shows the subscription.
l_routed_from_receiver="$system_ports
$through_only
client 128: 'FLUID Synth (4242)' [type=user,pid=4242]
    0 'Synth input port (4242:0)'
${tab}Connected From: 20:0, 14:0[ex]"

# A keyboard plays into the through port: that does not make it audible.
l_fed_only="$system_ports
client 14: 'Midi Through' [type=kernel]
    0 'Midi Through Port-0'
${tab}Connected From: 20:0
client 20: 'Keystation 49' [type=kernel,card=1]
    0 'Keystation 49 MIDI 1'
${tab}Connecting To: 14:0"

# Another through port is routed, not the one Velmora picks.
l_other_routed="$system_ports
client 14: 'Midi Through' [type=kernel]
    0 'Midi Through Port-0'
    1 'Midi Through Port-1'
${tab}Connecting To: 128:0
client 128: 'FLUID Synth (4242)' [type=user,pid=4242]
    0 'Synth input port (4242:0)'
${tab}Connected From: 14:1"

# name | aconnect -o | aconnect -l | chosen port | plan
while IFS='|' read -r name outputs everything chosen plan; do
    [ -n "$name" ] || continue
    check "$name: chosen" "$(sound_chosen_port "${!outputs}")" "$chosen"
    check "$name: plan" "$(sound_plan "${!outputs}" "${!everything}")" "$plan"
done <<'TABLE'
no ports at all|nothing|system_ports||start
only Midi Through|through_only|through_only|14:0|start
Midi Through and FluidSynth|through_fluid|l_plain|14:0|connect 14:0 128:0
through already routed|through_fluid|l_routed|14:0|none
through routed, seen from the receiver|through_fluid|l_routed_from_receiver|14:0|none
through only fed by a keyboard|through_usb|l_fed_only|14:0|connect 14:0 20:0
another through port routed|through_fluid|l_other_routed|14:0|connect 14:0 128:0
hardware USB port only|usb_only|usb_only|20:0|none
program preferred over hardware|through_usb_fluid|through_usb_fluid|14:0|connect 14:0 128:0
clients out of order|out_of_order|out_of_order|14:1|connect 14:1 128:0
program named like the through port|user_named_through|user_named_through|129:0|none
TABLE

# The synthesiser that was just started is the client that is new.
check "new port" "$(sound_new_port "$through_usb" "$through_usb_fluid")" "128:0"
check "new port after none" "$(sound_new_port "" "$through_fluid")" "128:0"
check "no new port yet" "$(sound_new_port "$through_fluid" "$through_fluid")" ""

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
check "drivers without a sound server" "$(sound_audio_drivers "$runtime" "")" "alsa"
check "drivers with PULSE_SERVER" "$(sound_audio_drivers "" "unix:/x")" "pulseaudio alsa"
mkdir -p "$runtime/pulse"
python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$runtime/pulse/native"
check "drivers with a session socket" "$(sound_audio_drivers "$runtime" "")" "pulseaudio alsa"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all decisions as expected"
