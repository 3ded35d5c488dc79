/*
 * Builds both 8-bit PCM tables at compile time from one rule, so the float and integer readings of
 * a code agree.
 */
#include "converter/pcm/sample_tables.h"

#include <cstddef>

namespace mevo {
namespace {

// Code 0 gives -32768, 128 gives 0 and 255 gives 32512.
constexpr std::int16_t Pcm8Value(int code) { return static_cast<std::int16_t>((code - 128) * 256); }

template <class Table, class Rule>
constexpr Table MakeTable(Rule rule)
{
    Table table{};
    for (int code = 0; code < 256; ++code) table[static_cast<std::size_t>(code)] = rule(code);
    return table;
}

}  // namespace

constexpr SampleTableFloat kPcm8FloatTable =
    MakeTable<SampleTableFloat>([](int code) { return static_cast<float>(Pcm8Value(code)); });
constexpr SampleTable16 kPcm8IntTable = MakeTable<SampleTable16>(Pcm8Value);

}  // namespace mevo
