#pragma once

#include <trelvane/EnvelopeFollower.h>
#include <utils/ListenerList.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace kalmora
{

/** Where the look and feel learns whether the desktop is in dark mode. Lives on the message
    thread; listeners are told on it, and remove themselves before they are destroyed. */
class DarkModeSource
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void darkModeChanged() = 0;
    };

    virtual ~DarkModeSource() = default;

    virtual bool isDarkModeActive() const = 0;

    /** A listener is held once, however often it is added. */
    void addListener (Listener& listener);
    void removeListener (Listener& listener);
    int getNumListeners() const;

protected:
    /** Tells each listener, in the order they were added; one removed before its turn is not told. */
    void notifyListeners();

private:
    utils::ListenerList<Listener> listeners;
};

/** The desktop's own setting. Asking the desktop can cost a round trip to the display, and painting
    asks often: the answer is kept, and the desktop is asked again only when it reports a change or
    when the kept answer is a second old.

    Created and destroyed on the message thread by whoever owns the look and feel; it registers with
    juce::Desktop for its whole life. */
class DesktopDarkModeSource final : public DarkModeSource, public juce::DarkModeSettingListener
{
public:
    /** Asks the desktop itself. */
    using Query = std::function<bool()>;

    static constexpr std::uint32_t answerLifetimeMs = 1000;

    /** The framework's desktop and millisecond counter unless others are given. */
    explicit DesktopDarkModeSource (Query query = {}, trelvane::MillisecondCounter counter = {});
    ~DesktopDarkModeSource() override;

    bool isDarkModeActive() const override;

    /** Called by juce::Desktop when the setting changes: asks again and tells the listeners. */
    void darkModeSettingChanged() override;

private:
    bool ask() const;

    Query query;
    trelvane::MillisecondCounter counter;
    mutable bool answer = false;
    mutable std::optional<std::uint32_t> answeredAt;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopDarkModeSource)
};

} // namespace kalmora
