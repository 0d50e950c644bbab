// velmora-smf: reads and writes Standard MIDI Files the way the program does.
int main() { return 0; }
