// Basic types of the virtual PC: fixed-width integers, far pointers and
// length-prefixed strings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pc {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;

// A real-mode address. Linear address = segment * 16 + offset.
struct FarPtr {
  u16 seg = 0;
  u16 ofs = 0;
  constexpr u32 Linear() const { return (u32(seg) << 4) + ofs; }
  constexpr bool IsNil() const { return seg == 0 && ofs == 0; }
  constexpr FarPtr Plus(u16 n) const { return FarPtr{seg, u16(ofs + n)}; }
  friend constexpr bool operator==(FarPtr a, FarPtr b) { return a.seg == b.seg && a.ofs == b.ofs; }
};
constexpr FarPtr kNil{0, 0};

// A length-prefixed string of at most N (<= 255) bytes, as the board's
// records and the door's texts hold them. Every operation that would make
// it longer cuts at N, so "cut to 255" holds by construction.
template <std::size_t N>
class PStr {
  static_assert(N >= 1 && N <= 255);

 public:
  PStr() = default;
  PStr(std::string_view s) { Assign(s); }
  PStr(const char* s) { Assign(std::string_view(s)); }
  template <std::size_t M>
  PStr(const PStr<M>& o) { Assign(o.view()); }

  static constexpr std::size_t kCapacity = N;

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return reinterpret_cast<const char*>(buf_); }
  char* data() { return reinterpret_cast<char*>(buf_); }
  std::string_view view() const { return std::string_view(data(), len_); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }

  // 0-based byte access.
  u8 operator[](std::size_t i) const { return buf_[i]; }
  u8& operator[](std::size_t i) { return buf_[i]; }

  void clear() { len_ = 0; }
  void Assign(std::string_view s) {
    len_ = u8(s.size() > N ? N : s.size());
    if (len_) std::memcpy(buf_, s.data(), len_);
  }
  // Sets the length; bytes past the old length are whatever the buffer held.
  void Resize(std::size_t n) { len_ = u8(n > N ? N : n); }
  PStr& Append(std::string_view s) {
    std::size_t room = N - len_;
    std::size_t n = s.size() < room ? s.size() : room;
    if (n) std::memcpy(buf_ + len_, s.data(), n);
    len_ = u8(len_ + n);
    return *this;
  }
  PStr& Append(char c) {
    if (len_ < N) buf_[len_++] = u8(c);
    return *this;
  }
  PStr& operator+=(std::string_view s) { return Append(s); }
  PStr& operator+=(char c) { return Append(c); }
  void Erase(std::size_t pos, std::size_t count = 1) {
    if (pos >= len_) return;
    if (count > len_ - pos) count = len_ - pos;
    std::memmove(buf_ + pos, buf_ + pos + count, len_ - pos - count);
    len_ = u8(len_ - count);
  }
  void Insert(std::size_t pos, std::string_view s) {
    std::string t(view().substr(0, pos));
    t.append(s);
    if (pos < len_) t.append(view().substr(pos));
    Assign(t);
  }
  bool Contains(char c) const { return view().find(c) != std::string_view::npos; }
  friend bool operator==(const PStr& a, std::string_view b) { return a.view() == b; }

  // The byte layout of a board record field: length byte, then N bytes.
  void LoadFrom(const u8* p) {
    len_ = p[0] > N ? u8(N) : p[0];
    std::memcpy(buf_, p + 1, len_);
  }
  void StoreTo(u8* p) const {
    p[0] = len_;
    std::memcpy(p + 1, buf_, len_);
  }

 private:
  u8 len_ = 0;
  u8 buf_[N] = {};
};

using String = PStr<255>;

}  // namespace pc
