// Reading a Standard MIDI File into the song and writing the song out as one.
#include "declare.h"

Status Velmora::import_midi(const std::string&) { return Status::failure("not implemented"); }
Status Velmora::export_midi(const std::string&) const { return Status::failure("not implemented"); }
