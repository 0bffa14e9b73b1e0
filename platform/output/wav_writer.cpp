/*
 * Writes mono PCM WAV files through a memory buffer. Each Flush appends the buffered bytes and
 * then rewrites the header at the front, so the sizes there match what has been written so far. A
 * write error stays in failed_ until the next Open.
 */
#include "platform/output/wav_writer.h"

#include <algorithm>

#include "platform/host/host_files.h"

namespace pc {
namespace {

// Lowest byte first, as RIFF wants, whatever the host's own byte order.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

bool WavWriter::Open(const std::string& path, uint32_t rate_hz, int bits) {
  Finish();
  std::string why;
  file_ = HostCreateForWriting(path, true, &why);
  failed_ = !file_;
  if (!file_) return false;
  rate_ = rate_hz;
  bits_ = bits;
  data_bytes_ = 0;
  buffer_.clear();
  buffer_.reserve(kFlushBytes + 2);
  // Takes up the first 44 bytes, so that samples land behind it.
  WriteHeader();
  return true;
}

void WavWriter::WriteHeader() {
  // RIFF sizes are 32-bit: a longer recording keeps the largest they hold.
  uint32_t data = uint32_t(std::min<uint64_t>(data_bytes_, 0xFFFFFFFFu - 36));
  uint16_t block = uint16_t(bits_ / 8);
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  // Five data bytes give 36 + 5 + 1 = 42 here, but 5 in the data field.
  Put32(h + 4, 36 + data + (data & 1));  // an odd chunk is padded
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 1);  // mono
  Put32(h + 24, rate_);
  Put32(h + 28, rate_ * block);
  Put16(h + 32, block);
  Put16(h + 34, uint16_t(bits_));
  h[36] = 'd';
  h[37] = 'a';
  h[38] = 't';
  h[39] = 'a';
  Put32(h + 40, data);
  std::fseek(file_, 0, SEEK_SET);
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed_ = true;
  // Back to the end, or the next samples would overwrite the first.
  std::fseek(file_, 0, SEEK_END);
}

void WavWriter::Flush() {
  if (!file_) return;
  if (!buffer_.empty()) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    data_bytes_ += buffer_.size();
    buffer_.clear();
  }
  WriteHeader();
  if (std::fflush(file_) != 0) failed_ = true;
}

void WavWriter::Finish() {
  if (!file_) return;
  Flush();
  // The pad byte the header has already counted.
  if (data_bytes_ & 1 && std::fputc(0, file_) == EOF) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
}

}  // namespace pc
