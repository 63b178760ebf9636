// Formatting of log messages into fixed buffers: {d}, {x} and {s} appenders that cut at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kLogMessageCapacity = 256;  // the usual message buffer
inline constexpr std::size_t kLogShortMessageCapacity = 48;  // system, adapter and HTTP failure lines
inline constexpr std::size_t kLogFileLineCapacity = 512;  // one line as the writer formats it

// Every appender writes at most capacity - position bytes at position and returns how many it wrote.
std::size_t appendText(char* buffer, std::size_t capacity, std::size_t position, std::string_view text);
std::size_t appendChar(char* buffer, std::size_t capacity, std::size_t position, char c);
std::size_t appendSlice(char* buffer, std::size_t capacity, std::size_t position, std::string_view text);
std::size_t appendU64(char* buffer, std::size_t capacity, std::size_t position, std::uint64_t value);
std::size_t appendUsize(char* buffer, std::size_t capacity, std::size_t position, std::size_t value);
std::size_t appendU32(char* buffer, std::size_t capacity, std::size_t position, std::uint32_t value);
std::size_t appendU16(char* buffer, std::size_t capacity, std::size_t position, std::uint16_t value);
std::size_t appendU8(char* buffer, std::size_t capacity, std::size_t position, std::uint8_t value);
std::size_t appendI16(char* buffer, std::size_t capacity, std::size_t position, std::int16_t value);
std::size_t appendHex32(char* buffer, std::size_t capacity, std::size_t position, std::uint32_t value);

// Writes "0x" and 8 lowercase hex digits of value into out (10 bytes).
void writeHex32(char out[10], std::uint32_t value);

// A message under construction: a fixed buffer on the caller's stack and the position so far.
// Usage: LogMessage<kLogMessageCapacity> m; m.text("tcp recv buffer full used=").u64(used); m.enqueue();
template <std::size_t Capacity>
class LogMessage {
 public:
  LogMessage& text(std::string_view s) { return advance(appendText(buffer_, Capacity, length_, s)); }
  LogMessage& slice(std::string_view s) { return advance(appendSlice(buffer_, Capacity, length_, s)); }
  LogMessage& u64(std::uint64_t v) { return advance(appendU64(buffer_, Capacity, length_, v)); }
  LogMessage& u32(std::uint32_t v) { return advance(appendU32(buffer_, Capacity, length_, v)); }
  LogMessage& u16(std::uint16_t v) { return advance(appendU16(buffer_, Capacity, length_, v)); }
  LogMessage& u8(std::uint8_t v) { return advance(appendU8(buffer_, Capacity, length_, v)); }
  LogMessage& i16(std::int16_t v) { return advance(appendI16(buffer_, Capacity, length_, v)); }
  LogMessage& hex32(std::uint32_t v) { return advance(appendHex32(buffer_, Capacity, length_, v)); }

  std::string_view view() const { return std::string_view(buffer_, length_); }
  // Hands the message to the log ring as one text record.
  void enqueue() const;

 private:
  LogMessage& advance(std::size_t written) {
    length_ += written;
    return *this;
  }
  char buffer_[Capacity];
  std::size_t length_ = 0;
};

void enqueueLogText(std::string_view text);

template <std::size_t Capacity>
void LogMessage<Capacity>::enqueue() const {
  enqueueLogText(view());
}
