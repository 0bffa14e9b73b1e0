/*
 * Prints what the song parser found, either as a verdict or as a full description. Both commands
 * read the whole file into memory, pass it to ParseSongFile and write its SongFileInfo to the
 * caller's stream. The parser decides what is an error or a warning; here that only shapes the
 * text and the result, which is 1 when there are errors. The description is printed even then,
 * from whatever fields were filled before parsing stopped.
 */
#include "tools/odemo-data/song_commands.h"

#include <iomanip>

#include "support/real6.h"
#include "tools/odemo-data/picture_files.h"
#include "tools/odemo-data/song_file.h"

namespace datatool {

int SongCheck(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> bytes;
  if (!ReadFileOrSay(path, bytes, out)) return 1;
  SongFileInfo info = ParseSongFile(bytes);
  for (const auto& e : info.errors) out << path << ": " << e << "\n";
  for (const auto& w : info.warnings) out << path << ": warning: " << w << "\n";
  // Warnings have been printed by now but do not count against the file.
  if (!info.errors.empty()) return 1;
  // `last_track` is the highest track number, counted from 0, so a value of 3 means 4 tracks.
  out << path << ": valid song, " << int(info.sample_count) << " samples, "
      << int(info.last_track) + 1 << " tracks\n";
  return 0;
}

int SongInfo(const std::string& path, std::ostream& out) {
  std::vector<uint8_t> bytes;
  if (!ReadFileOrSay(path, bytes, out)) return 1;
  SongFileInfo info = ParseSongFile(bytes);
  // The tempo divides the song rate, so a tempo of 0 is shown as 0 steps a second instead of
  // dividing by zero.
  double steps_per_s = info.tempo ? double(format::kSongRateHz) / info.tempo : 0;
  out << path << " (" << info.file_size << " bytes)\n";
  out << "Title:       \"" << info.title << "\"\n";
  out << "Description: \"" << info.description << "\"\n";
  // std::fixed and the precision stay set on the stream, so the numbers printed later set their
  // own precision again.
  out << "Tempo:       " << info.tempo << " (" << std::fixed << std::setprecision(3) << steps_per_s
      << " steps/s)\n";
  out << "LoopSong:    " << (info.loop_song ? "yes" : "no") << " (" << int(info.loop_song) << ")\n";
  out << "Aux:         " << int(info.aux1) << ", " << int(info.aux2) << "\n";
  out << "Samples:     " << int(info.sample_count) << "\n";
  for (size_t i = 0; i < info.samples.size(); ++i) {
    const auto& s = info.samples[i];
    double t = support::Real6::FromBytes(s.tuning).value().ToDouble();
    // setw holds for one output only, but std::left lasts, so std::right must follow before the
    // length columns.
    out << "  " << std::setw(2) << i + 1 << " " << std::left << std::setw(8) << s.name << "."
        << std::setw(3) << s.extension << std::right << "  length " << std::setw(5) << s.length;
    // A loop length of 0 means the sample plays once. A loop lies at the end of the sample: length
    // 1000 with loop 400 starts from 600.
    if (s.loop_length)
      out << "  loop " << std::setw(5) << s.loop_length << " (from " << s.length - s.loop_length
          << ")";
    else
      out << "  one-shot          ";
    out << "  tuning " << std::setprecision(6) << double(t) << " (" << std::setprecision(1)
        << double(t * format::kSongRateHz) << " bytes/s at note 60)\n";
  }
  out << "Tracks:      " << int(info.last_track) + 1 << "\n";
  for (size_t i = 0; i < info.tracks.size(); ++i) {
    const auto& t = info.tracks[i];
    out << "  " << std::setw(2) << i << "  length " << std::setw(4) << t.length << " steps ("
        << std::setprecision(1) << (info.tempo ? t.length * double(info.tempo) / format::kSongRateHz : 0)
        << " s), " << t.notes << " notes" << (t.loop_track ? ", loops" : "");
    // With no sounding note there are no volume figures to show, so the whole part is left out.
    if (!t.samples_used.empty()) {
      out << ", volume " << std::setprecision(1) << t.mean_volume << " (" << t.min_volume << ".."
          << t.max_volume << "), samples";
      for (int s : t.samples_used) out << " " << s;
    }
    out << "\n";
  }
  for (const auto& e : info.errors) out << "error: " << e << "\n";
  for (const auto& w : info.warnings) out << "warning: " << w << "\n";
  return info.errors.empty() ? 0 : 1;
}

}  // namespace datatool
