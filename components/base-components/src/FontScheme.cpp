/*
 * Builds the product's fonts from embedded typeface data chosen by language, and assembles the
 * default nine-font scheme from them at fixed point heights. getRegularFont and getBoldFont create
 * a new typeface on every call, so getDefaultScheme calls each once and derives every size from
 * those two fonts. Also reads a label's font id from its properties and guards index access into a
 * scheme.
 */
#include "base-components/FontScheme.h"

#include <BinaryData.h>

#include <stdexcept>

namespace kalmora
{

namespace
{
    // A pointer to the static embedded bytes of one font file and their count, as the generated
    // binary data gives them.
    struct FontData
    {
        const char* data;
        int size;
    };

    juce::Font fontFromMemory (FontData font)
    {
        // Each call hands the bytes to the framework's typeface factory and makes a new typeface;
        // no cache is kept here.
        return juce::Font (juce::Typeface::createSystemTypefaceFor (font.data, static_cast<size_t> (font.size)));
    }

    FontData regularData (Language language)
    {
        switch (language)
        {
        case japanese:
            return { BinaryData::NotoSansJPRegular_otf, BinaryData::NotoSansJPRegular_otfSize };
        case korean:
            return { BinaryData::NotoSansKRRegular_otf, BinaryData::NotoSansKRRegular_otfSize };
        case chinese:
            return { BinaryData::NotoSansSCRegular_otf, BinaryData::NotoSansSCRegular_otfSize };
        // Any other language falls here and gets Nunito Sans.
        default:
            return { BinaryData::NunitoSansRegular_ttf, BinaryData::NunitoSansRegular_ttfSize };
        }
    }

    FontData boldData (Language language)
    {
        switch (language)
        {
        case japanese:
            return { BinaryData::NotoSansJPBold_otf, BinaryData::NotoSansJPBold_otfSize };
        case korean:
            return { BinaryData::NotoSansKRBold_otf, BinaryData::NotoSansKRBold_otfSize };
        case chinese:
            return { BinaryData::NotoSansSCBold_otf, BinaryData::NotoSansSCBold_otfSize };
        default:
            return { BinaryData::NunitoSansBold_ttf, BinaryData::NunitoSansBold_ttfSize };
        }
    }
} // namespace

juce::Font getRegularFont (Language language)
{
    return fontFromMemory (regularData (language));
}

juce::Font getBoldFont (Language language)
{
    return fontFromMemory (boldData (language));
}

int getFontId (const juce::Label& label)
{
    const auto* value = label.getProperties().getVarPointer (fontId::propertyName);
    // Only a missing property falls back to body; a present one is converted to int whatever it
    // holds.
    return value != nullptr ? static_cast<int> (*value) : fontId::body;
}

FontScheme FontScheme::getDefaultScheme (Language language)
{
    const auto regular = getRegularFont (language);
    const auto bold = getBoldFont (language);

    // withStyle would drop the embedded typeface and look the family up among the system fonts.
    auto underlined = regular.withPointHeight (14.0f);
    // Set on the copy in place, which keeps the embedded typeface.
    underlined.setUnderline (true);

    FontScheme scheme;
    // The order must match ids: h1 32 pt, h2 20, h3 16, subheading1 bold 16, subheading2 bold 14,
    // body 14, bodyUnderlined 14 underlined, small 12, extraSmall 10.
    scheme.fonts = { trelvane::Font { regular.withPointHeight (32.0f) },
                     trelvane::Font { regular.withPointHeight (20.0f) },
                     trelvane::Font { regular.withPointHeight (16.0f) },
                     trelvane::Font { bold.withPointHeight (16.0f) },
                     trelvane::Font { bold.withPointHeight (14.0f) },
                     trelvane::Font { regular.withPointHeight (14.0f) },
                     trelvane::Font { underlined },
                     trelvane::Font { regular.withPointHeight (12.0f) },
                     trelvane::Font { regular.withPointHeight (10.0f) } };
    return scheme;
}

const trelvane::Font& FontScheme::getFont (int index) const
{
    // Checked by hand because std::array's operator[] does no bounds check; index 9, for example,
    // throws with the message "font scheme index 9".
    if (index < 0 || index >= numFonts)
        throw std::out_of_range ("font scheme index " + std::to_string (index));

    return fonts[static_cast<std::size_t> (index)];
}

} // namespace kalmora
