// The song-file commands of odemo-data (check, info, render).
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace datatool {

// Validates a song file; prints what is wrong (block, field, offset, value,
// what was expected). 0 when valid, 1 otherwise.
int SongCheck(const std::string& path, std::ostream& out);
// Describes a song: title, tempo, samples, tracks.
int SongInfo(const std::string& path, std::ostream& out);
// render SONG.TUN OUT.wav [--rate HZ] [--voices N] [--seconds S]; args are
// what follows "render".
int SongRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace datatool
