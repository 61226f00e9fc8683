#include "widgets/LevelMeterFeed.h"

#include "widgets/LookAndFeel.h"

#include <algorithm>
#include <cstddef>

namespace kalmora
{

/** The one timer of every ticking feed; it runs only while some feed ticks. */
class LevelMeterFeed::Clock : private juce::Timer
{
public:
    ~Clock() override { stopTimer(); }

    void add (LevelMeterFeed& feed)
    {
        if (std::ranges::find (feeds, &feed) == feeds.end())
            feeds.push_back (&feed);
        if (! isTimerRunning())
            startTimerHz (LookAndFeel::getRefreshRate());
    }

    void remove (LevelMeterFeed& feed)
    {
        std::erase (feeds, &feed);
        if (feeds.empty())
            stopTimer();
    }

private:
    void timerCallback() override
    {
        // A tick may stop its own feed's ticks, or another's: each feed still listed is ticked once.
        const auto ticking = feeds;
        for (auto* feed : ticking)
            if (std::ranges::find (feeds, feed) != feeds.end())
                feed->tick();
    }

    std::vector<LevelMeterFeed*> feeds;
};

LevelMeterFeed::LevelMeterFeed (const Model& modelToRead, MixerChannelRole roleToFeed, LevelMeter& meterToFeed)
    : model (modelToRead)
    , role (roleToFeed)
    , meter (meterToFeed)
{
    model.addMeterLevelsListener (*this);
}

LevelMeterFeed::~LevelMeterFeed()
{
    model.removeMeterLevelsListener (*this);
    clock->remove (*this);
}

void LevelMeterFeed::start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    started = true;
    lastPushed = model.getMeterLevels (role);
    push (lastPushed);
    startTicking();
}

void LevelMeterFeed::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    started = false;
    stopTicking();
}

void LevelMeterFeed::tick()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! started || ! ticking)
        return;

    auto levels = model.getMeterLevels (role);
    const bool unchanged = levels == lastPushed;
    lastPushed = std::move (levels);

    if (! push (lastPushed) && unchanged)
        stopTicking();
}

void LevelMeterFeed::startTicking()
{
    ticking = true;
    clock->add (*this);
}

void LevelMeterFeed::stopTicking()
{
    ticking = false;
    clock->remove (*this);
}

bool LevelMeterFeed::push (const std::vector<utils::Level>& levels)
{
    const auto count = std::min<std::size_t> (levels.size(), 2);

    bool falling = false;
    for (std::size_t channel = 0; channel < count; ++channel)
    {
        const auto index = static_cast<int> (channel);
        meter.setLevel (index, levels[channel]);

        // Above what was just pushed, the bar is still releasing; at the bottom it shows nothing more,
        // whatever is left of the fall.
        const auto& bar = meter.getMeter (index);
        falling = falling || (bar.getEnvelope().toGain() > levels[channel].toGain() && bar.getDrawnExtent() > 0);
    }
    return falling;
}

void LevelMeterFeed::modelMeterLevelsChanged (MixerChannelRole changedRole)
{
    // While it ticks the next tick takes the change; otherwise the change is drawn now and the ticks
    // follow whatever the bars do next.
    if (changedRole != role || ! started || ticking)
        return;

    lastPushed = model.getMeterLevels (role);
    push (lastPushed);
    startTicking();
}

} // namespace kalmora
