/*
 * Builds four gallery pieces: combo boxes in their faces, an open popup menu, framework scroll
 * bars with a tab bar, and an OK/Cancel alert box. Each piece is a component made from a Theme.
 * One shared helper fills a combo box with three translated entries, selects the first and styles
 * it, and both the Faces and Menu pieces use it. The Menu piece never opens a real menu: its paint
 * asks the look and feel for each item's ideal height, adds them up for the background, then draws
 * each item at a running offset. The Alert piece paints its own background, text and buttons
 * inside a child box.
 */
#include "Gallery.h"

#include <base-components/Icons.h>
#include <widgets/ComboBox.h>
#include <widgets/LookAndFeel.h>

#include <memory>
#include <vector>

namespace gallery
{

namespace
{
    // Item IDs start at 1 and count up in entry order, so Speech is 1, Singing 2 and Podcast 3.
    // Only the text is translated for the theme; the IDs stay the same in every language.
    std::unique_ptr<kalmora::ComboBox> makeComboBox (const Theme& theme, kalmora::Button::Style style)
    {
        auto comboBox = std::make_unique<kalmora::ComboBox>();
        int id = 1;
        for (const auto* text : { "Speech", "Singing", "Podcast" })
        {
            juce::PopupMenu::Item item (inLanguage (theme, text));
            item.itemID = id++;
            comboBox->addMenuItem (item);
        }
        // Index 0 is the first entry, Speech (ID 1). It is selected without a notification, and
        // the face text is then copied from that selection.
        comboBox->setSelectedItem (0, juce::dontSendNotification);
        comboBox->setText (comboBox->getSelectedItemText());
        comboBox->setStyle (style);
        comboBox->setPadding ({ 0, 12, 0, 12 });
        comboBox->setIcon (kalmora::getDropdownArrowIcon());
        comboBox->setIconSize (12, 12);
        return comboBox;
    }

    /** Faces: flat, raised and disabled. */
    class Faces final : public juce::Component
    {
    public:
        explicit Faces (const Theme& theme)
        {
            boxes.push_back (makeComboBox (theme, kalmora::Button::Style::flat));
            boxes.push_back (makeComboBox (theme, kalmora::Button::Style::raised));
            // The third box repeats the raised style, so it differs from the second only by being
            // disabled.
            boxes.push_back (makeComboBox (theme, kalmora::Button::Style::raised));
            // back() is the box just pushed, the third one.
            boxes.back()->setEnabled (false);
            for (auto& box : boxes)
                addAndMakeVisible (*box);
        }

        // Boxes are 150 wide with a 12-pixel gap, so x runs 12, 174, 336. The third box ends at
        // 486, inside the 500-wide piece.
        void resized() override
        {
            int x = 12;
            for (auto& box : boxes)
            {
                box->setBounds (x, 12, 150, 32);
                x += 162;
            }
        }

    private:
        // The boxes are children of this component, and the vector keeps them alive for as long as
        // the component exists.
        std::vector<std::unique_ptr<kalmora::ComboBox>> boxes;
    };

    /** An open popup menu, drawn through the look and feel as the menu window would draw it, beside the
        combo box it belongs to. */
    class Menu final : public juce::Component
    {
    public:
        explicit Menu (const Theme& theme)
            : comboBox (makeComboBox (theme, kalmora::Button::Style::raised))
        {
            addAndMakeVisible (*comboBox);
            // Each row holds its text, whether it is ticked and whether it is drawn highlighted.
            // Only the first row is ticked, and only the second is highlighted.
            struct Row
            {
                const char* text;
                bool ticked;
                bool highlighted;
            };
            // The fourth row's text is longer than the fixed 180-pixel menu width, so the picture
            // shows an over-wide item.
            for (const auto& row :
                 { Row { "Speech", true, false }, Row { "Singing", false, true }, Row { "Podcast", false, false },
                   Row { "A preset with a name far too long to fit", false, false } })
            {
                juce::PopupMenu::Item item (inLanguage (theme, row.text));
                item.isTicked = row.ticked;
                // The highlight flag is kept beside the item because the drawing call takes it as
                // a separate argument.
                items.push_back ({ item, row.highlighted });
            }
        }

        void resized() override { comboBox->setBounds (12, 12, 150, 32); }

        void paint (juce::Graphics& g) override
        {
            auto& lookAndFeel = getLookAndFeel();
            // The options name the combo box's getBox() component as the target, the same target a
            // menu opened from that combo box would have.
            const auto options = juce::PopupMenu::Options().withTargetComponent (&comboBox->getBox());
            // Only the position (200, 12) and the width 180 are used; the height stays 0 because
            // it comes from the items. The menu starts to the right of the combo box, which ends
            // at x = 162.
            const juce::Rectangle<int> menu { 200, 12, 180, 0 };

            int height = 0;
            std::vector<int> heights;
            for (const auto& [item, highlighted] : items)
            {
                int idealWidth = 0;
                int idealHeight = 0;
                // Each item is measured as a non-separator (false) with a standard height of 0.
                // The ideal width is thrown away; only the height is kept.
                lookAndFeel.getIdealPopupMenuItemSizeWithOptions (item.text, false, 0, idealWidth, idealHeight,
                                                                  options);
                heights.push_back (idealHeight);
                height += idealHeight;
            }

            // Restores the origin when paint returns.
            const juce::Graphics::ScopedSaveState saved (g);
            // Moving the origin to (200, 12) lets the background and the items be drawn from local
            // (0, 0).
            g.setOrigin (menu.getPosition());
            lookAndFeel.drawPopupMenuBackgroundWithOptions (g, menu.getWidth(), height, options);
            int y = 0;
            for (std::size_t i = 0; i < items.size(); ++i)
            {
                // Each item starts at the running y. Heights h0, h1, h2 and h3 place the rows at
                // 0, h0, h0+h1 and h0+h1+h2, so together they fill exactly the summed background
                // height.
                lookAndFeel.drawPopupMenuItemWithOptions (g, { 0, y, menu.getWidth(), heights[i] }, items[i].second,
                                                          items[i].first, options);
                y += heights[i];
            }
        }

    private:
        // Only shown beside the drawn menu; its own popup is never opened.
        std::unique_ptr<kalmora::ComboBox> comboBox;
        // Built once in the constructor and read on every paint.
        std::vector<std::pair<juce::PopupMenu::Item, bool>> items;
    };

    /** Framework scroll bars, vertical and horizontal, and a framework tab bar. */
    class FrameworkControls final : public juce::Component
    {
    public:
        FrameworkControls()
        {
            // Both bars get the same setup. Turning auto-hide off keeps them shown. A current
            // range starting at 30 with size 40 puts the thumb from 30 to 70 of 0 to 100.
            for (auto* bar : { &vertical, &horizontal })
            {
                bar->setAutoHide (false);
                bar->setRangeLimits (0.0, 100.0);
                bar->setCurrentRange (30.0, 40.0);
                addAndMakeVisible (*bar);
            }
            for (const auto* name : { "Input", "Output", "Mix" })
                tabs.addTab (name, juce::Colours::transparentBlack, -1);
            // Index 1 selects "Output".
            tabs.setCurrentTabIndex (1);
            addAndMakeVisible (tabs);
        }

        void resized() override
        {
            vertical.setBounds (12, 12, 12, 120);
            horizontal.setBounds (40, 12, 200, 12);
            tabs.setBounds (40, 60, 440, 32);
        }

    private:
        juce::ScrollBar vertical { true };
        juce::ScrollBar horizontal { false };
        juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    };

    /** The framework's OK/Cancel box as this platform shows it, drawn with the same operations: a real
        alert window always opens on the desktop. */
    class Alert final : public juce::Component
    {
    public:
        explicit Alert (const Theme& theme)
            : title (inLanguage (theme, "Reset the device"))
            , message (inLanguage (theme, "Every setting goes back to how it left the factory."))
        {
            ok.setButtonText (inLanguage (theme, "OK"));
            cancel.setButtonText (inLanguage (theme, "Cancel"));
            // The buttons are children of box, not of Alert, so their bounds below are relative to
            // the 420×150 box. For example, OK sits at (120, 104) inside it.
            addAndMakeVisible (box);
            box.addAndMakeVisible (ok);
            box.addAndMakeVisible (cancel);
        }

        void resized() override
        {
            box.setBounds (12, 12, 420, 150);
            ok.setBounds (120, 104, 80, 32);
            cancel.setBounds (212, 104, 88, 32);
            // The box paints from its own copies of the strings, which are filled on each resize.
            // They stay empty until the first layout.
            box.title = title;
            box.message = message;
        }

    private:
        struct Box final : public juce::Component
        {
            void paint (juce::Graphics& g) override
            {
                // The background is drawn first, so the text lies on top of it.
                kalmora::drawAlertWindowBackground (g, *this);
                auto& lookAndFeel = getLookAndFeel();
                juce::AttributedString text;
                // Title and message form one attributed string separated by a blank line. Each
                // uses the look and feel's alert font and the same text colour.
                text.append (title, lookAndFeel.getAlertWindowTitleFont(),
                             findColour (juce::AlertWindow::textColourId));
                text.append ("\n\n" + message, lookAndFeel.getAlertWindowMessageFont(),
                             findColour (juce::AlertWindow::textColourId));
                juce::TextLayout layout;
                // The layout width is the box width minus 24, matching the 12-pixel inset used
                // when drawing. A 420-wide box gives 396.
                layout.createLayout (text, static_cast<float> (getWidth() - 24));
                layout.draw (g, getLocalBounds().reduced (12).toFloat());
            }

            juce::String title;
            juce::String message;
        };

        struct Button final : public juce::TextButton
        {
            // Replaces the usual button background with the kalmora alert-button drawing, then
            // adds the look and feel's button text.
            void paintButton (juce::Graphics& g, bool highlighted, bool down) override
            {
                kalmora::drawAlertWindowButton (g, *this, highlighted, down);
                getLookAndFeel().drawButtonText (g, *this, highlighted, down);
            }
        };

        juce::String title;
        juce::String message;
        Box box;
        Button ok;
        Button cancel;
    };
} // namespace

// Combo boxes, popup menus, scroll bars and the alert window.
std::vector<Piece> getComboPieces()
{
    // The sizes match the layouts. For example, the alert's 444×174 is the 420×150 box plus a
    // 12-pixel margin on each side, and the faces' 56 is the 32-high boxes plus 12 above and
    // below.
    return {
        { "combo-faces", 500, 56, [] (const Theme& theme) { return std::make_unique<Faces> (theme); } },
        { "combo-popup-menu", 400, 200, [] (const Theme& theme) { return std::make_unique<Menu> (theme); } },
        { "combo-scroll-bars-and-tabs", 500, 144, [] (const Theme&) { return std::make_unique<FrameworkControls>(); } },
        { "combo-alert-window", 444, 174, [] (const Theme& theme) { return std::make_unique<Alert> (theme); } },
    };
}

} // namespace gallery
