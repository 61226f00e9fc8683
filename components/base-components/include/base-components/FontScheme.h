#pragma once

#include "model/Language.h"

#include <trelvane/LookAndFeel.h>

#include <array>

namespace kalmora
{

/** Font ids: the maker's (0x0F000000..08) and the product's own above them. */
namespace fontId
{
    /** The component property through which a label names its font id. */
    inline const juce::Identifier propertyName { "font-id" };

    constexpr int h1 = trelvane::fontIds::h1;
    constexpr int h2 = trelvane::fontIds::h2;
    constexpr int h3 = trelvane::fontIds::h3;
    constexpr int subheading1 = trelvane::fontIds::subheading1;
    constexpr int subheading2 = trelvane::fontIds::subheading2;
    constexpr int body = trelvane::fontIds::body;
    constexpr int bodyUnderlined = 0x0F000009;
    constexpr int small = 0x0F00000A;
    constexpr int extraSmall = 0x0F00000B;
} // namespace fontId

/** The product's regular and bold typefaces for a language (Noto Sans for Japanese, Korean and
    Chinese, Nunito Sans otherwise), made from the embedded font data on every call. Message thread. */
juce::Font getRegularFont (Language language);
juce::Font getBoldFont (Language language);

/** The label's "font-id" property as an integer, or the body font id when it has none. */
int getFontId (const juce::Label& label);

/** The nine fonts the product puts over or beside the maker's defaults. A plain value. */
class FontScheme
{
public:
    static constexpr int numFonts = 9;

    /** The ids the fonts are stored under, in the order of the scheme. */
    static constexpr std::array<int, numFonts> ids { fontId::h1,
                                                     fontId::h2,
                                                     fontId::h3,
                                                     fontId::subheading1,
                                                     fontId::subheading2,
                                                     fontId::body,
                                                     fontId::bodyUnderlined,
                                                     fontId::small,
                                                     fontId::extraSmall };

    /** Nine default framework fonts, text case unchanged. */
    FontScheme() = default;

    static FontScheme getDefaultScheme (Language language);

    /** Font 0..8 in the order of `ids`; throws std::out_of_range for another index. */
    const trelvane::Font& getFont (int index) const;

private:
    std::array<trelvane::Font, numFonts> fonts {};
};

} // namespace kalmora
