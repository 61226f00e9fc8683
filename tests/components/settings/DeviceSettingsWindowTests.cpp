/*
 * Tests the device settings section under each colour scheme: the factory-reset confirmation box
 * it opens, how the box looks, what happens to an answer given after the page is rebuilt, how its
 * lines are reached by keyboard and assistive technology, and rendered screenshots. Each test
 * builds the section on the fixture's model inside a TestWindow and opens the box by clicking the
 * reset button. It finds the modal AlertWindow by pumping messages and answers it with mouse or
 * key events sent straight to the box's peer. The checks read back from the model whether a
 * factory reset was requested and whether a device update is running.
 */
#include "settings/DeviceSettingsComponent.h"

#include <ada/KalmoraProducts.h>
#include <base-components/Colours.h>
#include <base-components/WindowBackgroundLookAndFeelMethods.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/ConnectedDevice.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::ColourScheme;
using kalmora::DeviceSettingsComponent;

// Size of the section in every test; the screenshot backdrop adds a 30 pixel margin on each side.
constexpr auto sectionWidth = 420;
constexpr auto sectionHeight = 320;

/** The section on the textured window background, as the settings page shows it. */
class Backdrop final : public juce::Component
{
public:
    // The image is moved in and kept for every paint, so one decode serves the component's whole
    // life.
    explicit Backdrop (juce::Image noiseToUse)
        : noise (std::move (noiseToUse))
    {
    }

    // Paints only under a look and feel that implements the window background methods; under any
    // other it draws nothing and the backdrop stays transparent.
    void paint (juce::Graphics& g) override
    {
        if (auto* painter = dynamic_cast<kalmora::WindowBackgroundLookAndFeelMethods*> (&getLookAndFeel()))
            painter->drawWindowBackground (g, *this, noise);
    }

private:
    juce::Image noise;
};

// Parameterised on the colour scheme, so every test runs once per scheme listed in the suite
// instantiation at the end of the file.
class DeviceSettingsWindowTest : public testsupport::UiTest, public ::testing::WithParamInterface<ColourScheme::Role>
{
protected:
    // The scheme is set on the model before the look and feel is built from that model.
    DeviceSettingsWindowTest()
    {
        model.setColourScheme (GetParam());
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }

    ~DeviceSettingsWindowTest() override
    {
        // A box a failed test left open goes before the look and feel it draws with.
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            delete modal;
    }

    // Scheme name appended to snapshot file names, so each scheme writes its own picture.
    juce::String theme() const { return ColourScheme::getName (GetParam()); }

    // Grain image for the backdrop, picked from embedded binary data by the scheme under test;
    // ImageCache keeps the decoded image between calls.
    juce::Image noise() const
    {
        return GetParam() == ColourScheme::Dark
                   ? juce::ImageCache::getFromMemory (BinaryData::noiselight_png, BinaryData::noiselight_pngSize)
                   : juce::ImageCache::getFromMemory (BinaryData::noisedark_png, BinaryData::noisedark_pngSize);
    }

    // Connects a Kalmora Two that also reports driver version 5.6, which the accessibility list
    // below expects as the driver line.
    void connectWithDriverVersion() { testsupport::connectWithDriverVersion (model, ada::kalmoraTwoProductId, "5.6"); }

    /** The open confirmation box, once it is up. */
    juce::AlertWindow* waitForBox()
    {
        // Filled in by the predicate on every pump, so it holds the last modal component seen.
        juce::AlertWindow* box = nullptr;
        const auto found = pumpUntil (
            [&box]
            {
                // Only an AlertWindow counts; another modal component leaves box null and the wait
                // goes on.
                box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
                return box != nullptr && box->isShowing();
            },
            "the confirmation box");
        // On timeout the box may still be non-null but not showing, so null is returned to make
        // the caller's check fail.
        return found ? box : nullptr;
    }

    ::testing::AssertionResult waitUntilClosed()
    {
        // A timeout returns pumpUntil's failed result with its message; drainMessages then runs
        // only once no component is modal.
        if (auto result =
                pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, "the box to close");
            ! result)
            return result;
        // The answer is handed over after the box has gone.
        return drainMessages();
    }

    // Searches direct children only and returns the first button whose text matches exactly, or
    // null when none does.
    static juce::Button* findButton (juce::AlertWindow& box, const juce::String& text)
    {
        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child);
                button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    /** A click as the desktop delivers it to the box's own window. */
    static void clickInBox (juce::AlertWindow& box, juce::Component& target)
    {
        // Events go through the peer so they pass the desktop's hit testing as a real click would,
        // not straight into the button.
        auto* peer = box.getPeer();
        // ASSERT in a void helper ends only this helper on failure; the caller goes on and fails
        // at its own later checks.
        ASSERT_NE (peer, nullptr);
        // Centre of the target converted into the box's coordinates, which the peer expects as its
        // own window's space.
        const auto position = box.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        auto time = juce::Time::currentTimeMillis();
        // Two events at one spot: first with the left button held (press), then with no buttons
        // (release); the time rises by one millisecond each time so they are seen in order.
        for (const auto buttons : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    ++time);
    }
};

//==============================================================================
TEST_P (DeviceSettingsWindowTest, TheRealBoxAsksAndItsButtonsAndEscapeAnswer)
{
    // The three answers run in turn on one page; each waits for the box to close before the next
    // click opens a new one.
    connectKalmoraTwo();
    testsupport::TestWindow window (sectionWidth, sectionHeight);
    auto& settings =
        window.add (std::make_unique<DeviceSettingsComponent> (model), { 0, 0, sectionWidth, sectionHeight });
    auto& button = settings.getFactoryDefaultButton();
    ASSERT_TRUE (button.isShowing());

    // Cancel.
    window.click (button);
    auto* box = waitForBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Restore factory defaults");
    // Snapshot taken while the box is open, one file per scheme.
    snapshotToFile (*box, "factory-reset-confirmation-" + theme());

    // Attached to no component: centred on the screen.
    const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (box->getScreenBounds())->userArea;
    // Allowed 2 pixels off, as rounding between integer screen bounds and the display's user area
    // can shift the centre.
    EXPECT_NEAR (box->getScreenBounds().getCentreX(), screen.getCentreX(), 2);

    auto* cancel = findButton (*box, "Cancel");
    ASSERT_NE (cancel, nullptr);
    clickInBox (*box, *cancel);
    ASSERT_TRUE (waitUntilClosed());
    // Cancel leaves both flags off: no reset requested, no update started.
    EXPECT_FALSE (model.getFactoryDefaultRequested());
    EXPECT_FALSE (model.isDeviceUpdateInProgress());

    // Escape.
    window.click (button);
    box = waitForBox();
    ASSERT_NE (box, nullptr);
    // The box needs the focus, or the peer would deliver Escape to some other component.
    box->grabKeyboardFocus();
    // handleKeyPress returns true only if some component consumed the key.
    EXPECT_TRUE (box->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_FALSE (model.getFactoryDefaultRequested());

    // OK.
    window.click (button);
    box = waitForBox();
    ASSERT_NE (box, nullptr);
    auto* ok = findButton (*box, "OK");
    ASSERT_NE (ok, nullptr);
    clickInBox (*box, *ok);
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_TRUE (model.getFactoryDefaultRequested());
    // Only OK sets both the request and the running update.
    EXPECT_TRUE (model.isDeviceUpdateInProgress());
}

// A reset cannot be undone: the box warns with the platform's warning sign, in the column the box
// keeps for it left of its text.
TEST_P (DeviceSettingsWindowTest, TheConfirmationShowsAWarningSignLeftOfItsText)
{
    connectKalmoraTwo();
    testsupport::TestWindow window (sectionWidth, sectionHeight);
    auto& settings =
        window.add (std::make_unique<DeviceSettingsComponent> (model), { 0, 0, sectionWidth, sectionHeight });
    window.click (settings.getFactoryDefaultButton());
    auto* box = waitForBox();
    ASSERT_NE (box, nullptr);
    // The warning icon type is what makes the box reserve its icon column.
    EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    const auto picture = snapshotToFile (*box, "factory-reset-warning-" + theme());

    // Ink of the sign is recognised by this colour and ink of text by the box's text colour.
    const auto warning = kalmora::colours::red;
    const auto text = box->findColour (juce::AlertWindow::textColourId);
    auto near = [] (juce::Colour a, juce::Colour b)
    {
        // Sum of channel differences on the 0 to 255 scale; under 24 counts as the same colour, so
        // antialiased edges mostly fall outside.
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                   std::abs (a.getBlue() - b.getBlue()) <
               24;
    };
    // The icon column: the box's edge gap of 10 and the 80 the framework adds for an icon.
    constexpr int column = 90;
    int warningInColumn = 0, warningElsewhere = 0, textInColumn = 0, textElsewhere = 0;
    // Only rows above the buttons are scanned, so the button labels count as neither sign nor
    // text.
    const auto buttonsTop = findButton (*box, "OK")->getY();
    for (int y = 0; y < buttonsTop; ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto pixel = picture.getPixelAt (x, y);
            if (near (pixel, warning))
                ++(x < column ? warningInColumn : warningElsewhere);
            if (near (pixel, text))
                ++(x < column ? textInColumn : textElsewhere);
        }
    EXPECT_GT (warningInColumn, 800) << "a sign of about 50 x 50 pixels";
    EXPECT_EQ (warningElsewhere, 0);
    EXPECT_EQ (textInColumn, 0) << "the text keeps clear of the sign";
    EXPECT_GT (textElsewhere, 200) << "the title and the message";

    auto* cancel = findButton (*box, "Cancel");
    ASSERT_NE (cancel, nullptr);
    clickInBox (*box, *cancel);
    ASSERT_TRUE (waitUntilClosed());
}

// The answer reaches a page that has already been replaced; the check is that no update starts
// from it.
TEST_P (DeviceSettingsWindowTest, AnOkAfterThePageWentIsDropped)
{
    connectKalmoraTwo();
    testsupport::TestWindow window (sectionWidth, sectionHeight);
    auto settings = std::make_unique<DeviceSettingsComponent> (model);
    // Added by hand, not through window.add, so the test owns the page and can destroy it while
    // the box stays open.
    window.getContent().addAndMakeVisible (*settings);
    settings->setBounds (0, 0, sectionWidth, sectionHeight);

    window.click (settings->getFactoryDefaultButton());
    auto* box = waitForBox();
    ASSERT_NE (box, nullptr);

    // Unplugged while the box is open: the page controller builds a new page.
    model.removeDevice();
    // The page the box was opened from is destroyed before the answer is given.
    settings.reset();
    settings = std::make_unique<DeviceSettingsComponent> (model);
    window.getContent().addAndMakeVisible (*settings);

    auto* ok = findButton (*box, "OK");
    ASSERT_NE (ok, nullptr);
    clickInBox (*box, *ok);
    ASSERT_TRUE (waitUntilClosed());
    // With the device removed and the asking page gone, OK must not start an update.
    EXPECT_FALSE (model.isDeviceUpdateInProgress());
    // The page is released while the window still exists, before leaving the scope.
    settings.reset();
}

TEST_P (DeviceSettingsWindowTest, PropertyLinesAndTargetsAreAccessibleElements)
{
    connectWithDriverVersion();
    testsupport::TestWindow window (sectionWidth, sectionHeight);
    auto& settings =
        window.add (std::make_unique<DeviceSettingsComponent> (model), { 0, 0, sectionWidth, sectionHeight });

    // Every line is reached with the Tab key too.
    const auto tabOrder = window.getContent().createKeyboardFocusTraverser()->getAllComponents (&window.getContent());
    // Checked first because the list below dereferences the auto gain controls.
    ASSERT_NE (settings.getAutoGainTargetControls(), nullptr);
    for (juce::Component* line :
         { static_cast<juce::Component*> (&settings.getTitleLabel()),
           static_cast<juce::Component*> (&settings.getStatusLabel()),
           static_cast<juce::Component*> (&settings.getSampleRateLabel()),
           static_cast<juce::Component*> (&settings.getFirmwareLabel()),
           static_cast<juce::Component*> (&settings.getDriverLabel()),
           static_cast<juce::Component*> (&settings.getAutoGainTargetControls()->getTitle()),
           static_cast<juce::Component*> (&settings.getAutoGainTargetControls()->getDescription()) })
        EXPECT_TRUE (std::find (tabOrder.begin(), tabOrder.end(), line) != tabOrder.end())
            << dynamic_cast<trelvane::Label*> (line)->getText();

    std::vector<std::string> elements;
    for (auto* handler : window.getAccessibleElements())
    {
        // Every accessible element must take focus, not only the buttons.
        EXPECT_TRUE (handler->getCurrentState().isFocusable()) << handler->getTitle();
        // Any role other than static text is written as a button.
        const auto role = handler->getRole() == juce::AccessibilityRole::staticText ? "text: " : "button: ";
        elements.push_back (role + handler->getTitle().toStdString());
    }

    // Compares the whole list in order, so an extra, missing or reordered element fails.
    EXPECT_EQ (elements,
               (std::vector<std::string> { "text: Kalmora", "text: Connected: Kalmora Two", "text: Sample rate: 48kHz",
                                           "text: Firmware version: 1769.0", "text: Driver version: 5.6",
                                           "button: Restore factory defaults", "text: Auto Gain",
                                           "text: Change the target Mic Level for Auto Gain:", "button: Default",
                                           "button: Stream", "button: Camera" }));
}

/** Pixels of the area that differ clearly from the reference colour. */
int countInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour reference)
{
    // Brightness is on a 0 to 1 scale; a pixel counts as ink when it differs from the reference by
    // more than a quarter, so faint antialiasing is left out.
    int ink = 0;
    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (std::abs (pixel.getBrightness() - reference.getBrightness()) > 0.25f)
                ++ink;
        }
    return ink;
}

TEST_P (DeviceSettingsWindowTest, Screenshots)
{
    // Builds a fresh backdrop and section for each state, so each picture shows the model as it is
    // at that moment.
    const auto shoot = [this] (const juce::String& name)
    {
        Backdrop backdrop (noise());
        backdrop.setBounds (0, 0, sectionWidth + 60, sectionHeight + 60);
        DeviceSettingsComponent settings (model);
        backdrop.addAndMakeVisible (settings);
        settings.setBounds (30, 30, sectionWidth, sectionHeight);

        const auto image = snapshotToFile (backdrop, "device-settings-" + name + "-" + theme());
        // Pixel (5, 5) lies in the 30 pixel margin, outside the section, so it shows the bare
        // backdrop.
        const auto background = image.getPixelAt (5, 5);
        // Every line that shows has text drawn in a colour apart from the background.
        for (auto* line : { static_cast<juce::Component*> (&settings.getTitleLabel()),
                            static_cast<juce::Component*> (&settings.getStatusLabel()),
                            static_cast<juce::Component*> (&settings.getSampleRateLabel()),
                            static_cast<juce::Component*> (&settings.getFirmwareLabel()),
                            static_cast<juce::Component*> (&settings.getDriverLabel()) })
        {
            // Hidden lines are skipped, as the no-device state does not show every line.
            if (line->isVisible())
            {
                // Line bounds are moved by the section's offset of 30, 30 into the backdrop
                // image's coordinates; more than 20 ink pixels means some text was drawn.
                EXPECT_GT (countInk (image, line->getBoundsInParent().translated (30, 30), background), 20)
                    << name << ": " << dynamic_cast<trelvane::Label*> (line)->getText();
            }
        }
        // Nothing runs past the section's height.
        EXPECT_LE (settings.getMinimumRequiredHeight(), static_cast<float> (sectionHeight)) << name;
    };

    // First with no device, then with one connected, from the same model.
    shoot ("no-device");
    connectWithDriverVersion();
    shoot ("kalmora-two");
}

// The scheme's own name becomes the test name suffix, such as
// DeviceSettingsWindowTest.Screenshots/Light.
INSTANTIATE_TEST_SUITE_P (Themes, DeviceSettingsWindowTest, ::testing::Values (ColourScheme::Light, ColourScheme::Dark),
                          [] (const auto& paramInfo) { return ColourScheme::getName (paramInfo.param).toStdString(); });

} // namespace
