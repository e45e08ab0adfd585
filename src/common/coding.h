// Little-endian, unaligned loads and stores of 8-, 16- and 32-bit fields in packed records.
//
// memcpy into a local: compilers turn it into a single load or store, and it is defined for any
// alignment. Signed loads sign-extend to 32 bits.
#ifndef NQSERVICE_COMMON_CODING_H_
#define NQSERVICE_COMMON_CODING_H_

#include <bit>
#include <cstdint>
#include <cstring>

namespace NQService {

static_assert(std::endian::native == std::endian::little, "records are little-endian");

inline std::int32_t LoadI8(const void* p) {
  std::int8_t v;
  std::memcpy(&v, p, 1);
  return v;
}
inline std::uint32_t LoadU8(const void* p) {
  std::uint8_t v;
  std::memcpy(&v, p, 1);
  return v;
}
inline std::int32_t LoadI16(const void* p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::uint32_t LoadU16(const void* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::int32_t LoadI32(const void* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint32_t LoadU32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline double LoadF64(const void* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void StoreI8(void* p, std::int32_t v) {
  const auto b = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v));
  std::memcpy(p, &b, 1);
}
inline void StoreI16(void* p, std::int32_t v) {
  const auto b = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v));
  std::memcpy(p, &b, 2);
}
inline void StoreI32(void* p, std::int32_t v) { std::memcpy(p, &v, 4); }
inline void StoreF64(void* p, double v) { std::memcpy(p, &v, 8); }

// Byte-offset helpers for records held as byte arrays.
inline const std::uint8_t* At(const void* base, int offset) {
  return static_cast<const std::uint8_t*>(base) + offset;
}
inline std::uint8_t* At(void* base, int offset) { return static_cast<std::uint8_t*>(base) + offset; }

// 32-bit wrap-around arithmetic without signed overflow.
inline std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapNeg(std::int32_t a) {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}

}  // namespace NQService

#endif  // NQSERVICE_COMMON_CODING_H_
