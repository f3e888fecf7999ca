#include "Constants.h"

#include <BinaryData.h>

namespace
{
    juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    /** Owns the embedded typefaces. It is made on first use and deleted when JUCE shuts down
        (after the last plug-in instance has gone), so no font outlives the framework that
        created it; a later instance simply makes it again. */
    class EmbeddedFonts : private juce::DeletedAtShutdown
    {
    public:
        EmbeddedFonts() = default;
        ~EmbeddedFonts() override { clearSingletonInstance(); }

        const juce::Font condensedBold { makeTypeface (BinaryData::RobotoCondensedBold_ttf,
                                                       BinaryData::RobotoCondensedBold_ttfSize) };
        const juce::Font sansBold { makeTypeface (BinaryData::PTSansBold_ttf, BinaryData::PTSansBold_ttfSize) };
        const juce::Font sansRegular { makeTypeface (BinaryData::PTSansRegular_ttf, BinaryData::PTSansRegular_ttfSize) };
        const juce::Typeface::Ptr uiDefault { makeTypeface (BinaryData::DejaVuSans_ttf, BinaryData::DejaVuSans_ttfSize) };

        JUCE_DECLARE_SINGLETON (EmbeddedFonts, false)
    };

    JUCE_IMPLEMENT_SINGLETON (EmbeddedFonts)
}

const juce::Font& dinCondensedBold() { return EmbeddedFonts::getInstance()->condensedBold; }
const juce::Font& myriadProBold() { return EmbeddedFonts::getInstance()->sansBold; }
const juce::Font& myriadProRegular() { return EmbeddedFonts::getInstance()->sansRegular; }
std::array<juce::Font, 3> embeddedTypefaces() { return { myriadProRegular(), myriadProBold(), dinCondensedBold() }; }
juce::Typeface::Ptr defaultUiTypeface() { return EmbeddedFonts::getInstance()->uiDefault; }
