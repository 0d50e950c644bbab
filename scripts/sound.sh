# shellcheck shell=bash
# Makes sure something audible listens before Velmora starts, and undoes
# whatever it set up once Velmora has ended. Sourced by run.sh and the tests.
#
# Velmora sends MIDI to the first destination port of the ALSA sequencer,
# lowest client then lowest port, and makes no sound of its own. On most
# desktops that port is the kernel's "Midi Through" port, which only passes
# the MIDI on to whoever is connected to it, and often nobody is.
#
# What counts as a synthesiser: every destination port other than the kernel's
# Midi Through client. `aconnect -o` lists the ports that take writes and
# subscriptions, but not their types, so the script cannot tell a sound module
# from a MIDI keyboard's input port or another program's input; it trusts that
# whatever the user has running or plugged in is meant to be played. The one
# thing known to be silent is the through port, so only that is helped along:
#   - no destination at all: start FluidSynth, which Velmora then picks;
#   - Velmora would pick a through port that passes its MIDI on to nobody:
#     connect it to a synthesiser (a running program's port rather than a
#     hardware port, since a program the user started is there to be heard),
#     starting FluidSynth first when there is none;
#   - anything else (a synthesiser comes first, or the through port is already
#     routed somewhere) is left exactly as it is.
#
# The decision functions are pure: they read listings in the format that
# `aconnect -o` and `aconnect -l` print and write their answer to stdout.

# Settings; the tests point them elsewhere.
sound_sequencer_device=/dev/snd/seq
sound_soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
sound_synth_wait_seconds=10

# One line per port of an aconnect listing: "CLIENT PORT KIND", KIND being
# through, kernel (hardware) or user (a program), in the order Velmora walks
# them. aconnect prints clients in ascending order already; sorting keeps the
# decisions right for listings put together any other way.
sound_ports() {
    printf '%s\n' "$1" | awk '
        /^client [0-9]+: / {
            client = $2; sub(/:$/, "", client)
            kind = ($0 ~ /\[type=kernel/) ? "kernel" : "user"
            if (kind == "kernel" && $0 ~ /^client [0-9]+: .Midi Through. /) kind = "through"
            next
        }
        /^ +[0-9]+ / && client != "" { print client, $1, kind }
    ' | sort -n -k1,1 -k2,2
}

# The port Velmora would send to ("CLIENT:PORT"), from an `aconnect -o`
# listing; nothing when there is none.
sound_chosen_port() {
    sound_ports "$1" | awk 'NR == 1 { print $1 ":" $2 }'
}

# Succeeds when ADDRESS is a port of the kernel's through client.
sound_is_through_port() {
    local listing=$1 address=$2
    sound_ports "$listing" | awk -v want="$address" '
        $1 ":" $2 == want && $3 == "through" { found = 1 }
        END { exit !found }'
}

# The synthesiser to connect a through port to, from an `aconnect -o`
# listing: the first port of a program, else the first hardware port.
sound_synth_port() {
    sound_ports "$1" | awk '
        $3 == "user" && user == "" { user = $1 ":" $2 }
        $3 == "kernel" && kernel == "" { kernel = $1 ":" $2 }
        END { if (user != "") print user; else if (kernel != "") print kernel }'
}

# Succeeds when the port ADDRESS already passes its events on to someone,
# from an `aconnect -l` listing. Its subscribers show up as "Connecting To"
# under the port itself and as "Connected From" under each receiver; MIDI
# that is connected *into* the through port does not make it audible.
sound_port_routed() {
    local listing=$1 address=$2
    printf '%s\n' "$listing" | awk -v want="$address" '
        /^client [0-9]+: / { client = $2; sub(/:$/, "", client); here = ""; next }
        /^ +[0-9]+ / { here = client ":" $1; next }
        /Connecting To:/ && here == want { found = 1 }
        /Connected From:/ {
            line = $0; sub(/.*Connected From:/, "", line)
            n = split(line, senders, /,/)
            for (i = 1; i <= n; i++) {
                sender = senders[i]
                gsub(/[[:space:]]/, "", sender); sub(/\[.*/, "", sender)
                if (sender == want) found = 1
            }
        }
        END { exit !found }'
}

# What to do before Velmora starts, from the `aconnect -o` and `aconnect -l`
# listings: "none", "start" (start a synthesiser, then decide again) or
# "connect SENDER RECEIVER".
sound_plan() {
    local outputs=$1 everything=$2 chosen synth
    chosen=$(sound_chosen_port "$outputs")
    if [ -z "$chosen" ]; then
        echo start
        return
    fi
    if ! sound_is_through_port "$outputs" "$chosen" || sound_port_routed "$everything" "$chosen"; then
        echo none
        return
    fi
    synth=$(sound_synth_port "$outputs")
    if [ -z "$synth" ]; then
        echo start
    else
        echo "connect $chosen $synth"
    fi
}

# The first destination port, other than a through port, of a client that
# the BEFORE listing did not have: the synthesiser that was just started.
sound_new_port() {
    local before=$1 after=$2 clients
    clients=$(sound_ports "$before" | awk '{ print $1 }')
    sound_ports "$after" | awk -v clients="$clients" '
        BEGIN { n = split(clients, list, "\n"); for (i = 1; i <= n; i++) old[list[i]] = 1 }
        !($1 in old) && $3 != "through" && found == "" { found = $1 ":" $2 }
        END { if (found != "") print found }'
}

# FluidSynth's audio drivers to try, best first: the sound server when the
# session has one (PipeWire serves the PulseAudio protocol too), then ALSA.
sound_audio_drivers() {
    local runtime_dir=$1 pulse_server=$2
    if [ -n "$pulse_server" ] || { [ -n "$runtime_dir" ] && [ -S "$runtime_dir/pulse/native" ]; }; then
        echo pulseaudio alsa
    else
        echo alsa
    fi
}

# What was set up, so that it can be undone.
sound_started_pid=""
sound_connected=()

sound_say() {
    echo "run.sh: $*" >&2
}

# Succeeds when the ALSA sequencer device exists; says what to do otherwise.
sound_check_sequencer() {
    local device=$sound_sequencer_device
    if [ -e "$device" ]; then
        return 0
    fi
    sound_say "this machine has no ALSA sequencer ($device is missing), so Velmora has nothing to send MIDI to."
    sound_say "Load it with: sudo modprobe snd-seq"
    return 1
}

# Starts FluidSynth in the background and waits (bounded) until its port is
# listed. Its interactive shell keeps it running for as long as its standard
# input stays open; without the shell it would quit at once.
sound_start_synth() {
    local before=$1 driver waited port
    local limit=$sound_synth_wait_seconds
    if ! command -v fluidsynth >/dev/null; then
        sound_say "FluidSynth is not installed; starting without a synthesiser."
        return 1
    fi
    if [ ! -r "$sound_soundfont" ]; then
        sound_say "the sound font $sound_soundfont is missing; starting without a synthesiser."
        return 1
    fi
    for driver in $(sound_audio_drivers "${XDG_RUNTIME_DIR:-}" "${PULSE_SERVER:-}"); do
        # shellcheck disable=SC2034  # the coprocess keeps FluidSynth's input open
        coproc SOUND_SYNTH { exec fluidsynth -a "$driver" -m alsa_seq -g 0.6 "$sound_soundfont" >/dev/null 2>&1; }
        sound_started_pid=$SOUND_SYNTH_PID
        waited=0
        port=""
        while [ -z "$port" ] && kill -0 "$sound_started_pid" 2>/dev/null && [ "$waited" -lt $((limit * 10)) ]; do
            sleep 0.1
            waited=$((waited + 1))
            port=$(sound_new_port "$before" "$(aconnect -o 2>/dev/null)")
        done
        # A synthesiser whose sound output fails gives up right after its
        # MIDI port has appeared.
        if [ -n "$port" ]; then
            sleep 0.3
            if kill -0 "$sound_started_pid" 2>/dev/null; then
                sound_say "started FluidSynth (audio: $driver) on port $port for sound; it stops when Velmora ends."
                return 0
            fi
        fi
        sound_stop_synth
    done
    sound_say "FluidSynth did not come up; starting without a synthesiser."
    return 1
}

sound_stop_synth() {
    local pid=$sound_started_pid tries=0
    [ -n "$pid" ] || return 0
    sound_started_pid=""
    kill -TERM "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 30 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Sets up sound as sound_plan decides. Never fails: Velmora starts anyway and
# reports itself when it has no port to send to.
sound_prepare() {
    local outputs everything plan action sender receiver
    if ! command -v aconnect >/dev/null; then
        sound_say "aconnect (alsa-utils) is not installed; not checking for a synthesiser."
        return 0
    fi
    outputs=$(aconnect -o 2>/dev/null) || true
    everything=$(aconnect -l 2>/dev/null) || true
    plan=$(sound_plan "$outputs" "$everything")
    if [ "$plan" = start ]; then
        sound_start_synth "$outputs" || return 0
        outputs=$(aconnect -o 2>/dev/null) || true
        everything=$(aconnect -l 2>/dev/null) || true
        plan=$(sound_plan "$outputs" "$everything")
    fi
    read -r action sender receiver <<<"$plan"
    if [ "$action" = connect ]; then
        if aconnect "$sender" "$receiver"; then
            sound_connected=("$sender" "$receiver")
            sound_say "connected the through port $sender to the synthesiser $receiver while Velmora runs."
        else
            sound_say "could not connect $sender to $receiver; Velmora will be silent."
        fi
    fi
    return 0
}

sound_cleanup() {
    if [ ${#sound_connected[@]} -eq 2 ]; then
        aconnect -d "${sound_connected[@]}" 2>/dev/null || true
        sound_connected=()
    fi
    sound_stop_synth
}

# Runs COMMAND as a child with sound set up around it, undoes the set-up when
# it ends (also on Ctrl-C or a kill) and returns its exit status.
sound_run() {
    local status=0
    sound_check_sequencer || return 1
    trap sound_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    sound_prepare
    "$@" || status=$?
    sound_cleanup
    trap - EXIT INT TERM HUP
    return "$status"
}
