/*
 * Builds the product's look from a colour scheme and a font scheme and keeps the colours current.
 * It reapplies them when the model's scheme choice changes and, for the System choice, when the
 * desktop's dark mode changes. A fixed table maps each framework or product colour id to one
 * scheme colour or to transparent. The drawing overrides give popup menus, scrollbars, tab bars,
 * alert boxes and alert buttons rounded surfaces with outlines. Shared free functions compute
 * shapes, icon areas and tab colours.
 */
#include "widgets/LookAndFeel.h"

#include "widgets/ButtonLookAndFeel.h"
#include "widgets/ComboBox.h"
#include "widgets/SurfaceGradient.h"

#include <base-components/ColourIds.h>
#include <base-components/Colours.h>
#include <base-components/ComponentIds.h>
#include <base-components/Icons.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kalmora
{

namespace
{
    // Sentinel in the table for ids filled with transparent black instead of a scheme colour.
    constexpr int transparent = -1;

    struct ColourAssignment
    {
        int colourId;
        int schemeColour; // or transparent
    };

    // Which scheme colour each id of the colour table takes. Id 29 is left to the components that use it.
    constexpr std::array<ColourAssignment, 46> colourTable { {
        { colourIds::surface, 0 },
        { colourIds::surfaceLight, 1 },
        { colourIds::surfaceDark, 2 },
        { colourIds::enhanceButton, 4 },
        { colourIds::preampSwitch, 3 },
        { colourIds::icon, 5 },
        { colourIds::shadow, 8 },
        { colourIds::thumbRimShadow, 9 },
        { colourIds::lightboxBackground, 10 },
        { colourIds::outline, 6 },
        { colourIds::feedbackCard, 7 },
        { colourIds::muteButtonOn, 16 },
        { colourIds::thumbGradientStart, 12 },
        { colourIds::thumbGradientEnd, 13 },
        { colourIds::sliderTrackBackground, transparent },
        { colourIds::sliderTrack, 6 },
        { colourIds::compressorStrip, 19 },
        { colourIds::selectedFill, 17 },
        { colourIds::unread18, 0 },
        { colourIds::meterSafe, 14 },
        { colourIds::meterWarning, 15 },
        { colourIds::meterDisabled, 16 }, // dimmed below
        { colourIds::clipLit, 16 },
        { colourIds::separator, 0 },
        { colourIds::buttonContent, 5 },
        { colourIds::toggledButtonContent, 5 },
        { colourIds::hoverOverlay, 11 },
        { colourIds::toggledButtonFill, 16 },
        { colourIds::unread28, 6 },
        { colourIds::unread30, 18 },
        { trelvane::LookAndFeel::labelTextColourId, 5 },
        { trelvane::LookAndFeel::progressBarBackgroundColourId, 0 },
        { trelvane::LookAndFeel::progressBarForegroundColourId, 17 },
        { juce::HyperlinkButton::textColourId, 5 },
        { juce::Label::textColourId, 5 },
        { juce::TabbedComponent::outlineColourId, transparent },
        { juce::ScrollBar::thumbColourId, 12 },
        { juce::ScrollBar::trackColourId, 6 },
        { juce::PopupMenu::backgroundColourId, transparent }, // the menu paints its own rounded background
        // The framework's OK/Cancel box is an alert window drawn by this look and feel.
        { juce::AlertWindow::backgroundColourId, 1 },
        { juce::AlertWindow::textColourId, 5 },
        { juce::AlertWindow::outlineColourId, 6 },
        { juce::TextButton::buttonColourId, 1 },
        { juce::TextButton::buttonOnColourId, 16 },
        { juce::TextButton::textColourOffId, 5 },
        { juce::TextButton::textColourOnId, 5 },
    } };

    // Alpha given to the meter's disabled colour after it is looked up.
    constexpr float disabledMeterAlpha = 0.33333334f;

    constexpr float menuCornerRadius = 6.0f;
    // The tick's side as a fraction of the menu font's height; a 20 px font gives an 11 px tick.
    constexpr float tickSizeOfFontHeight = 0.55f;
    constexpr float tabUnderlineThickness = 2.0f;
    constexpr float alertCornerRadius = 6.0f;
    // The column the framework adds to a box that shows an icon.
    constexpr int alertIconColumnWidth = 80;

    // An opaque window (every window without semi-transparent windows, and an alert window always)
    // shows whatever the rounded shape leaves out as unpainted pixels.
    void fillBehindRoundedShape (juce::Graphics& g, juce::Rectangle<int> window, const juce::FillType& fill,
                                 bool windowIsOpaque = false)
    {
        // When a window can be see-through, the corners outside the rounded shape stay clear.
        // Otherwise the whole rectangle gets the same fill, so the corners match the shape instead
        // of showing stale pixels.
        if (juce::Desktop::canUseSemiTransparentWindows() && ! windowIsOpaque)
            return;

        g.setFillType (fill);
        g.fillRect (window);
    }

    // The target's surface, or the look and feel's colours for a menu without a target.
    juce::FillType getMenuFill (const juce::Component* target, const juce::LookAndFeel& lookAndFeel, int width,
                                int height)
    {
        if (target != nullptr)
            return createSurfaceGradient (*target);

        // A radial gradient (last argument true) centred at the top-left corner with its radius
        // reaching the middle. For 200 by 100 that is about 111.8 px.
        return juce::ColourGradient (lookAndFeel.findColour (colourIds::surfaceLight), 0.0f, 0.0f,
                                     lookAndFeel.findColour (colourIds::surfaceDark), static_cast<float> (width) * 0.5f,
                                     static_cast<float> (height) * 0.5f, true);
    }
} // namespace

// Without a given source, the look and feel owns a desktop-backed one.
LookAndFeel::LookAndFeel (const Model& modelToFollow)
    : LookAndFeel (modelToFollow, nullptr, std::make_unique<DesktopDarkModeSource>())
{
}

LookAndFeel::LookAndFeel (const Model& modelToFollow, DarkModeSource& darkModeSource)
    : LookAndFeel (modelToFollow, &darkModeSource, nullptr)
{
}

// Exactly one of the two sources is set by the public constructors; `darkMode` refers to whichever
// it is.
LookAndFeel::LookAndFeel (const Model& modelToFollow, DarkModeSource* givenSource,
                          std::unique_ptr<DarkModeSource> ownedSource)
    : ownDarkMode (std::move (ownedSource))
    , model (modelToFollow)
    , darkMode (givenSource != nullptr ? *givenSource : *ownDarkMode)
{
    // Colours and fonts are set before listening, so no callback sees a half-built look.
    applyChosenColourScheme();

    // Chosen once: a later change of language does not rebuild the fonts.
    setFontScheme (FontScheme::getDefaultScheme (model.getLanguage()));

    model.addListener (*this);
    darkMode.addListener (*this);
}

LookAndFeel::~LookAndFeel()
{
    // Listeners are removed in reverse order of adding, before the sources can outlive this
    // object.
    darkMode.removeListener (*this);
    model.removeListener (*this);
}

void LookAndFeel::setColourScheme (const kalmora::ColourScheme& scheme)
{
    // Every table entry is written on each call, so switching schemes leaves no colour from the
    // previous one.
    for (const auto& [colourId, schemeColour] : colourTable)
    {
        const auto colour = schemeColour == transparent ? juce::Colours::transparentBlack
                                                        : juce::Colour (scheme.getColour (schemeColour));
        setColour (colourId, colourId == colourIds::meterDisabled ? colour.withAlpha (disabledMeterAlpha) : colour);
    }

    // Kept so `getColourScheme` returns what was applied rather than recomputing it from the
    // model.
    appliedScheme = scheme;
}

kalmora::ColourScheme LookAndFeel::getColourScheme() const
{
    return appliedScheme;
}

void LookAndFeel::setFontScheme (const FontScheme& scheme)
{
    // `ids` and the scheme's fonts share indices from 0 to `numFonts` - 1.
    for (int i = 0; i < FontScheme::numFonts; ++i)
        setFont (FontScheme::ids[static_cast<std::size_t> (i)], scheme.getFont (i));
}

// Half the thickness the slider stores as a property; for example, 10 gives a radius of 5.
int LookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // Absent gives 0: a slider that never sets its thickness has a thumb of no length.
    return juce::roundToInt (static_cast<double> (slider.getProperties()[sliderThumbThicknessProperty]) * 0.5);
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    return findFont (getFontId (label)).font;
}

// Every other button gets no background here; the colour argument is unused.
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                        bool down)
{
    // Only an alert window's own buttons show a background.
    if (dynamic_cast<juce::AlertWindow*> (button.getParentComponent()) != nullptr)
        drawAlertWindowButton (g, button, highlighted, down);
}

// Only a menu whose target sits in a product `ComboBox` is shifted, by that box's menu offset;
// others keep the base options.
juce::PopupMenu::Options LookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    const auto options = trelvane::LookAndFeel::getOptionsForComboBoxPopupMenu (box, label);
    if (findKalmoraComboBoxTarget (options) == nullptr)
        return options;

    return options.withTargetScreenArea (getPopupMenuTargetScreenBounds (options));
}

void LookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                      const juce::PopupMenu::Options& options)
{
    const auto* target = options.getTargetComponent();
    const auto fill = getMenuFill (target, *this, width, height);
    // Fills the corners first on windows that cannot show them as transparent.
    fillBehindRoundedShape (g, { width, height }, fill);

    juce::Path shape;
    // The half-pixel inset centres the 1 px stroke on whole pixels; `max` keeps a zero-sized menu
    // from giving a negative size.
    shape.addRoundedRectangle (0.5f, 0.5f, static_cast<float> (std::max (0, width - 1)),
                               static_cast<float> (std::max (0, height - 1)), menuCornerRadius);
    g.setFillType (fill);
    g.fillPath (shape);

    // The target's inherited outline colour, so the menu matches the component it opened from.
    g.setColour (target != nullptr ? target->findColour (colourIds::outline, true) : findColour (colourIds::outline));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void LookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                                const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&)
{
    // The item's own colours and the options are ignored; the highlight, text colour and font come
    // from this look and feel.
    const PopupMenuItem menuItem { area.toFloat(),
                                   isHighlighted,
                                   item.isTicked,
                                   item.text,
                                   findColour (colourIds::hoverOverlay),
                                   findColour (colourIds::icon),
                                   getPopupMenuFont() };
    const auto& box = menuItem.area;

    if (menuItem.isHighlighted)
    {
        g.setColour (menuItem.highlightColour);
        // The highlight is inset by 1 px on each side, so it sits inside the menu's outline.
        g.fillRoundedRectangle (box.getX() + 1.0f, box.getY() + 1.0f, std::max (0.0f, box.getWidth() - 2.0f),
                                std::max (0.0f, box.getHeight() - 2.0f), menuCornerRadius);
    }

    // The left padding is the tick's column, clamped so a narrow item cannot push the text past
    // its end.
    const auto left = std::min (box.getWidth(), static_cast<float> (constants::popupMenuItemPadding.getLeft()));

    if (menuItem.isTicked)
    {
        if (const auto svg = getTickIcon())
        {
            const auto side = menuItem.font.getHeight() * tickSizeOfFontHeight;
            // Centres the tick in that column; for example, a 24 px column and an 11 px tick put
            // it 6.5 px in.
            const juce::Rectangle<float> square { box.getX() + (left - side) * 0.5f,
                                                  box.getY() + (box.getHeight() - side) * 0.5f, side, side };
            // Either step may yield nothing, and then the item is drawn without a tick.
            if (const auto tick = createColouredIcon (*svg, menuItem.textColour))
                tick->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
        }
    }

    g.setColour (menuItem.textColour);
    g.setFont (menuItem.font);
    // Text starts after the tick column and shows ellipses when it does not fit.
    g.drawText (menuItem.text, box.withTrimmedLeft (left), juce::Justification::centredLeft, true);
}

void LookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                        int standardMenuItemHeight, int& idealWidth, int& idealHeight,
                                                        const juce::PopupMenu::Options& options)
{
    if (isSeparator)
    {
        // Separators keep the base class's size.
        trelvane::LookAndFeel::getIdealPopupMenuItemSizeWithOptions (text, isSeparator, standardMenuItemHeight,
                                                                     idealWidth, idealHeight, options);
        return;
    }

    const auto font = getPopupMenuFont();
    const auto& padding = constants::popupMenuItemPadding;
    // Text width plus horizontal padding; the height rounds the font up, so a 15.2 px font counts
    // as 16 plus vertical padding.
    idealWidth = font.getStringWidth (text) + padding.getLeftAndRight();
    idealHeight = padding.getTopAndBottom() + static_cast<int> (std::ceil (font.getHeight()));
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return findFont (fontId::body).font;
}

// The position arguments are ignored; the whole scrollbar's bounds are used.
void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int, int, int, int,
                                 bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    const auto width = scrollBar.getWidth();
    const auto height = scrollBar.getHeight();

    g.setColour (scrollBar.findColour (juce::ScrollBar::backgroundColourId));
    g.fillRect (scrollBar.getLocalBounds());

    // The thumb is inset 2 px on every side; a vertical bar 10 wide with thumb start 30 and size
    // 40 gives (2, 32, 6, 36).
    const auto thumb =
        isScrollbarVertical
            ? juce::Rectangle<int> (2, thumbStartPosition + 2, std::max (0, width - 4), std::max (0, thumbSize - 4))
            : juce::Rectangle<int> (thumbStartPosition + 2, 2, std::max (0, thumbSize - 4), std::max (0, height - 4));
    const auto pill = thumb.toFloat();
    g.setColour (scrollBar.findColour (juce::ScrollBar::thumbColourId));
    // A radius of half the shorter side rounds the thumb into a pill, 3 px in that example.
    g.fillRoundedRectangle (pill, std::min (pill.getWidth(), pill.getHeight()) * 0.5f);

    g.setColour (scrollBar.findColour (juce::ScrollBar::trackColourId));
    // A 1 px line in the track colour runs along the left edge of a vertical bar or the top edge
    // of a horizontal one.
    if (isScrollbarVertical)
        g.fillRect (0, 0, std::min (width, 1), height);
    else
        g.fillRect (0, 0, width, std::min (height, 1));
}

// The whole tab is just an underline of at most 2 px at the bottom, clamped to a short button's
// height.
void LookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const auto thickness = std::min (bounds.getHeight(), tabUnderlineThickness);

    g.setColour (getTabBorderColour (button));
    g.fillRect (bounds.withTop (bounds.getBottom() - thickness));
}

void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& textLayout)
{
    // The rounded background is drawn first, under the icon and text.
    drawAlertWindowBackground (g, alert);

    // The framework widens a box with an icon by the icon's column and lays its text out beside it.
    if (alert.getAlertType() == juce::MessageBoxIconType::NoIcon)
    {
        textLayout.draw (g, textArea.toFloat());
        return;
    }

    // Only the warning type draws an icon, with its mark in the box's background colour; other
    // icon types keep the empty column.
    if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        drawAlertWarningIcon (g, getAlertIconArea (textArea), colours::red,
                              alert.findColour (juce::AlertWindow::backgroundColourId, true));

    // The text is shifted past the icon column the framework added.
    textLayout.draw (g, textArea.withTrimmedLeft (alertIconColumnWidth).toFloat());
}

// The title uses the subheading font; message, window and button text use the body font.
juce::Font LookAndFeel::getAlertWindowTitleFont()
{
    return findFont (fontId::subheading1).font;
}

juce::Font LookAndFeel::getAlertWindowMessageFont()
{
    return findFont (fontId::body).font;
}

juce::Font LookAndFeel::getAlertWindowFont()
{
    return findFont (fontId::body).font;
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return findFont (fontId::body).font;
}

void LookAndFeel::modelColourSchemeChanged()
{
    applyChosenColourScheme();
}

// `System` resolves to dark only when the desktop is dark; Light and Dark pass false.
void LookAndFeel::applyChosenColourScheme()
{
    // A chosen Light or Dark never asks the desktop.
    const auto role = model.getColourScheme();
    setColourScheme (
        kalmora::ColourScheme::fromRole (role, role == kalmora::ColourScheme::System && darkMode.isDarkModeActive()));
}

// Only the System choice follows the desktop, mapping its state to the Dark or Light role.
void LookAndFeel::darkModeSettingChanged()
{
    // A chosen Light or Dark ignores the desktop.
    if (model.getColourScheme() != kalmora::ColourScheme::System)
        return;

    setColourScheme (kalmora::ColourScheme::fromRole (
        darkMode.isDarkModeActive() ? kalmora::ColourScheme::Dark : kalmora::ColourScheme::Light, false));
}

void drawAlertWindowBackground (juce::Graphics& g, const juce::Component& window)
{
    // The colour is looked up through parents, so a window inherits it from above.
    const auto background = window.findColour (juce::AlertWindow::backgroundColourId, true);
    fillBehindRoundedShape (g, window.getLocalBounds(), background, window.isOpaque());

    // Inset by half a pixel, so the 1 px outline lands on whole pixels.
    const auto shape = window.getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (background);
    g.fillRoundedRectangle (shape, alertCornerRadius);
    g.setColour (window.findColour (juce::AlertWindow::outlineColourId, true));
    g.drawRoundedRectangle (shape, alertCornerRadius, 1.0f);
}

juce::Rectangle<int> getAlertIconArea (const juce::Rectangle<int>& textArea)
{
    // A 52 px square inset 8 px fits within the 80 px icon column, since 8 + 52 = 60.
    constexpr int iconSize = 52;
    constexpr int inset = 8;
    return { textArea.getX() + inset, textArea.getY() + inset, iconSize, iconSize };
}

void drawAlertWarningIcon (juce::Graphics& g, const juce::Rectangle<int>& area, juce::Colour fill, juce::Colour mark)
{
    const auto box = area.toFloat();
    juce::Path triangle;
    // Apex at top centre; the corners are then rounded by a tenth of the width.
    triangle.addTriangle (box.getCentreX(), box.getY(), box.getRight(), box.getBottom(), box.getX(), box.getBottom());
    g.setColour (fill);
    g.fillPath (triangle.createPathWithRoundedCorners (box.getWidth() * 0.1f));

    // The exclamation mark in the box's own colour: a stem over a dot, in the triangle's lower part.
    const auto unit = box.getWidth() / 13.0f;
    g.setColour (mark);
    // For a 52 px box the unit is 4: a 6 by 20 stem starts 16 px down, and a 6.8 px dot starts 40
    // px down, ending inside the box.
    g.fillRoundedRectangle (box.getCentreX() - unit * 0.75f, box.getY() + unit * 4.0f, unit * 1.5f, unit * 5.0f,
                            unit * 0.75f);
    g.fillEllipse (box.getCentreX() - unit * 0.85f, box.getY() + unit * 10.0f, unit * 1.7f, unit * 1.7f);
}

void drawAlertWindowButton (juce::Graphics& g, const juce::Button& button, bool highlighted, bool down)
{
    // The raised look of the product's buttons.
    juce::Path shape;
    shape.addRoundedRectangle (button.getLocalBounds().toFloat().reduced (0.5f), menuCornerRadius);

    g.setGradientFill (createSurfaceGradient (button));
    g.fillPath (shape);

    // The hover overlay appears only on an enabled button that is hovered or pressed.
    if (button.isEnabled() && (highlighted || down))
    {
        g.setColour (getHoverOverlayColour (button.findColour (colourIds::surfaceLight, true),
                                            button.findColour (colourIds::hoverOverlay, true)));
        g.fillPath (shape);
    }

    g.setColour (button.findColour (colourIds::outline, true));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

ComboBox* findKalmoraComboBoxTarget (const juce::PopupMenu::Options& options)
{
    const auto* target = options.getTargetComponent();
    // The target is a child of the combo box, so its parent is tested; null when there is no
    // target or the parent is another type.
    return target != nullptr ? dynamic_cast<ComboBox*> (target->getParentComponent()) : nullptr;
}

juce::Rectangle<int> getPopupMenuTargetScreenBounds (const juce::PopupMenu::Options& options)
{
    const auto area = options.getTargetScreenArea();
    if (const auto* comboBox = findKalmoraComboBoxTarget (options))
        return area + comboBox->getMenuOffset();

    return area;
}

bool isTabButtonSelected (const juce::TabBarButton& button)
{
    // A tab is selected when its index equals the bar's current index.
    return button.getIndex() == button.getTabbedButtonBar().getCurrentTabIndex();
}

juce::Colour getTabBorderColour (const juce::TabBarButton& button)
{
    if (isTabButtonSelected (button))
        return button.findColour (colourIds::outline, true);

    // Hovering counts over the button's children too; an unselected tab that is not hovered has no
    // underline.
    if (button.isMouseOverOrDragging (true))
        return button.findColour (colourIds::tabHover, true);

    return juce::Colours::transparentBlack;
}

} // namespace kalmora
