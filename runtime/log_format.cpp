#include "runtime/log_format.h"

#include "runtime/errors.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kMaxDecimalDigits = 20;  // 18446744073709551615

std::size_t roomAt(std::size_t capacity, std::size_t position) {
  if (position > capacity) fatal();
  return capacity - position;
}

}  // namespace

std::size_t appendText(char* buffer, std::size_t capacity, std::size_t position, std::string_view text) {
  const std::size_t room = roomAt(capacity, position);
  const std::size_t count = text.size() < room ? text.size() : room;
  for (std::size_t i = 0; i < count; ++i) buffer[position + i] = text[i];
  return count;
}

std::size_t appendChar(char* buffer, std::size_t capacity, std::size_t position, char c) {
  if (roomAt(capacity, position) == 0) return 0;
  buffer[position] = c;
  return 1;
}

std::size_t appendSlice(char* buffer, std::size_t capacity, std::size_t position, std::string_view text) {
  return appendText(buffer, capacity, position, text);
}

std::size_t appendU64(char* buffer, std::size_t capacity, std::size_t position, std::uint64_t value) {
  char digits[kMaxDecimalDigits];
  std::size_t digit_count = 0;
  do {
    digits[digit_count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::size_t written = 0;
  while (digit_count > 0) {
    const std::size_t n = appendChar(buffer, capacity, position + written, digits[digit_count - 1]);
    if (n == 0) break;
    written += n;
    --digit_count;
  }
  return written;
}

std::size_t appendUsize(char* buffer, std::size_t capacity, std::size_t position, std::size_t value) {
  return appendU64(buffer, capacity, position, value);
}

std::size_t appendU32(char* buffer, std::size_t capacity, std::size_t position, std::uint32_t value) {
  return appendU64(buffer, capacity, position, value);
}

std::size_t appendU16(char* buffer, std::size_t capacity, std::size_t position, std::uint16_t value) {
  return appendU64(buffer, capacity, position, value);
}

std::size_t appendU8(char* buffer, std::size_t capacity, std::size_t position, std::uint8_t value) {
  return appendU64(buffer, capacity, position, value);
}

std::size_t appendI16(char* buffer, std::size_t capacity, std::size_t position, std::int16_t value) {
  if (value >= 0) return appendU64(buffer, capacity, position, static_cast<std::uint16_t>(value));
  const std::size_t sign = appendChar(buffer, capacity, position, '-');
  if (sign == 0) return 0;
  const auto magnitude = static_cast<std::uint16_t>(-static_cast<std::int32_t>(value));
  return sign + appendU64(buffer, capacity, position + sign, magnitude);
}

void writeHex32(char out[10], std::uint32_t value) {
  out[0] = '0';
  out[1] = 'x';
  for (int nibble = 0; nibble < 8; ++nibble) {
    out[2 + nibble] = kHexDigits[(value >> (28 - 4 * nibble)) & 0xFu];
  }
}

std::size_t appendHex32(char* buffer, std::size_t capacity, std::size_t position, std::uint32_t value) {
  char hex[10];
  writeHex32(hex, value);
  std::size_t written = appendText(buffer, capacity, position, std::string_view(hex, 2));
  for (int i = 2; i < 10; ++i) written += appendChar(buffer, capacity, position + written, hex[i]);
  return written;
}
