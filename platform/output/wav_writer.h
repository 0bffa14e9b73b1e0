// A WAV file written as it goes: PCM mono, 8-bit unsigned or 16-bit signed.
// The header's sizes are brought up to date at every flush, so the file
// stays readable even if the program is killed; Finish completes it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pc {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { Finish(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, uint32_t rate_hz, int bits);
  bool IsOpen() const { return file_ != nullptr; }
  void WriteU8(uint8_t v) {
    buffer_.push_back(v);
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  void WriteS16(int16_t v) {
    buffer_.push_back(uint8_t(v & 0xFF));
    buffer_.push_back(uint8_t((uint16_t(v) >> 8) & 0xFF));
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  void Flush();
  void Finish();
  uint64_t DataBytes() const { return data_bytes_ + buffer_.size(); }
  // A write or the close failed (a full disk): the file is not whole.
  bool Failed() const { return failed_; }

 private:
  static constexpr size_t kFlushBytes = 1 << 16;
  void WriteHeader();
  std::FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  int bits_ = 8;
  uint64_t data_bytes_ = 0;
  std::vector<uint8_t> buffer_;
  bool failed_ = false;
};

}  // namespace pc
