#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

/** Float comparisons with explicit tolerances (JUCE 7 only offers exact comparison helpers). */

/** Equal within floating-point rounding: the difference is at most the smallest normal number, or
    at most the type's epsilon relative to the larger magnitude. Non-finite values are equal only
    when identical. */
template <typename T>
bool approximatelyEqual (T a, T b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<T>::min()
        || difference <= std::numeric_limits<T>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** True when a and b differ by at most an absolute tolerance. */
template <typename T>
bool approximatelyEqualWithin (T a, T b, T tolerance) noexcept
{
    return std::abs (a - b) <= tolerance;
}
