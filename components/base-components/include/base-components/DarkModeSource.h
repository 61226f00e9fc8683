#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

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

    virtual void addListener (Listener& listener) = 0;
    virtual void removeListener (Listener& listener) = 0;
};

/** Tells each listener once, in the order they were added; a listener may remove itself or
    another one during the call, and one removed before its turn is not told. */
void notifyDarkModeListeners (const std::vector<DarkModeSource::Listener*>& listeners);

/** The desktop's own setting. Created and destroyed on the message thread by whoever owns the
    look and feel; it registers with juce::Desktop for its whole life. */
class DesktopDarkModeSource final : public DarkModeSource,
                                    public juce::DarkModeSettingListener
{
public:
    DesktopDarkModeSource();
    ~DesktopDarkModeSource() override;

    bool isDarkModeActive() const override;
    void addListener (Listener& listener) override;
    void removeListener (Listener& listener) override;

    /** Called by juce::Desktop when the setting changes. */
    void darkModeSettingChanged() override;

private:
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopDarkModeSource)
};

} // namespace kalmora
