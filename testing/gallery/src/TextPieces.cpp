/*
 * Shows each font id of the scheme on its own line, drawn in the font the look and feel finds for
 * that id, with a sample word and the id in hex.
 */
#include "Gallery.h"

#include <base-components/FontScheme.h>

namespace gallery
{

namespace
{
    /** One line per font id of the scheme, in the theme's language, in the content colour. */
    class FontSampler final : public juce::Component
    {
    public:
        explicit FontSampler (const Theme& theme)
        {
            const juce::StringArray english { "Settings", "Mixer", "Enhance", "Auto Gain" };

            for (const auto& text : english)
            {
                const auto translated = inLanguage (theme, text);
                // A translation that differs appears first, then two blanks, then the English. A
                // word that has no translation appears once.
                samples.add (translated == text ? text : translated + "  " + text);
            }
        }

        void paint (juce::Graphics& g) override
        {
            auto area = getLocalBounds().reduced (10);
            g.setColour (findColour (5));

            for (int i = 0; i < static_cast<int> (kalmora::FontScheme::ids.size()); ++i)
            {
                const auto id = kalmora::FontScheme::ids[static_cast<std::size_t> (i)];
                // The reference cast throws std::bad_cast when the look and feel is not a
                // trelvane::LookAndFeel.
                auto& lookAndFeel = dynamic_cast<trelvane::LookAndFeel&> (getLookAndFeel());
                const auto font = lookAndFeel.findFont (id).font;
                g.setFont (font);
                // Each line is 1.4 times the font height, rounded, so a font 14 high takes 20.
                const auto line = area.removeFromTop (juce::roundToInt (font.getHeight() * 1.4f));
                // The four samples repeat in turn when the scheme has more than four ids.
                g.drawText (samples[i % samples.size()] + "  (0x" + juce::String::toHexString (id) + ")", line,
                            juce::Justification::centredLeft, false);
            }
        }

    private:
        juce::StringArray samples;
    };
} // namespace

std::vector<Piece> getTextPieces()
{
    return { { "fonts", 520, 420, [] (const Theme& theme) { return std::make_unique<FontSampler> (theme); } } };
}

} // namespace gallery
