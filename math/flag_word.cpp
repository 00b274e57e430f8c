/*
 * Reads the top bit of word 180, so the record must span at least 181 words.
 */
#include "math/flag_word.h"

std::int32_t IsWord180Negative(const std::uint32_t* words, std::int32_t, std::int32_t) {
    return (words[180] & 0x80000000u) != 0 ? 1 : 0;
}
