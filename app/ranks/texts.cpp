/*
 * Builds a place's ordinal from its last digits, reading the language anew at each call.
 */
#include "app/ranks/texts.hpp"

#include "app/shell/texts.hpp"

namespace ranks {

std::string ordinal_text(std::uint32_t rank) {
    std::string out = std::to_string(rank);
    const std::uint8_t lang = shell::language();
    if (lang == 1 || lang == 2) return out + "位";
    const std::uint32_t tens = rank % 100, ones = rank % 10;
    // Checked before the last digit: 112 has tens 12, so it gives 112th, not 112nd.
    if (tens >= 11 && tens <= 13) return out + "th";
    return out + (ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th");
}

}  // namespace ranks
