// The General MIDI program labels and the choice of a program for the
// current track.
#include "instruments.h"

#include <algorithm>

// Holds the 128 program labels, indexed by program number, and gives the current track a program.
// choose_instrument turns the track into a channel, stores the program in track_programs, asks for
// a middle C preview only when the preview is Idle, and replaces every program change of that
// channel with a single one at the head of the event list, so that channel ends with exactly one
// program change.
const std::array<std::string_view, 128> INSTRUMENT_NAMES = {
    // 0 - 7
    "0 Acoustic Grand Piano", "1 Bright Acoustic Piano", "2 Electric Grand Piano", "3 Honky-tonk Piano",
    "4 Rhodes Piano", "5 Chorused Piano", "6 Harpsichord", "7 Clavinet",
    // 8 - 15
    "8 Celesta", "9 Glockenspiel", "10 Music box", "11 Vibraphone", "12 Marimba", "13 Xylophone",
    "14 Tubular Bells", "15 Dulcimer",
    // 16 - 23
    "16 Hammond Organ", "17 Percussive Organ", "18 Rock Organ", "19 Church Organ", "20 Reed Organ",
    "21 Accordion", "22 Harmonica", "23 Tango Accordion",
    // 24 - 31
    "24 Acoustic Guitar (nylon)", "25 Acoustic Guitar (steel)", "26 Electric Guitar (jazz)",
    "27 Electric Guitar (clean)", "28 Electric Guitar (muted)", "29 Overdriven Guitar", "30 Distortion Guitar",
    "31 Guitar Harmonics",
    // 32 - 39
    "32 Acoustic Bass", "33 Electric Bass (finger)", "34 Electric Bass (pick)", "35 Fretless Bass",
    "36 Slap Bass 1", "37 Slap Bass 2", "38 Synth Bass 1", "39 Synth Bass 2",
    // 40 - 47
    "40 Violin", "41 Viola", "42 Cello", "43 Contrabass", "44 Tremolo Strings", "45 Pizzicato Strings",
    "46 Orchestral Harp", "47 Timpani",
    // 48 - 55
    "48 String Ensemble 1", "49 String Ensemble 2", "50 Synth Strings 1", "51 Synth Strings 2",
    "52 Choir Aahs", "53 Voice Oohs", "54 Synth Voice", "55 Orchestra Hit",
    // 56 - 63
    "56 Trumpet", "57 Trombone", "58 Tuba", "59 Muted Trumpet", "60 French Horn", "61 Brass Section",
    "62 Synth Brass 1", "63 Synth Brass 2",
    // 64 - 71
    "64 Soprano Sax", "65 Alto Sax", "66 Tenor Sax", "67 Baritone Sax", "68 Oboe", "69 English Horn",
    "70 Bassoon", "71 Clarinet",
    // 72 - 79
    "72 Piccolo", "73 Flute", "74 Recorder", "75 Pan Flute", "76 Bottle Blow", "77 Shakuhachi", "78 Whistle",
    "79 Ocarina",
    // 80 - 87
    "80 Lead 1 (square)", "81 Lead 2 (sawtooth)", "82 Lead 3 (calliope lead)", "83 Lead 4 (chiffer lead)",
    "84 Lead 5 (charang)", "85 Lead 6 (voice)", "86 Lead 7 (fifths)", "87 Lead 8 (brass + lead)",
    // 88 - 95
    "88 Pad 1 (new age)", "89 Pad 2 (warm)", "90 Pad 3 (polysynth)", "91 Pad 4 (choir)", "92 Pad 5 (bowed)",
    "93 Pad 6 (metallic)", "94 Pad 7 (halo)", "95 Pad 8 (sweep)",
    // 96 - 103
    "96 FX 1 (rain)", "97 FX 2 (soundtrack)", "98 FX 3 (crystal)", "99 FX 4 (atmosphere)",
    "100 FX 5 (brightness)", "101 FX 6 (goblins)", "102 FX 7 (echoes)", "103 FX 8 (sci-fi)",
    // 104 - 111
    "104 Sitar", "105 Banjo", "106 Shamisen", "107 Koto", "108 Kalimba", "109 Bagpipe", "110 Fiddle",
    "111 Shana",
    // 112 - 119
    "112 Tinkle Bell", "113 Agogo", "114 Steel Drums", "115 Woodblock", "116 Taiko Drum", "117 Melodic Tom",
    "118 Synth Drum", "119 Reverse Cymbal",
    // 120 - 127
    "120 Guitar Fret Noise", "121 Breath Noise", "122 Seashore", "123 Bird Tweet", "124 Telephone Ring",
    "125 Helicopter", "126 Applause", "127 Gunshot",
};

void choose_instrument(Velmora& app, uint8_t program) {
    // Tracks share channels sixteen apart: track 17 and track 1 both give channel 1, so both write
    // the same entry of track_programs and the same program change.
    const uint8_t channel = static_cast<uint8_t>(app.track % 16);
    app.track_programs[channel] = program;
    // A preview already starting or sounding is left to finish undisturbed.
    if (app.preview_state == PreviewState::Idle) {
        app.current_channel = channel;
        app.current_key = 60;
        app.current_program = program;
        app.preview_state = PreviewState::Start;
    }
    // Removing every match keeps the other events in their order, the same
    // result as taking them out one by one from the end, in one pass.
    app.notes.remove_if([channel](const MidiNote& e) {
        // Only program changes on this channel match; notes and program changes of other channels
        // stay where they are.
        return e.kind == EventKind::ProgramChange && e.channel == channel;
    });
    MidiNote change;
    // Tick 0 together with insert_first makes this the first event of the song, ahead of any note
    // that also starts at tick 0.
    change.file_track = 0;
    change.tick = 0;
    change.channel = channel;
    change.program = program;
    change.kind = EventKind::ProgramChange;
    app.notes.insert_first(change);
}
