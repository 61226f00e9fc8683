#pragma once

#include "widgets/ButtonLookAndFeel.h"
#include "widgets/MeterLookAndFeel.h"
#include "widgets/PageLookAndFeel.h"
#include "widgets/PanelLookAndFeel.h"
#include "widgets/ShadowLookAndFeel.h"
#include "widgets/SliderLookAndFeel.h"
#include "widgets/TabLookAndFeel.h"

#include <base-components/DarkModeSource.h>
#include <base-components/FontScheme.h>
#include <base-components/IconLookAndFeel.h>

#include <model/ColourScheme.h>
#include <model/Model.h>
#include <trelvane/LookAndFeel.h>

#include <memory>

namespace kalmora
{

class ComboBox;

/** The product look and feel: the colours of the chosen scheme, the fonts of the display language and
    the widgets' painters. It follows the model's colour-scheme role and, while that role is System, the
    desktop's dark mode.
    Lives on the message thread; the main window owns it for its whole life (and a test fixture in
    tests) and stops using it as the default look and feel before destroying it. */
class LookAndFeel : public trelvane::LookAndFeel,
                    // The painter mixins, one per widget interface, before the listeners.
                    public IconLookAndFeel,
                    public ShadowLookAndFeel,
                    public ButtonLookAndFeel,
                    public PanelLookAndFeel,
                    public SliderLookAndFeel,
                    public MeterLookAndFeel,
                    public TabLookAndFeel,
                    public PageLookAndFeel,
                    private Model::Listener,
                    private DarkModeSource::Listener
{
public:
    /** Follows the desktop's own dark mode (through a DesktopDarkModeSource of its own). */
    explicit LookAndFeel (const Model& model);

    /** Follows the dark mode of `darkModeSource`, which must outlive this object. */
    LookAndFeel (const Model& model, DarkModeSource& darkModeSource);

    ~LookAndFeel() override;

    LookAndFeel (const LookAndFeel&) = delete;
    LookAndFeel& operator= (const LookAndFeel&) = delete;

    /** Writes the scheme into the colour table and keeps a copy of it. */
    void setColourScheme (const kalmora::ColourScheme& scheme);
    kalmora::ColourScheme getColourScheme() const;

    /** Stores the scheme's nine fonts under their ids. */
    void setFontScheme (const FontScheme& scheme);

    /** Frames per second of everything that moves in the user interface. */
    static int getRefreshRate() { return 60; }

    // Framework sliders only inside the product's slider, which draws its own track and thumb: the
    // thumb's size comes from the slider's "thumbThickness" property.
    int getSliderThumbRadius (juce::Slider& slider) override;
    void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle,
                           juce::Slider&) override
    {
    }

    juce::Font getLabelFont (juce::Label& label) override;

    // The framework buttons inside the product's buttons only take clicks, focus and accessibility;
    // the product's buttons draw themselves. Only the buttons of an alert window get a background.
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override {}

    // The framework combo box behind a product combo box: the face draws, the box only holds.
    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override {}
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override;

    // Popup menus.
    void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                             const juce::PopupMenu::Options& options) override;
    void drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item& item,
                                       const juce::PopupMenu::Options& options) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options& options) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override { return 0; }
    int getMenuWindowFlags() override { return 0; }

    // Scroll bars.
    int getDefaultScrollbarWidth() override { return 12; }
    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;

    // Tab buttons: a 2-pixel underline, no text.
    int getTabButtonOverlap (int) override { return 0; }
    int getTabButtonBestWidth (juce::TabBarButton&, int) override { return 145; }
    void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int) override {}

    // Alert windows (the framework's OK/Cancel box on this platform) in the product's colours and fonts.
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    int getAlertWindowButtonHeight() override { return 32; }
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    void modelColourSchemeChanged() override;

    /** The desktop switched between light and dark: re-applies the colours while the role is System. */
    void darkModeSettingChanged();

private:
    LookAndFeel (const Model& model, DarkModeSource* givenSource, std::unique_ptr<DarkModeSource> ownedSource);

    void darkModeChanged() override { darkModeSettingChanged(); }
    /** The model's scheme; the desktop is asked only when that is System. */
    void applyChosenColourScheme();

    std::unique_ptr<DarkModeSource> ownDarkMode; // only when following the desktop itself
    Model model;
    DarkModeSource& darkMode;
    kalmora::ColourScheme appliedScheme;
};

/** The values gathered for drawing one popup menu item, made fresh for each item drawn. */
struct PopupMenuItem
{
    juce::Rectangle<float> area;
    bool isHighlighted = false;
    bool isTicked = false;
    juce::String text;
    juce::Colour highlightColour;
    juce::Colour textColour;
    juce::Font font;
};

/** The popup's target component's parent as a product combo box; null when there is none. */
ComboBox* findKalmoraComboBoxTarget (const juce::PopupMenu::Options& options);

/** The options' target screen area, moved by the menu offset of the product combo box it belongs to. */
juce::Rectangle<int> getPopupMenuTargetScreenBounds (const juce::PopupMenu::Options& options);

/** An alert window's rounded background and outline in its colours; on an opaque window the corners
    are filled too. */
void drawAlertWindowBackground (juce::Graphics& g, const juce::Component& window);

/** An alert window's button: the product's raised surface and outline, darkened while hovered or held. */
void drawAlertWindowButton (juce::Graphics& g, const juce::Button& button, bool highlighted, bool down);

/** Where an alert box's icon goes: the top of the column left of its text. */
juce::Rectangle<int> getAlertIconArea (const juce::Rectangle<int>& textArea);

/** A rounded warning triangle in the fill colour with an exclamation mark in the mark colour. */
void drawAlertWarningIcon (juce::Graphics& g, const juce::Rectangle<int>& area, juce::Colour fill, juce::Colour mark);

/** True when the button is its tab bar's current tab. */
bool isTabButtonSelected (const juce::TabBarButton& button);

/** The underline of a tab button: id 9 when selected, else id 29 while hovered, else transparent. */
juce::Colour getTabBorderColour (const juce::TabBarButton& button);

} // namespace kalmora
