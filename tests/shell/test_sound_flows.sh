#!/usr/bin/env bash
# The sound set-up around a stand-in program, with stand-ins for aconnect and
# fluidsynth on PATH (there is no sequencer here): what is started, connected
# and undone, and in which order, as written to a shared log.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sound_script="$here/../../scripts/sound.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# aconnect: prints the canned listings, plus FluidSynth's client while the
# stand-in synthesiser runs; logs connections.
cat > "$work/bin/aconnect" <<'STUB'
#!/usr/bin/env bash
synth() {
    local pid
    pid=$(cat "$STUB_DIR/synth.pid" 2>/dev/null) || return 0
    kill -0 "$pid" 2>/dev/null || return 0
    printf "client 128: 'FLUID Synth (%s)' [type=user,pid=%s]\n    0 'Synth input port (%s:0)'\n" "$pid" "$pid" "$pid"
}
case $1 in
    -o) cat "$STUB_DIR/outputs"; synth ;;
    -l) cat "$STUB_DIR/everything"; synth ;;
    -d) echo "disconnect $2 $3" >> "$STUB_DIR/log" ;;
    *) echo "connect $1 $2" >> "$STUB_DIR/log" ;;
esac
STUB

# fluidsynth: runs until its input closes or it is stopped.
cat > "$work/bin/fluidsynth" <<'STUB'
#!/usr/bin/env bash
echo "fluidsynth $*" >> "$STUB_DIR/log"
[ -z "${STUB_SYNTH_FAILS:-}" ] || exit 1
echo $$ > "$STUB_DIR/synth.pid"
trap 'echo "fluidsynth stopped" >> "$STUB_DIR/log"; rm -f "$STUB_DIR/synth.pid"; exit 0' TERM
while read -r _; do :; done
echo "fluidsynth quit at end of input" >> "$STUB_DIR/log"
rm -f "$STUB_DIR/synth.pid"
STUB

# The program: notes that it ran, then ends as told.
cat > "$work/bin/program" <<'STUB'
#!/usr/bin/env bash
echo "program $*" >> "$STUB_DIR/log"
if [ -n "${STUB_KILL_RUNNER:-}" ]; then kill -TERM "$PPID"; fi
exit "${STUB_STATUS:-0}"
STUB
chmod +x "$work/bin/"*
touch "$work/seq" "$work/font.sf2"

failures=0
fail() {
    echo "FAIL $case_name: $*"
    failures=$((failures + 1))
}

# run CASE OUTPUTS EVERYTHING [VAR=VALUE...]: runs the program under the
# sound set-up in a fresh state directory; leaves $status, $log and $messages.
run() {
    case_name=$1
    local state="$work/$1"
    mkdir -p "$state"
    printf '%s\n' "$2" > "$state/outputs"
    printf '%s\n' "$3" > "$state/everything"
    : > "$state/log"
    shift 3
    # The inner script expands its own arguments.
    # shellcheck disable=SC2016
    env -u PULSE_SERVER XDG_RUNTIME_DIR= PATH="$work/bin:$PATH" STUB_DIR="$state" "$@" \
        bash -c 'set -euo pipefail
                 source "$1"
                 sound_sequencer_device=$2
                 sound_soundfont=$3
                 sound_synth_wait_seconds=1
                 sound_run program --flag' _ "$sound_script" "${SEQ:-$work/seq}" "$work/font.sf2" \
        2> "$state/messages"
    status=$?
    log=$(cat "$state/log")
    messages=$(cat "$state/messages")
    if [ -f "$state/synth.pid" ]; then fail "the synthesiser still runs"; fi
}

expect_log() {
    [ "$log" = "$1" ] || fail "log was:
$log
expected:
$1"
}

expect_status() {
    [ "$status" = "$1" ] || fail "exit status $status, expected $1"
}

through="client 14: 'Midi Through' [type=kernel]
    0 'Midi Through Port-0'"
fluid="client 129: 'FLUID Synth (77)' [type=user,pid=77]
    0 'Synth input port (77:0)'"
routed="client 14: 'Midi Through' [type=kernel]
    0 'Midi Through Port-0'
	Connecting To: 129:0
$fluid
	Connected From: 14:0"
started="fluidsynth -a alsa -m alsa_seq -g 0.6 $work/font.sf2"

# Only the through port: FluidSynth is started, the through port routed to
# it, and both undone after the program; its exit status comes through.
run through-only "$through" "$through" STUB_STATUS=3
expect_log "$started
connect 14:0 128:0
program --flag
disconnect 14:0 128:0
fluidsynth stopped"
expect_status 3

# No destination at all: FluidSynth is started and is what the program picks.
run no-ports "" ""
expect_log "$started
program --flag
fluidsynth stopped"
expect_status 0

# A synthesiser runs already: only the through port is routed to it.
run synth-running "$through
$fluid" "$through
$fluid"
expect_log "connect 14:0 129:0
program --flag
disconnect 14:0 129:0"

# The through port is routed already: nothing is touched.
run already-routed "$through
$fluid" "$routed"
expect_log "program --flag"
[ -z "$messages" ] || fail "said: $messages"

# The program is killed by a signal to the runner: everything is still undone.
run killed "$through" "$through" STUB_KILL_RUNNER=1
expect_log "$started
connect 14:0 128:0
program --flag
disconnect 14:0 128:0
fluidsynth stopped"
expect_status 143

# FluidSynth does not come up: the program runs anyway, after a bounded wait.
run synth-fails "$through" "$through" STUB_SYNTH_FAILS=1
expect_log "$started
program --flag"
[[ $messages == *"FluidSynth did not come up"* ]] || fail "said: $messages"

# A session with a sound server: FluidSynth plays through it.
run pulse "" "" PULSE_SERVER=unix:/run/pulse
expect_log "${started/-a alsa/-a pulseaudio}
program --flag
fluidsynth stopped"

# No sequencer device: a clear message, a failure, and no program.
SEQ="$work/missing" run no-sequencer "$through" "$through"
expect_log ""
[ "$status" -ne 0 ] || fail "exit status 0"
[[ $messages == *"no ALSA sequencer"* && $messages == *"modprobe snd-seq"* ]] || fail "said: $messages"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all flows as expected"
