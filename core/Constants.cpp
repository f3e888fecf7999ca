#include "Constants.h"

#include <BinaryData.h>

namespace
{
    juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    juce::Font makeFont (const char* data, int size)
    {
        return juce::Font (makeTypeface (data, size));
    }
}

const juce::Font& dinCondensedBold()
{
    static const juce::Font font = makeFont (BinaryData::RobotoCondensedBold_ttf,
                                             BinaryData::RobotoCondensedBold_ttfSize);
    return font;
}

const juce::Font& myriadProBold()
{
    static const juce::Font font = makeFont (BinaryData::PTSansBold_ttf, BinaryData::PTSansBold_ttfSize);
    return font;
}

const juce::Font& myriadProRegular()
{
    static const juce::Font font = makeFont (BinaryData::PTSansRegular_ttf, BinaryData::PTSansRegular_ttfSize);
    return font;
}

juce::Typeface::Ptr defaultUiTypeface()
{
    static const juce::Typeface::Ptr typeface = makeTypeface (BinaryData::DejaVuSans_ttf,
                                                              BinaryData::DejaVuSans_ttfSize);
    return typeface;
}
