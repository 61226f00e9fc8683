/*
 * Shows audio levels as bars. A LevelMeterBar feeds each level to an envelope follower with a 1500
 * ms release, maps the envelope onto a pixel extent along its orientation, and repaints only the
 * band that changed. LevelMeter holds two bars, a clip indicator lamp and a cutout. It lays the
 * bars out in a grid for mono or stereo and for either orientation, with the lamp on one end. A
 * caller-supplied predicate lights the lamp, and clearClipIndicator turns it off.
 */
#include "widgets/LevelMeter.h"

#include <utils/Decibels.h>

#include <algorithm>
#include <utility>

namespace kalmora
{

namespace
{
    constexpr std::uint32_t releaseMilliseconds = 1500;
} // namespace

juce::NormalisableRange<float> getDefaultLevelMeterRange()
{
    // Spans -60 to 0 dB with no step and a skew of 1, so decibels map linearly onto the bar.
    return { -60.0f, 0.0f, 0.0f, 1.0f, false };
}

bool isClipping (utils::Level level)
{
    // Clipping means a gain at or above 0 dB, a linear gain of 1.0 or more.
    return utils::gainToDecibels (level.toGain()) >= 0.0f;
}

//==============================================================================
LevelMeterBar::LevelMeterBar (trelvane::MillisecondCounter counter)
    : follower (std::move (counter))
    , levelRange (getDefaultLevelMeterRange())
{
    follower.setReleaseTime (releaseMilliseconds);
    // The follower and computeExtent share this range, so the envelope and the drawing agree.
    follower.setLevelRange (levelRange);
    // Only the meter as a whole means something; a bar alone is decoration.
    setAccessible (false);
    setInterceptsMouseClicks (false, false);
    view.attachTo (*this);
}

LevelMeterBar::~LevelMeterBar() = default;

void LevelMeterBar::setLevel (utils::Level level)
{
    JUCE_ASSERT_MESSAGE_THREAD
    follower.setLevel (level);

    const auto newExtent = computeExtent();
    // If the level does not move the bar by a whole pixel, nothing is repainted.
    if (newExtent == drawnExtent)
        return;

    // Only the band between the two extents changes on screen; everything else was drawn the same.
    const auto nearer = std::min (drawnExtent, newExtent);
    const auto further = std::max (drawnExtent, newExtent);
    drawnExtent = newExtent;

    // Vertical bars grow up from the bottom: with height 100, going from 30 to 50 pixels repaints
    // y = 50 to 70.
    if (orientation == trelvane::Orientation::vertical)
        repaint (0, getHeight() - further, getWidth(), further - nearer);
    else
        repaint (nearer, 0, further - nearer, getHeight());
}

int LevelMeterBar::computeExtent() const
{
    const auto length = orientation == trelvane::Orientation::vertical ? getHeight() : getWidth();
    const auto shown = trelvane::normaliseLevel (follower.getEnvelope(), levelRange);
    // The normalised envelope times the length, truncated: 0.55 of 100 pixels gives 55, clamped to
    // the bar's length.
    return std::clamp (static_cast<int> (shown * static_cast<float> (length)), 0, std::max (0, length));
}

void LevelMeterBar::updateExtent()
{
    // A new size or orientation makes the old extent meaningless, so the whole bar is repainted.
    drawnExtent = computeExtent();
    repaint();
}

void LevelMeterBar::resized()
{
    updateExtent();
}

utils::Level LevelMeterBar::getEnvelope() const
{
    return follower.getEnvelope();
}

juce::NormalisableRange<float> LevelMeterBar::getLevelRange() const
{
    return levelRange;
}

void LevelMeterBar::setRole (Role newRole)
{
    JUCE_ASSERT_MESSAGE_THREAD
    role = newRole;
    repaint();
}

void LevelMeterBar::setOrientation (trelvane::Orientation newOrientation)
{
    JUCE_ASSERT_MESSAGE_THREAD
    orientation = newOrientation;
    updateExtent();
}

void LevelMeterBar::paint (juce::Graphics& g)
{
    if (auto* painter = view.getPainter())
        painter->drawLevelMeter (g, *this);
}

//==============================================================================
LevelMeter::LevelMeter (trelvane::MillisecondCounter counter)
    : meters { Meter (counter), Meter (counter) }
{
    // Assistive technology sees the meter as its lamp alone, and the lamp only while lit.
    cutout.setAccessible (false);
    cutout.setCornerRadius (cornerRadius);
    addAndMakeVisible (cutout);

    clipIndicator.onClick = [this]
    {
        // A copy: the owner may delete this meter while dismissing the lamps.
        if (auto callback = onClipIndicatorClicked)
            callback();
    };
    addAndMakeVisible (clipIndicator);

    // The bars start hidden; setChannelConfiguration decides which are shown.
    for (auto& meter : meters)
        addChildComponent (meter);

    // Defaults to one vertical bar; both setters also run the layout.
    setChannelConfiguration (ChannelConfiguration::mono);
    setOrientation (trelvane::Orientation::vertical);
    view.attachTo (*this);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::setChannelConfiguration (ChannelConfiguration configuration)
{
    JUCE_ASSERT_MESSAGE_THREAD
    channelConfiguration = configuration;

    if (configuration == ChannelConfiguration::stereo)
    {
        meters[0].setRole (Meter::Role::left);
        meters[1].setRole (Meter::Role::right);
    }
    else if (configuration == ChannelConfiguration::mono)
    {
        // Mono sets only the first bar's role; any configuration other than stereo hides the
        // second bar.
        meters[0].setRole (Meter::Role::mono);
    }

    meters[0].setVisible (true);
    meters[1].setVisible (configuration == ChannelConfiguration::stereo);
    updateLayout();
}

void LevelMeter::setOrientation (trelvane::Orientation newOrientation)
{
    JUCE_ASSERT_MESSAGE_THREAD
    orientation = newOrientation;
    for (auto& meter : meters)
        meter.setOrientation (newOrientation);
    clipIndicator.setOrientation (newOrientation);
    updateLayout();
}

void LevelMeter::setLevel (int channel, utils::Level level)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (channel < 0 || channel >= static_cast<int> (meters.size()))
        return;

    meters[static_cast<std::size_t> (channel)].setLevel (level);

    if (clippingPredicate && clippingPredicate (level))
        clipIndicator.setToggleState (true, juce::dontSendNotification);
}

void LevelMeter::setClippingPredicate (const ClippingPredicate& predicate)
{
    JUCE_ASSERT_MESSAGE_THREAD
    clippingPredicate = predicate;
}

void LevelMeter::clearClipIndicator()
{
    // Read before clearing, because turning the lamp off disables it.
    const auto hadFocus = clipIndicator.hasKeyboardFocus (false);
    clipIndicator.setToggleState (false, juce::dontSendNotification);

    // The lamp is disabled now: the user's place in the focus order moves on past the meter.
    if (hadFocus)
        moveKeyboardFocusToSibling (true);
}

juce::Rectangle<int> LevelMeter::getMeterBounds() const
{
    // Moved from local space into the parent's coordinates.
    return getLocalMeterBounds() + getPosition();
}

juce::Rectangle<int> LevelMeter::getLocalMeterBounds() const
{
    auto bounds = getLocalBounds();
    if (orientation == trelvane::Orientation::vertical)
        return bounds.withTrimmedTop (std::min (bounds.getHeight(), verticalClipIndicatorHeight));
    return bounds.withTrimmedRight (std::min (bounds.getWidth(), horizontalClipIndicatorWidth));
}

juce::Rectangle<int> LevelMeter::getLocalClipIndicatorBounds() const
{
    const auto bounds = getLocalBounds();
    if (orientation == trelvane::Orientation::vertical)
        return bounds.withHeight (std::min (bounds.getHeight(), verticalClipIndicatorHeight));

    const auto width = std::min (bounds.getWidth(), horizontalClipIndicatorWidth);
    return bounds.withLeft (bounds.getRight() - width);
}

juce::BorderSize<int> LevelMeter::getMetersPadding() const
{
    // BorderSize order is top, left, bottom, right; there is no padding on the side next to the
    // lamp.
    if (orientation == trelvane::Orientation::vertical)
        return { 0, 2, 2, 2 };
    return { 2, 2, 2, 0 };
}

juce::Array<juce::Grid::TrackInfo> LevelMeter::getTemplateColumns() const
{
    using Fr = juce::Grid::Fr;
    // Vertical stereo places the bars side by side in two columns; horizontal stereo stacks them
    // in two rows.
    if (orientation == trelvane::Orientation::vertical && channelConfiguration == ChannelConfiguration::stereo)
        return { juce::Grid::TrackInfo (Fr (1)), juce::Grid::TrackInfo (Fr (1)) };
    return { juce::Grid::TrackInfo (Fr (1)) };
}

juce::Array<juce::Grid::TrackInfo> LevelMeter::getTemplateRows() const
{
    using Fr = juce::Grid::Fr;
    if (orientation == trelvane::Orientation::horizontal && channelConfiguration == ChannelConfiguration::stereo)
        return { juce::Grid::TrackInfo (Fr (1)), juce::Grid::TrackInfo (Fr (1)) };
    return { juce::Grid::TrackInfo (Fr (1)) };
}

juce::Array<juce::GridItem> LevelMeter::getGridItems()
{
    juce::Array<juce::GridItem> items { juce::GridItem (meters[0]) };
    if (meters[1].isVisible())
        items.add (juce::GridItem (meters[1]));
    return items;
}

void LevelMeter::updateLayout()
{
    // An empty meter skips layout; resized runs it again once there is a size.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    cutout.setBounds (getLocalBounds());
    clipIndicator.setBounds (getLocalClipIndicatorBounds());

    juce::Grid grid;
    grid.columnGap = juce::Grid::Px (meterGap);
    grid.rowGap = juce::Grid::Px (meterGap);
    grid.templateColumns = getTemplateColumns();
    grid.templateRows = getTemplateRows();
    grid.items = getGridItems();
    // The padding may leave less than nothing when the lamp takes the whole meter.
    const auto area = getLocalMeterBounds();
    const auto padding = getMetersPadding();
    // For a 20 by 100 vertical meter with a 10 pixel lamp, the grid gets x 2, y 10, 16 wide and 88
    // high.
    grid.performLayout ({ area.getX() + padding.getLeft(), area.getY() + padding.getTop(),
                          std::max (0, area.getWidth() - padding.getLeftAndRight()),
                          std::max (0, area.getHeight() - padding.getTopAndBottom()) });
}

std::unique_ptr<juce::AccessibilityHandler> LevelMeter::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

void LevelMeter::resized()
{
    updateLayout();
}

} // namespace kalmora
