/*
 * Provides two pieces: a sampler of trelvane labels, and labels placed on a four-by-three
 * UniformGrid. The sampler shows labels in several fonts, justifications, wrapping and the
 * disabled state. For non-English themes, translated strings carry the English after them.
 * LabelSampler stacks its rows from the top in resized, sizing the heading rows and the wrapped
 * label from the labels' own minimum heights. It then outlines the justified and wrapped labels
 * after the children are painted. GridSampler lets the grid place the labels, and paints cell
 * lines and item frames beneath them.
 */
#include "Gallery.h"

#include <trelvane/Label.h>
#include <trelvane/UniformGrid.h>

#include <memory>

namespace gallery
{

namespace
{
    /** The text in the theme's language, with the English after it when they differ. */
    juce::String withEnglish (const Theme& theme, const juce::String& text)
    {
        // An English theme gets "Settings" back unchanged. Any other theme with a translation gets
        // the translation, two spaces, then "Settings".
        const auto translated = inLanguage (theme, text);
        return translated == text ? text : translated + "  " + text;
    }

    /** Labels in the heading and body fonts, in three justifications, wrapped, and disabled. The boxes are
        outlined so that the justification shows. */
    class LabelSampler final : public juce::Component
    {
    public:
        explicit LabelSampler (const Theme& theme)
        {
            // Only the three headings and the wrapped text are translated; the justification and
            // disabled samples stay in English.
            add (headline, withEnglish (theme, "Settings"), trelvane::fontIds::h3);
            add (subheading, withEnglish (theme, "Auto Gain"), trelvane::fontIds::subheading1);
            add (body, withEnglish (theme, "Mixer"), trelvane::fontIds::body);
            add (left, "Left", trelvane::fontIds::body);
            add (centred, "Centred", trelvane::fontIds::body);
            add (right, "Right", trelvane::fontIds::body);
            add (wrapped, withEnglish (theme, "Enhance") + ": a longer text wraps by word when wrapping is on",
                 trelvane::fontIds::body);
            add (disabled, "Disabled: drawn as enabled, the product's disabled alpha is 1", trelvane::fontIds::body);

            left.setJustificationType (juce::Justification::centredLeft);
            centred.setJustificationType (juce::Justification::centred);
            right.setJustificationType (juce::Justification::centredRight);
            wrapped.setWrappingEnabled (true);
            disabled.setEnabled (false);
        }

        void resized() override
        {
            auto area = getLocalBounds().reduced (10);
            for (auto* label : { &headline, &subheading, &body })
                label->setBounds (area.removeFromTop (juce::roundToInt (label->getMinimumHeight (10000.0f)) + 6));

            // In the 520-wide piece the area is 500 wide, so each third is 166 pixels. Reduced by
            // 2 on every side, each box is 162×26, and 2 pixels are left over on the right.
            auto row = area.removeFromTop (30);
            const auto boxWidth = row.getWidth() / 3;
            for (auto* label : { &left, &centred, &right })
                label->setBounds (row.removeFromLeft (boxWidth).reduced (2));

            area.removeFromTop (8);
            const auto wrapWidth = 240;
            // The height is measured at the same 240-pixel width the label is given, so the
            // wrapped lines fit. One pixel is added after rounding.
            wrapped.setBounds (area.removeFromTop (juce::roundToInt (wrapped.getMinimumHeight ((float) wrapWidth)) + 1)
                                   .withWidth (wrapWidth));
            area.removeFromTop (8);
            disabled.setBounds (area.removeFromTop (30));
        }

        // Drawn over the children so the outlines stay visible. Expanding by 1 puts each 1-pixel
        // outline just outside its label.
        void paintOverChildren (juce::Graphics& g) override
        {
            g.setColour (findColour (5).withAlpha (0.3f));
            for (auto* label : { &left, &centred, &right, &wrapped })
                g.drawRect (label->getBounds().expanded (1), 1);
        }

    private:
        void add (trelvane::Label& label, const juce::String& text, int fontId)
        {
            label.setText (text);
            label.setFontId (fontId);
            addAndMakeVisible (label);
        }

        // Members rather than owned pointers, so the labels live exactly as long as the sampler.
        trelvane::Label headline, subheading, body, left, centred, right, wrapped, disabled;
    };

    /** Labels laid out over the cells of a four by three grid: faint lines show the cells, frames the items. */
    class GridSampler final : public juce::Component
    {
    public:
        explicit GridSampler (const Theme& theme)
        {
            // The grid and the drawn lines share the same column and row constants, so they stay
            // in step.
            grid.setSize (columns, rows);
            // Each cell rectangle is column, row, column span, row span. For example, Meter is
            // column 3 across all three rows, and the Enhance text covers three columns and two
            // rows.
            const struct
            {
                juce::String text;
                juce::Rectangle<int> cells;
            } items[] {
                { withEnglish (theme, "Mixer"), { 0, 0, 2, 1 } },
                { "Gain", { 2, 0, 1, 1 } },
                { "Meter", { 3, 0, 1, 3 } },
                { withEnglish (theme, "Enhance") + " over three cells and two rows", { 0, 1, 3, 2 } },
            };

            for (const auto& item : items)
            {
                // The OwnedArray owns each label and returns a pointer to it for setup.
                auto& label = *labels.add (std::make_unique<trelvane::Label> (item.text, trelvane::fontIds::body));
                label.setJustificationType (juce::Justification::centred);
                label.setWrappingEnabled (true);
                addAndMakeVisible (label);
                grid.addItem (label, item.cells);
            }
        }

        // The grid uses the same 10-pixel inset as paint, so the lines fall on the cell edges.
        void resized() override { grid.performLayout (getLocalBounds().reduced (10)); }

        void paint (juce::Graphics& g) override
        {
            const auto area = getLocalBounds().reduced (10).toFloat();
            g.setColour (findColour (5).withAlpha (0.15f));
            for (int column = 0; column <= columns; ++column)
            {
                // Using <= draws both outer edges, so there are 5 vertical and 4 horizontal lines.
                // In the 480-wide piece the area is 460 wide, so x is 10, 125, 240, 355 and 470.
                const auto x = area.getX() + area.getWidth() * (float) column / (float) columns;
                g.drawLine (x, area.getY(), x, area.getBottom());
            }
            for (int row = 0; row <= rows; ++row)
            {
                const auto y = area.getY() + area.getHeight() * (float) row / (float) rows;
                g.drawLine (area.getX(), y, area.getRight(), y);
            }

            for (auto* label : labels)
            {
                // The frame sits 3 pixels inside each label's bounds, which the grid has set.
                const auto frame = label->getBounds().toFloat().reduced (3.0f);
                // Over the cell lines: the item covers its cells.
                g.setColour (findColour (0).withAlpha (1.0f));
                g.fillRoundedRectangle (frame, 4.0f);
                g.setColour (findColour (6));
                // This second fill lies over an opaque base, so its look does not depend on the
                // lines beneath it.
                g.fillRoundedRectangle (frame, 4.0f);
                g.setColour (findColour (5).withAlpha (0.5f));
                g.drawRoundedRectangle (frame, 4.0f, 1.0f);
            }
        }

    private:
        static constexpr int columns = 4;
        static constexpr int rows = 3;
        juce::OwnedArray<trelvane::Label> labels;
        trelvane::UniformGrid grid;
    };
} // namespace

// Labels, the uniform grid and the maker's widgets.
std::vector<Piece> getLabelPieces()
{
    return {
        { "labels", 520, 230, [] (const Theme& theme) { return std::make_unique<LabelSampler> (theme); } },
        { "uniform-grid", 480, 220, [] (const Theme& theme) { return std::make_unique<GridSampler> (theme); } },
    };
}

} // namespace gallery
