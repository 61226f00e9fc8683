#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <unordered_map>

namespace trelvane
{

/** How the maker's label sets the case of its text. */
enum class TextCase : std::int32_t
{
    unchanged = 0,
    upper = 1,
    lower = 2
};

/** One entry of the font table: the font and the case the label applies to its text. */
struct Font
{
    juce::Font font;
    TextCase textCase = TextCase::unchanged;
};

/** The font ids of the maker's defaults; products may override them and add their own above. */
namespace fontIds
{
    constexpr int h1 = 0x0F000000;
    constexpr int h2 = 0x0F000001;
    constexpr int h3 = 0x0F000002;
    constexpr int h4 = 0x0F000003;
    constexpr int h5 = 0x0F000004;
    constexpr int subheading1 = 0x0F000005;
    constexpr int subheading2 = 0x0F000006;
    constexpr int subheading3 = 0x0F000007;
    constexpr int body = 0x0F000008;
} // namespace fontIds

/** The maker defaults, each built once and copied with text case unchanged. */
Font getDefaultH1Font();
Font getDefaultH2Font();
Font getDefaultH3Font();
Font getDefaultH4Font();
Font getDefaultH5Font();
Font getDefaultSubheading1Font();
Font getDefaultSubheading2Font();
Font getDefaultSubheading3Font();
Font getDefaultBodyFont();

/** The maker's look and feel: the framework's fourth-generation one plus a table of fonts keyed by font
    id, a disabled alpha and the maker colour ids. Lives and dies on the message thread; its owner (a
    window, or a test) destroys it after it stops being anybody's look and feel. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    enum ColourIds
    {
        labelTextColourId = 0x0C000000,
        progressBarBackgroundColourId = 0x0C000001,
        progressBarOutlineColourId = 0x0C000002,
        progressBarForegroundColourId = 0x0C000003,
        borderedPanelFillColourId = 0x0C000004,
        borderedPanelBorderColourId = 0x0C000005,
        spareColour6Id = 0x0C000006,
        spareColour7Id = 0x0C000007
    };

    LookAndFeel();
    ~LookAndFeel() override;

    LookAndFeel (const LookAndFeel&) = delete;
    LookAndFeel& operator= (const LookAndFeel&) = delete;

    /** Inserts the entry, or replaces the font and text case of an id already present. */
    void setFont (int fontId, const Font& font);

    /** A copy of the entry; a default framework font with text case unchanged for an unknown id. */
    Font findFont (int fontId) const;

    void setDisabledAlpha (float alpha);
    float getDisabledAlpha() const;

private:
    void assignDefaultFonts();
    void assignDefaultColours();

    std::unordered_map<int, Font> fonts;
    float disabledAlpha = 1.0f;
};

} // namespace trelvane
