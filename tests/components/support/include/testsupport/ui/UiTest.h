#pragma once

#include "model/Model.h"
#include "testsupport/ui/ConnectedDevice.h"
#include "testsupport/ui/PixelProbe.h"
#include "testsupport/ui/Snapshots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace testsupport
{

/** The fixture of user-interface tests, in MESSAGE_THREAD binaries: a model, and optionally a
    look and feel installed as the default for the test's length. Components that a derived
    fixture holds as members are destroyed before the look and feel they may point at. */
class UiTest : public ::testing::Test
{
public:
    UiTest() = default;
    ~UiTest() override;

protected:
    /** Installs the look and feel as the default until the test ends, replacing an earlier one;
        nullptr returns to JUCE's own default. Call it before building the components. */
    void useLookAndFeel (std::unique_ptr<juce::LookAndFeel> lookAndFeel);
    juce::LookAndFeel* getInstalledLookAndFeel() const { return lookAndFeel.get(); }

    void connectKalmoraOne() { testsupport::connectKalmoraOne (model); }
    void connectKalmoraTwo() { testsupport::connectKalmoraTwo (model); }

    /** Runs the message loop until the condition holds, for a bounded time; see runMessageLoopUntil. */
    ::testing::AssertionResult pumpUntil (const std::function<bool()>& condition, std::string_view awaited,
                                          std::chrono::milliseconds limit = std::chrono::seconds (10));

    /** Runs the message loop until every message posted before the call has been handled
        (asynchronous clicks, callAsync, posted notifications). */
    ::testing::AssertionResult drainMessages();

    kalmora::Model model;

private:
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
};

} // namespace testsupport
