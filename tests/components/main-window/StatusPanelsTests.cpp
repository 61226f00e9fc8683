/*
 * Tests the three status panels the main window shows: device disconnected, update prompt and
 * update in progress. It checks label texts, font ids and focus, that the two links hand their
 * URLs to the panel's open callback, the disconnected panel's layout at 840 by 570, the device
 * picture the prompt chooses, and that Start Update writes only the update flag and survives its
 * page being deleted inside the click. The spinner tests check the angle as a function of time and
 * the rotation the in-progress panel applies on each timer tick. The fixture constructor installs
 * a look and feel bound to the fixture's model before every test body.
 */
#include "main-window/DeviceDisconnectedPanel.h"
#include "main-window/UpdateInProgressPanel.h"
#include "main-window/UpdatePromptPanel.h"

#include <base-components/Images.h>
#include <trelvane/Label.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kalmora::DeviceDisconnectedPanel;
using kalmora::UpdateInProgressPanel;
using kalmora::UpdatePromptPanel;

class StatusPanelTest : public testsupport::UiTest
{
protected:
    StatusPanelTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    /** Images from the cache are shared, so the same picture is the same pixel data. */
    static bool samePicture (const juce::Image& a, const juce::Image& b)
    {
        // Two invalid images count as the same, valid and invalid differ, and two valid images
        // match only when they share one pixel data object, not merely equal pixels.
        return a.isValid() == b.isValid() && (! a.isValid() || a.getPixelData() == b.getPixelData());
    }
};

TEST_F (StatusPanelTest, EveryTextHasItsFontAndOnlyHeadingsAndBodiesTakeTheKeyboardFocus)
{
    DeviceDisconnectedPanel disconnected;
    // A device is connected before the prompt is built, because the prompt takes its picture from
    // the connected model.
    connectKalmoraTwo();
    UpdatePromptPanel prompt (model);
    UpdateInProgressPanel inProgress;

    // Font ids are compared as plain numbers; the help label is the only text row that does not
    // want keyboard focus.
    const struct
    {
        const char* where;
        const trelvane::Label& label;
        const char* text;
        int fontId;
        bool wantsFocus;
    } rows[] {
        { "disconnected title", disconnected.getTitleLabel(), "Connect your Kalmora", 0x0f000000, true },
        { "disconnected body", disconnected.getBodyLabel(),
          "Connect a USB cable and check that the computer icon is lit white.", 0x0f000002, true },
        { "disconnected help", disconnected.getHelpLabel(), "Need more help?", 0x0f000008, false },
        { "prompt title", prompt.getTitleLabel(), "Update Available", 0x0f000000, true },
        { "prompt body", prompt.getBodyLabel(),
          "Your Kalmora will need to update before you can use it with Kalmora Zez.", 0x0f000002, true },
        { "prompt warning", prompt.getWarningLabel(),
          "Please turn off or disconnect your headphones and speakers before starting the update.", 0x0f000008, true },
        { "in progress title", inProgress.getTitleLabel(), "Updating your Kalmora", 0x0f000000, true },
        { "in progress body", inProgress.getBodyLabel(), "Please do not turn it off or disconnect it.", 0x0f000002,
          true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.where);
        EXPECT_EQ (row.label.getText(), row.text);
        EXPECT_EQ (row.label.getFontId(), row.fontId);
        EXPECT_EQ (row.label.getWantsKeyboardFocus(), row.wantsFocus);
        EXPECT_EQ (row.label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_TRUE (row.label.isVisible());
    }

    EXPECT_EQ (disconnected.getIllustration().getTitle(), "Illustration of Device");
    EXPECT_EQ (disconnected.getHelpCentreLink().getText(), "Help Centre");
    EXPECT_EQ (disconnected.getContactSupportLink().getText(), "Contact Support");
    EXPECT_EQ (prompt.getStartUpdateButton().getText(), "Start Update");
    EXPECT_EQ (prompt.getStartUpdateButton().getStyle(), kalmora::Button::Style::raised);
    EXPECT_EQ (prompt.getStartUpdateButton().getPadding(), juce::BorderSize<int> (10, 100, 10, 100));
    // The device picture is kept out of accessibility.
    EXPECT_FALSE (prompt.getDevicePicture().isAccessible());

    // Only the disconnected page is found by its id; none of the three shows a panel title.
    EXPECT_EQ (disconnected.getComponentID(), "deviceDisconnectedPanel");
    // The prompt and in-progress panels have empty component ids; only the disconnected panel has
    // one.
    EXPECT_EQ (prompt.getComponentID(), "");
    EXPECT_EQ (inProgress.getComponentID(), "");
    for (const juce::Component* panel : std::vector<const juce::Component*> { &disconnected, &prompt, &inProgress })
        EXPECT_EQ (panel->getTitle(), "");
}

TEST_F (StatusPanelTest, TheLinksOpenTheHelpCentreAndTheNewRequestPageOfOneSupportSite)
{
    // A leading slash is added so the expected sub paths read as paths.
    EXPECT_EQ ("/" + kalmora::getHelpCentreUrl().getSubPath(), "/hc");
    EXPECT_EQ ("/" + kalmora::getSupportUrl().getSubPath(), "/hc/requests/new");
    // Both links must point at the same domain and differ only in their path.
    EXPECT_EQ (kalmora::getHelpCentreUrl().getDomain(), kalmora::getSupportUrl().getDomain());
    EXPECT_TRUE (kalmora::getHelpCentreUrl().getDomain().endsWith (".invalid"));

    // Collects each URL the panel asks to open, in click order.
    std::vector<juce::String> opened;
    testsupport::TestWindow window (840, 570);
    auto& panel = window.add (std::make_unique<DeviceDisconnectedPanel> ([&] (const juce::URL& url)
                                                                         { opened.push_back (url.toString (false)); }),
                              { 0, 0, 840, 570 });

    window.click (panel.getHelpCentreLink());
    window.click (panel.getContactSupportLink());

    // Clicking help first and support second must yield exactly those two URLs in that order.
    EXPECT_EQ (opened, (std::vector<juce::String> { kalmora::getHelpCentreUrl().toString (false),
                                                    kalmora::getSupportUrl().toString (false) }));
}

// At 840 by 570 the title starts at y 40 centred on x 420; then body 10 below, picture 20 below,
// help label 15 below, links 10 below, and the support link ends at 570 - 50 = 520.
TEST_F (StatusPanelTest, TheColumnIsCentredBelowThePaddingAndTheLinksSitUnderEachOther)
{
    DeviceDisconnectedPanel panel ([] (const juce::URL&) {});
    panel.setBounds (0, 0, 840, 570);

    const auto& title = panel.getTitleLabel();
    EXPECT_EQ (title.getY(), 40);
    EXPECT_NEAR (title.getBounds().getCentreX(), 420, 1);
    EXPECT_GT (title.getWidth(), 0);
    EXPECT_EQ (panel.getBodyLabel().getY(), title.getBottom() + 10);

    // The picture takes the whole width and what the texts leave of the height.
    const auto& illustration = panel.getIllustration();
    EXPECT_EQ (illustration.getX(), 0);
    EXPECT_EQ (illustration.getWidth(), 840);
    EXPECT_EQ (illustration.getY(), panel.getBodyLabel().getBottom() + 20);
    EXPECT_EQ (panel.getHelpLabel().getY(), illustration.getBottom() + 15);

    auto& help = panel.getHelpCentreLink();
    auto& support = panel.getContactSupportLink();
    EXPECT_EQ (help.getY(), panel.getHelpLabel().getBottom() + 10);
    EXPECT_EQ (support.getY(), help.getBottom());
    EXPECT_EQ (support.getBottom(), 570 - 50);
    // Both links are sized to their minimum required width and height.
    EXPECT_EQ (help.getWidth(), help.getMinimumRequiredWidth());
    EXPECT_EQ (help.getHeight(), help.getMinimumRequiredHeight());
}

TEST_F (StatusPanelTest, TheUpdatePromptShowsThePictureOfTheConnectedModel)
{
    connectKalmoraOne();
    UpdatePromptPanel one (model);
    EXPECT_TRUE (samePicture (one.getDevicePicture().getImage(),
                              kalmora::getDeviceImage (kalmora::deviceConstants::kalmoraOne)));

    // The first device is removed before the second is connected, so the model holds only the
    // Kalmora Two when the second prompt is built.
    model.removeDevice();
    connectKalmoraTwo();
    UpdatePromptPanel two (model);
    EXPECT_TRUE (samePicture (two.getDevicePicture().getImage(),
                              kalmora::getDeviceImage (kalmora::deviceConstants::kalmoraTwo)));
    // The two models must give different pictures, not one shared default.
    EXPECT_FALSE (samePicture (one.getDevicePicture().getImage(), two.getDevicePicture().getImage()));
}

/** Stands in for the page controller: replaces the page as soon as the update starts, inside the
    model write. */
class PageReplacer final : public kalmora::Model::Listener
{
public:
    // Registers itself as a listener in the constructor.
    PageReplacer (const kalmora::Model& modelToUse, std::unique_ptr<juce::Component>& pageToReplace)
        : model (modelToUse)
        , page (pageToReplace)
    {
        model.addListener (*this);
    }

    // Deletes the page, and with it the button being clicked, inside the update-started
    // notification.
    void modelDeviceUpdateStarted() override
    {
        ++replacements;
        page.reset();
    }

    // Counts update-started notifications so the test can require exactly one.
    int replacements = 0;

private:
    kalmora::Model model;
    std::unique_ptr<juce::Component>& page;
};

TEST_F (StatusPanelTest, StartUpdateWritesOnlyTheUpdateFlagAndSurvivesItsPageBeingDeletedInTheClick)
{
    connectKalmoraTwo();
    testsupport::TestWindow window (840, 570);
    std::unique_ptr<juce::Component> page = std::make_unique<UpdatePromptPanel> (model);
    window.getContent().addAndMakeVisible (*page);
    page->setBounds (0, 0, 840, 570);
    // A SafePointer becomes null when the button is deleted, so the test can check the deletion
    // without reading a dangling pointer.
    juce::Component::SafePointer<kalmora::PushButton> button (
        &dynamic_cast<UpdatePromptPanel&> (*page).getStartUpdateButton());

    testsupport::RecordingModelListener recorder (model);
    // Clears anything recorded before the click, so only the click's writes are compared.
    recorder.calls.clear();
    PageReplacer replacer (model, page);
    window.click (*button);

    EXPECT_EQ (replacer.replacements, 1);
    EXPECT_EQ (page, nullptr);
    EXPECT_EQ (button, nullptr);
    EXPECT_TRUE (model.isDeviceUpdateInProgress());
    // The click must produce the update-started notification and no other model write.
    EXPECT_EQ (recorder.calls, (std::vector<std::string> { "modelDeviceUpdateStarted()" }));
}

// The angle is the time within a 1500 ms turn times two pi: 375 ms is a quarter turn, pi over 2,
// and 2250 ms is 750 ms into its turn, pi. The large row is 1,177,000,000 whole turns plus 750 ms,
// so it must also give pi within 1e-6.
TEST (SpinnerAngle, OneTurnEveryFifteenHundredMilliseconds)
{
    const struct
    {
        juce::int64 timeMs;
        float angle;
    } rows[] {
        { 0, 0.0f },
        { 375, juce::MathConstants<float>::halfPi },
        { 750, juce::MathConstants<float>::pi },
        { 1125, 1.5f * juce::MathConstants<float>::pi },
        { 1500, 0.0f },
        { 2250, juce::MathConstants<float>::pi },
        { 3000, 0.0f },
        { 1'765'500'000'750, juce::MathConstants<float>::pi }, // a wall-clock time of today's size
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.timeMs);
        EXPECT_NEAR (kalmora::calculateIconAngle (row.timeMs), row.angle, 1.0e-6f);
    }
}

TEST_F (StatusPanelTest, TheSpinnerTurnsAboutItsCentreByTheClocksAngleAtSixtyHertz)
{
    // The fake clock: the panel's time source reads now, so each tick sees the time the loop sets.
    juce::int64 now = 0;
    UpdateInProgressPanel panel ([&] { return juce::Time (now); });
    panel.setBounds (0, 0, 840, 570);

    EXPECT_TRUE (panel.isTimerRunning());
    // Sixty hertz in whole milliseconds: 1000 / 60 is 16.
    EXPECT_EQ (panel.getTimerInterval(), 1000 / 60);

    // 200 wide; the icon keeps its proportions inside the height the texts leave.
    const auto& spinner = panel.getSpinner();
    EXPECT_EQ (spinner.getWidth(), 200);
    EXPECT_EQ (spinner.getBottom(), 570 - 50);
    EXPECT_NEAR (spinner.getBounds().getCentreX(), 420, 1);

    const auto centre = spinner.getBounds().getCentre().toFloat();
    // The pivot uses integer halves of the width and height.
    const auto x = static_cast<float> (spinner.getX() + spinner.getWidth() / 2);
    const auto y = static_cast<float> (spinner.getY() + spinner.getHeight() / 2);
    const struct
    {
        juce::int64 timeMs;
        float angle;
    } ticks[] { { 750, juce::MathConstants<float>::pi }, { 1875, juce::MathConstants<float>::halfPi }, { 3000, 0.0f } };

    for (const auto& tick : ticks)
    {
        SCOPED_TRACE (tick.timeMs);
        now = tick.timeMs;
        // The callback is called directly, so the test does not wait for the real timer.
        panel.timerCallback();
        const auto expected = juce::AffineTransform::rotation (tick.angle, x, y);
        const auto& actual = spinner.getTransform();
        // All six entries of the affine matrix must match the expected rotation within 1e-3.
        for (const auto& [a, e] : { std::pair { actual.mat00, expected.mat00 },
                                    { actual.mat01, expected.mat01 },
                                    { actual.mat02, expected.mat02 },
                                    { actual.mat10, expected.mat10 },
                                    { actual.mat11, expected.mat11 },
                                    { actual.mat12, expected.mat12 } })
            EXPECT_NEAR (a, e, 1.0e-3f);

        // The centre stays where it is.
        auto moved = centre;
        // Rotating about the pivot must leave the spinner's centre within one pixel of where it
        // was.
        actual.transformPoint (moved.x, moved.y);
        EXPECT_NEAR (moved.x, centre.x, 1.0f);
        EXPECT_NEAR (moved.y, centre.y, 1.0f);
    }
}

} // namespace
