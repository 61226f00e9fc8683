/*
 * Builds the gallery's button sheets: makeButtons and makeRadioGroups each fill a Sheet with
 * widgets in sample states, and getButtonPieces hands them out as named factories that take a
 * Theme. Sheet owns every widget it is given and records each one's row and fixed size. On resize
 * it lays the rows out top to bottom, so widgets must be added in display order, with nextRow
 * between rows.
 */
#include "Gallery.h"

#include <base-components/Icons.h>
#include <widgets/CheckBox.h>
#include <widgets/HyperlinkButton.h>
#include <widgets/MuteButton.h>
#include <widgets/PushButton.h>
#include <widgets/RadioGroup.h>
#include <widgets/Separator.h>
#include <widgets/ToggleButton.h>

namespace gallery
{

namespace
{
    /** Rows of widgets, each placed at its own size from the top left, with room between them. */
    class Sheet final : public juce::Component
    {
    public:
        /** Starts a new row. */
        void nextRow() { rows.push_back ({}); }

        // Returns the widget as its own type, taken before ownership moves into owned, so the
        // caller can keep setting it up; a first add with no row yet opens one.
        template <typename T>
        T& add (std::unique_ptr<T> widget, int width, int height)
        {
            auto& added = *widget;
            if (rows.empty())
                nextRow();
            rows.back().push_back ({ widget.get(), width, height });
            addAndMakeVisible (*widget);
            owned.push_back (std::move (widget));
            return added;
        }

        void resized() override
        {
            // Widgets keep their given sizes whatever the sheet's bounds, and each row is as tall
            // as its tallest cell. Example: the four radio rows of height 28 start at y 12, 52, 92
            // and 132 and end at 172, and 240 plus two gaps gives 264, matching the 264 and 172
            // listed for that piece.
            int y = gap;
            for (const auto& row : rows)
            {
                int x = gap;
                int rowHeight = 0;
                for (const auto& cell : row)
                {
                    cell.component->setBounds (x, y, cell.width, cell.height);
                    x += cell.width + gap;
                    rowHeight = std::max (rowHeight, cell.height);
                }
                y += rowHeight + gap;
            }
        }

    private:
        struct Cell
        {
            // Not owning; the widget itself is held in owned.
            juce::Component* component;
            int width;
            int height;
        };

        static constexpr int gap = 12;
        std::vector<std::vector<Cell>> rows;
        std::vector<std::unique_ptr<juce::Component>> owned;
    };

    template <typename T>
    std::unique_ptr<T> withText (std::unique_ptr<T> button, const juce::String& text)
    {
        button->setText (text);
        return button;
    }

    std::unique_ptr<juce::Component> makeButtons (const Theme& theme)
    {
        auto sheet = std::make_unique<Sheet>();
        // Every visible string passes through inLanguage with the gallery's theme.
        const auto text = [&theme] (const char* english) { return inLanguage (theme, english); };

        // Push buttons: plain, disabled, with text and icon, icon only.
        sheet->add (withText (std::make_unique<kalmora::PushButton>(), text ("Settings")), 110, 30);
        auto& disabled = sheet->add (withText (std::make_unique<kalmora::PushButton>(), text ("Settings")), 110, 30);
        disabled.setEnabled (false);
        auto& withIcon = sheet->add (withText (std::make_unique<kalmora::PushButton>(), text ("Reset")), 110, 30);
        withIcon.setIcon (kalmora::getResetIcon());
        withIcon.setIconSize (17, 17);
        auto& iconOnly = sheet->add (std::make_unique<kalmora::PushButton>(), 30, 30);
        iconOnly.setIcon (kalmora::getCloseIcon());
        iconOnly.setIconSize (13, 13);
        // The icon-only button has no text, so it gets a title to be named by.
        iconOnly.setButtonTitle ("Close");

        // Raised toggle buttons: off, on, disabled, on and disabled.
        sheet->nextRow();
        // Each pair is on, then enabled, giving the four states in the order the comment above
        // lists.
        for (const auto& [on, enabled] :
             { std::pair { false, true }, { true, true }, { false, false }, { true, false } })
        {
            auto& toggle = sheet->add (withText (std::make_unique<kalmora::ToggleButton>(), text ("Enhance")), 110, 30);
            // States are set without notification, so building the sheet fires no listeners.
            toggle.setToggleState (on, juce::dontSendNotification);
            toggle.setEnabled (enabled);
        }

        // Mute buttons, off and on; then a separator on its own.
        sheet->nextRow();
        for (const auto on : { false, true })
        {
            auto& mute = sheet->add (
                std::make_unique<kalmora::MuteButton> (*kalmora::getMicMuteIcon(), *kalmora::getMonitorIcon()), 35, 35);
            mute.setToggleState (on, juce::dontSendNotification);
        }
        // In the outline colour, as a radio group gives it (its own colour is the window's).
        auto& separator = sheet->add (std::make_unique<kalmora::Separator>(), 9, 35);
        separator.setColour (kalmora::Separator::lineColourId, separator.findColour (9));

        // Check boxes, off and on, and one narrower than its indicator; a link.
        sheet->nextRow();
        for (const auto on : { false, true })
        {
            auto& box = sheet->add (withText (std::make_unique<kalmora::CheckBox>(), text ("Share")), 140, 20);
            box.setIndicatorSize (20);
            box.setToggleState (on, juce::dontSendNotification);
        }
        auto& narrow = sheet->add (std::make_unique<kalmora::CheckBox>(), 14, 20);
        narrow.setIndicatorSize (20);
        narrow.setToggleState (true, juce::dontSendNotification);
        auto& link = sheet->add (
            withText (std::make_unique<kalmora::HyperlinkButton> (nullptr), text ("Privacy Policy")), 140, 20);
        link.setUrl (juce::URL ("https://example.com/privacy"));

        return sheet;
    }

    std::unique_ptr<kalmora::RadioGroup> makeGroup (const Theme& theme, int selected)
    {
        auto group = std::make_unique<kalmora::RadioGroup>();
        for (const auto* name : { "System", "Light", "Dark" })
        {
            auto button = std::make_unique<kalmora::RadioButton>();
            button->setText (inLanguage (theme, name));
            group->addButton (std::move (button));
        }
        // A negative index leaves every button unselected, which the first row of makeRadioGroups
        // relies on.
        if (selected >= 0)
            group->setSelectedIndex (selected);
        return group;
    }

    std::unique_ptr<juce::Component> makeRadioGroups (const Theme& theme)
    {
        auto sheet = std::make_unique<Sheet>();
        // One group per row: none selected, then each of the three buttons selected in turn.
        for (const auto selected : { -1, 0, 1, 2 })
        {
            sheet->nextRow();
            sheet->add (makeGroup (theme, selected), 240, 28);
        }
        return sheet;
    }
} // namespace

// Buttons of every kind, the separator and the radio group.
std::vector<Piece> getButtonPieces()
{
    return {
        { "buttons", 520, 230, makeButtons },
        { "radio-groups", 264, 172, makeRadioGroups },
    };
}

} // namespace gallery
