// The main of test binaries for message-thread code: the test thread is JUCE's message thread,
// HOME is a fresh folder of this run, failed assertions fail the running test, and windows can open on
// a bare test display.

#include "testsupport/TemporaryHome.h"
#include "testsupport/TestMainHooks.h"
#include "testsupport/WindowManagerAtoms.h"

#include <juce_events/juce_events.h>

#include <gmock/gmock.h>

int main (int argc, char** argv)
{
    // First of all: JUCE and the settings code read HOME once and keep what they found.
    const testsupport::TemporaryHome home;

    ::testing::InitGoogleMock (&argc, argv);
    testsupport::installAssertionHooks();

    // Before JUCE opens the display, so that tests can open windows on a display without a window manager.
    testsupport::nameWindowManagerAtoms();

    // Makes this thread the message thread, for every test of the binary.
    const juce::ScopedJuceInitialiser_GUI juce;

    return RUN_ALL_TESTS();
}
