#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>

// What the PNG readers and the PNG writer share.
namespace morvane::png {

/// The eight bytes every PNG file starts with.
inline constexpr std::array<unsigned char, 8> signature
    = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

/// Paeth's predictor of a sample from its left, upper and upper-left neighbours.
inline int paethPredictor(int left, int up, int upLeft)
{
    // Without branches: which neighbour wins depends on the picture, so branches would be
    // mispredicted about as often as not, and the writer's loops vectorise.
    const int byLeft = std::abs(up - upLeft);
    const int byUp = std::abs(left - upLeft);
    const int byUpLeft = std::abs(left + up - 2 * upLeft);
    const int upLeftOverUp = -int(byUpLeft < byUp);
    const int upOrUpLeft = up ^ ((up ^ upLeft) & upLeftOverUp);
    const int otherOverLeft = -int(std::min(byUp, byUpLeft) < byLeft);
    return left ^ ((left ^ upOrUpLeft) & otherOverLeft);
}

} // namespace morvane::png
