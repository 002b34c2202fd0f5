// The board's records filled from a fuzz input, field by field, so every
// value the door shows from them can be anything a board could hold.
#pragma once
#include <cstring>
#include <span>
#include <string_view>

#include "fuzz_support.h"
#include "term/board_records.h"

namespace fuzz {

inline int FieldWidth(FieldType t) {
  switch (t) {
    case FieldType::I32: return 4;
    case FieldType::U16: case FieldType::I16: return 2;
    default: return 1;
  }
}

// Each named field from the input: a string's length byte (any value, also
// past the field's size) and as many characters as the field holds, a
// number's bytes.
template <std::size_t N>
void FillFields(Input& in, BoardRecord<N>& rec, std::span<const FieldDef> fields) {
  for (const FieldDef& f : fields) {
    const int n = f.type == FieldType::String ? 1 + f.max : FieldWidth(f.type);
    std::string_view b = in.Take(std::size_t(n));
    if (f.offset + b.size() > N) b = b.substr(0, N - f.offset);
    std::memcpy(rec.bytes.data() + f.offset, b.data(), b.size());
  }
}

}  // namespace fuzz
