// Every page and state that shows text, in English and every translation: each text the window shows
// must be drawn whole (inside the label and every component around it, which all clip), readable
// (narrowed to no less than 0.7 of its width) and clear of every other text. Pictures of each state
// in each language and both themes go to the snapshot folder, to be looked at.
#include "main-window/FeedbackPanel.h"
#include "main-window/TopLevelComponent.h"

#include <localisation/Localisation.h>
#include <settings/DeviceSettingsComponent.h>
#include <settings/SettingsPanel.h>
#include <trelvane/Label.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/FindComponent.h>
#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <ada/KalmoraProducts.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using Consent = trelvane::analytics::Model::Consent;
using kalmora::PreampRole;

// One language under test: the language set on the model, and the name that picks its translation
// resource and suffixes the test and its snapshots.
struct Translation
{
    kalmora::Language language;
    const char* name; // as the translation's resource is named; empty for English
};

// Each entry gives one instance of the suite; only "english" installs no translation mappings.
const std::vector<Translation> translations {
    { kalmora::english, "english" },       { kalmora::brazilianPortuguese, "brazilianportuguese" },
    { kalmora::chinese, "chinese" },       { kalmora::czech, "czech" },
    { kalmora::dutch, "dutch" },           { kalmora::finnish, "finnish" },
    { kalmora::french, "french" },         { kalmora::german, "german" },
    { kalmora::italian, "italian" },       { kalmora::japanese, "japanese" },
    { kalmora::korean, "korean" },         { kalmora::polish, "polish" },
    { kalmora::portuguese, "portuguese" }, { kalmora::spanish, "spanish" },
    { kalmora::swedish, "swedish" },
};

// Lets gtest print a parameter by its name instead of its bytes.
void PrintTo (const Translation& translation, std::ostream* stream)
{
    *stream << translation.name;
}

/** A text as the window draws it, in the coordinates of the window's content. */
struct ShownText
{
    juce::String text;
    // Where the ink or the measured text lies, in the root's coordinates.
    juce::Rectangle<float> drawn;
    /** What the label and every component around it leave visible. */
    juce::Rectangle<float> unclipped;
    // The narrowing the text was fitted with, where 1 means full width; findFaults compares it
    // with trelvane::Label::minimumHorizontalScale.
    float horizontalScale = 1.0f;
};

// The message box's text is measured, not drawn: its edges may sit a fraction of a pixel out.
constexpr float tolerance = 0.5f;

juce::String describe (juce::Rectangle<float> area)
{
    return area.toString();
}

// Starts from the component's bounds in root coordinates and intersects them with each ancestor's
// bounds below root, then with root's own bounds. For example, a label at (0, 0, 200, 20) inside a
// parent 150 wide at the same origin is left 150 wide.
juce::Rectangle<float> unclippedArea (juce::Component& root, juce::Component& component)
{
    auto area = root.getLocalArea (&component, component.getLocalBounds().toFloat());
    for (auto* around = component.getParentComponent(); around != nullptr && around != &root;
         around = around->getParentComponent())
        area = area.getIntersection (root.getLocalArea (around, around->getLocalBounds().toFloat()));
    return area.getIntersection (root.getLocalBounds().toFloat());
}

/** Where the label's text puts ink, in its own coordinates, drawn with nothing around it to clip it:
    the pixels at least half as opaque as its most opaque one. */
std::optional<juce::Rectangle<int>> findInk (trelvane::Label& label)
{
    // Text spills past its label by at most what it needs beyond the label's size.
    const auto spill = [] (float needed, int given) { return static_cast<int> (std::ceil (std::max (0.0f, needed - static_cast<float> (given)))) + 8; };
    const auto width = label.getWidth();
    const auto height = label.getHeight();
    // A label 100 wide whose text needs 130 gets ceil(30) + 8 = 38 pixels on each side; text that
    // fits still gets 8.
    const auto marginX = spill (label.getMinimumWidth(), width);
    // With wrapping off, the height is asked for at a width no text reaches, so it is the height
    // of unwrapped text.
    const auto marginY = spill (label.getMinimumHeight (label.isWrappingEnabled() ? static_cast<float> (width) : 10000000.0f), height);

    // The image starts cleared to transparent, so any alpha found afterwards is the label's own
    // paint.
    juce::Image image (juce::Image::ARGB, width + 2 * marginX, height + 2 * marginY, true);
    {
        juce::Graphics g (image);
        // Shifting the origin puts the label's (0, 0) at (marginX, marginY), leaving room for
        // spill above and to the left.
        g.setOrigin ({ marginX, marginY });
        // paintEntireComponent also paints the label's children, and no parent is around to clip
        // them.
        label.paintEntireComponent (g, true);
    }

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    juce::uint8 mostOpaque = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            mostOpaque = std::max (mostOpaque, pixels.getPixelColour (x, y).getAlpha());
    // A label that paints nothing has no ink, and collectLabels then leaves it out.
    if (mostOpaque == 0)
        return std::nullopt;

    // The box starts inverted, so the first pixel that counts sets all four edges.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() * 2 >= mostOpaque)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    // Right and bottom get one added to become exclusive, and the margins are taken off to return
    // to the label's coordinates. A mark at image column 40 with marginX 38 lies at label x 2.
    return juce::Rectangle<int>::leftTopRightBottom (left - marginX, top - marginY, right + 1 - marginX, bottom + 1 - marginY);
}

void collectLabels (juce::Component& root, juce::Component& component, std::vector<ShownText>& shown)
{
    // An invisible component hides its whole subtree, so nothing under it is collected.
    if (! component.isVisible())
        return;

    // Only labels with non-empty text are measured; other components are only walked through.
    if (auto* label = dynamic_cast<trelvane::Label*> (&component); label != nullptr && label->getText().isNotEmpty())
    {
        const auto fit = label->fitText();
        // A text is recorded only when fitText gives a fit and ink was found. Its ink box is moved
        // into root coordinates, next to the area its clips leave.
        if (const auto ink = findInk (*label); fit && ink)
            shown.push_back ({ label->getText(), root.getLocalArea (label, ink->toFloat()), unclippedArea (root, *label),
                               fit->horizontalScale });
    }

    // Recursion goes depth first over every child, so labels nested anywhere under the root are
    // found.
    for (auto* child : component.getChildren())
        collectLabels (root, *child, shown);
}

/** The product's look and feel, noting where the confirmation box puts its text. */
class RecordingLookAndFeel final : public kalmora::LookAndFeel
{
public:
    using kalmora::LookAndFeel::LookAndFeel;

    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override
    {
        // The layout's size is put at the top-left of textArea: a 200 × 40 layout in (20, 30, 300,
        // 100) becomes (20, 30, 200, 40). The box's text is measured this way, not read from
        // pixels.
        alertText = juce::Justification (juce::Justification::topLeft)
                        .appliedToRectangle (juce::Rectangle<float> (textLayout.getWidth(), textLayout.getHeight()),
                                             textArea.toFloat());
        kalmora::LookAndFeel::drawAlertBox (g, alert, textArea, textLayout);
    }

    // Stays empty until the box has painted once, then holds the place of the last paint.
    std::optional<juce::Rectangle<float>> alertText;
};

/** The texts of the confirmation box: its message as last painted, and its buttons' texts as the
    framework fits them (centred in the button less its indents). */
std::vector<ShownText> collectAlertTexts (juce::AlertWindow& box, const RecordingLookAndFeel& lookAndFeel)
{
    std::vector<ShownText> shown;
    const auto bounds = box.getLocalBounds().toFloat();
    // The message is checked under the box's name, and only if the box has painted. It may use the
    // whole box and is never narrowed.
    if (lookAndFeel.alertText)
        shown.push_back ({ box.getName(), *lookAndFeel.alertText, bounds, 1.0f });

    for (auto* child : box.getChildren())
    {
        auto* button = dynamic_cast<juce::TextButton*> (child);
        // Only visible text buttons are checked; other children of the box are skipped.
        if (button == nullptr || ! button->isVisible())
            continue;

        auto& lf = box.getLookAndFeel();
        const auto font = lf.getTextButtonFont (*button, button->getHeight());
        // The framework's text indents of a button that stands alone.
        const auto cornerSize = std::min (button->getWidth(), button->getHeight()) / 2;
        const auto indent = std::min (juce::roundToInt (font.getHeight() * 0.6f), 2 + cornerSize / 2);
        const auto room = static_cast<float> (button->getWidth() - 2 * indent);
        const auto width = font.getStringWidthFloat (button->getButtonText());
        // Text 150 wide in 102 pixels of room gives a scale of 0.68; text that fits gives 1.
        const auto scale = std::min (1.0f, room / width);
        const auto area = button->getBounds().toFloat();
        // The drawn box is the text's width, capped at the room, and one font height tall, centred
        // on the button.
        const auto drawn = juce::Rectangle<float> (std::min (width, room), font.getHeight()).withCentre (area.getCentre());
        // What stays visible is the button's bounds cut to the box.
        shown.push_back ({ button->getButtonText(), drawn, area.getIntersection (bounds), scale });
    }
    return shown;
}

/** What is wrong with the texts: cut, squeezed past reading or overlapping. */
std::vector<std::string> findFaults (const std::vector<ShownText>& shown)
{
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        const auto& text = shown[i];
        // Shrinking by the tolerance on each side lets measured edges stray half a pixel without
        // counting as cut or overlapping.
        const auto inner = text.drawn.reduced (tolerance);
        if (! text.unclipped.contains (inner))
            faults.push_back ("\"" + text.text.toStdString() + "\" is cut: drawn at " + describe (text.drawn).toStdString()
                              + ", visible " + describe (text.unclipped).toStdString());
        // The 0.001 slack keeps a scale fitted exactly at the minimum from failing on float
        // rounding.
        if (text.horizontalScale < trelvane::Label::minimumHorizontalScale - 0.001f)
            faults.push_back ("\"" + text.text.toStdString() + "\" is narrowed to "
                              + std::to_string (text.horizontalScale));
        // Each pair is compared once, from the earlier text, and a fault names both texts.
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (inner.intersects (shown[j].drawn.reduced (tolerance)))
                faults.push_back ("\"" + text.text.toStdString() + "\" at " + describe (text.drawn).toStdString()
                                  + " overlaps \"" + shown[j].text.toStdString() + "\" at "
                                  + describe (shown[j].drawn).toStdString());
    }
    return faults;
}

struct State
{
    juce::String name;
    // Runs on a fresh model after the look and feel is installed and before the window is built.
    std::function<void (kalmora::Model&)> set;
    /** What happens once the window shows. */
    std::function<void (kalmora::Model&, juce::Component& top)> then = {};
    // When true, then opens a modal confirmation box, and its texts are checked as well as the
    // page's.
    bool opensConfirmation = false;
};

// Used as then, so the countdown starts after the window shows and its messages are drained.
void startHostAutoGain (kalmora::Model& model, juce::Component&)
{
    // Started while the page shows, as a click would: the countdown counts from its start.
    model.startAutoGain (PreampRole::host);
}

void clickRestoreFactoryDefaults (kalmora::Model&, juce::Component& top)
{
    // A failed assertion returns only from this helper; the test still goes on to drain messages.
    auto* settings = testsupport::findInside<kalmora::DeviceSettingsComponent> (top);
    ASSERT_NE (settings, nullptr);
    settings->getFactoryDefaultButton().performClick();
}

// Every state runs in every language and in both schemes. "consent" leaves the fresh model as
// built, the two disconnected states decline consent, and the rest grant it.
const std::vector<State> states {
    { "consent", [] (kalmora::Model&) {} },
    { "disconnected", [] (kalmora::Model& m) { m.getAnalytics().setConsent (Consent::declined); } },
    { "kalmora-one",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectKalmoraOne (m);
      } },
    { "kalmora-two",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectKalmoraTwo (m);
          m.setPreampMuteState (PreampRole::guest, true);
      } },
    { "kalmora-one-edit",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectKalmoraOne (m);
          // The editing states pick presets by index and open the edit panels.
          m.setEnhancePresetIndex (PreampRole::host, 3);
          m.setEnhanceEditPanelVisibility (PreampRole::host, true);
      } },
    { "kalmora-two-edit",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectKalmoraTwo (m);
          m.setEnhancePresetIndex (PreampRole::host, 1);
          m.setEnhancePresetIndex (PreampRole::guest, 2);
          m.setEnhanceEditPanelVisibility (PreampRole::host, true);
          m.setEnhanceEditPanelVisibility (PreampRole::guest, true);
      } },
    { "kalmora-one-countdown",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectKalmoraOne (m);
      },
      startHostAutoGain },
    { "kalmora-two-countdown",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectKalmoraTwo (m);
      },
      startHostAutoGain },
    { "kalmora-one-feedback",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectKalmoraOne (m);
          m.setUserFeedbackIsOverdue (true);
      } },
    { "kalmora-two-feedback",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectKalmoraTwo (m);
          m.setUserFeedbackIsOverdue (true);
      } },
    { "settings-disconnected",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::declined);
          m.setSettingsPanelVisibility (true);
      } },
    { "settings-kalmora-two",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectWithDriverVersion (m, ada::kalmoraTwoProductId, "5.6");
          m.setSettingsPanelVisibility (true);
      } },
    { "update-prompt",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          kalmora::DeviceIdentity identity;
          identity.serialNumber = "msd";
          identity.productId = ada::kalmoraTwoProductId;
          // Only an identity is added, flagged isInMsdMode, with no specification set.
          identity.isInMsdMode = true;
          m.addDevice (identity);
      } },
    { "update-in-progress",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          // The update starts with no device added.
          m.updateDevice();
      } },
    { "restore-factory-defaults",
      [] (kalmora::Model& m)
      {
          m.getAnalytics().setConsent (Consent::granted);
          testsupport::connectKalmoraOne (m);
          m.setSettingsPanelVisibility (true);
      },
      clickRestoreFactoryDefaults, true },
};

class TextFitTest : public testsupport::UiTest, public ::testing::WithParamInterface<Translation>
{
protected:
    TextFitTest()
    {
        // Non-English languages install their translated strings for the whole test; the new
        // LocalisedStrings object is handed to setCurrentMappings.
        if (juce::String (GetParam().name) != "english")
            juce::LocalisedStrings::setCurrentMappings (
                new juce::LocalisedStrings (kalmora::getTranslations (GetParam().name)));
    }

    ~TextFitTest() override
    {
        // Boxes still open are deleted before the mappings are cleared.
        closeBoxes();
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }

    // The look and feel listens to the desktop: it goes first.
    void TearDown() override
    {
        closeBoxes();
        // Releasing the look and feel here happens before the fixture's members, the desktop among
        // them, are destroyed.
        useLookAndFeel (nullptr);
    }

    static void closeBoxes()
    {
        // Each pass deletes the front modal component, and the loop ends when no component is
        // modal.
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            delete modal;
    }

    // The fake dark-mode source is shared by each look and feel and by the top-level component.
    testsupport::FakeDarkModeSource desktop;
    trelvane::AsyncActionDispatcher dispatcher;
};

TEST_P (TextFitTest, EveryTextOfEveryPageIsWholeReadableAndClearOfTheOthers)
{
    // The language name goes into each snapshot's name.
    const auto language = juce::String (GetParam().name);

    for (const auto& state : states)
    {
        // Every state is drawn in both schemes, so there is one snapshot per language, state and
        // scheme.
        for (const auto role : { kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark })
        {
            const auto dark = role == kalmora::ColourScheme::Dark;
            const auto name = "text-" + language + "-" + state.name + (dark ? "-dark" : "-light");
            SCOPED_TRACE (name.toStdString());

            // A fresh model each round means no state carries over; language and scheme are set
            // before the look and feel is made.
            model = kalmora::Model();
            model.setLanguage (GetParam().language);
            model.setColourScheme (role);
            // The fonts follow the language the look and feel finds when it is made.
            auto lookAndFeel = std::make_unique<RecordingLookAndFeel> (model, desktop);
            // Kept so the box's recorded text can be read after the look and feel passes to the
            // fixture.
            auto& recording = *lookAndFeel;
            useLookAndFeel (std::move (lookAndFeel));
            // The state is set before the window exists, so the page is built already in that
            // state.
            state.set (model);

            testsupport::TestWindow window (900, 680);
            auto& top = window.add (std::make_unique<kalmora::TopLevelComponent> (model, dispatcher, desktop),
                                    { 0, 0, 900, 680 });
            // Pending messages run so the window settles; a failure here ends the test.
            ASSERT_TRUE (drainMessages());
            if (state.then)
            {
                state.then (model, top);
                ASSERT_TRUE (drainMessages());
            }

            std::vector<ShownText> shown;
            // The top-level component is both the root and the starting point, so every area comes
            // out in its coordinates.
            collectLabels (top, top, shown);
            // A page with no texts would pass findFaults trivially, so it fails here instead.
            ASSERT_FALSE (shown.empty()) << "the page shows text";
            snapshotToFile (top, name);

            auto faults = findFaults (shown);

            if (state.opensConfirmation)
            {
                juce::AlertWindow* box = nullptr;
                // The box appears through the message loop, so the test pumps until a modal
                // AlertWindow is showing.
                ASSERT_TRUE (pumpUntil (
                    [&box]
                    {
                        box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
                        return box != nullptr && box->isShowing();
                    },
                    "the confirmation box"));
                snapshotToFile (*box, name + "-box");
                // For translations, a button still reading the English "Cancel" fails the test.
                if (std::string (GetParam().name) != "english")
                {
                    for (auto* child : box->getChildren())
                    {
                        if (auto* button = dynamic_cast<juce::TextButton*> (child))
                        {
                            EXPECT_NE (button->getButtonText(), "Cancel") << "an English button in " << name;
                        }
                    }
                }
                // The box's texts are checked among themselves only and then added to the page's
                // faults.
                const auto boxFaults = findFaults (collectAlertTexts (*box, recording));
                faults.insert (faults.end(), boxFaults.begin(), boxFaults.end());
                // The box is closed before the next round builds a new window.
                closeBoxes();
            }

            // The layout does not depend on the theme: its faults are told once.
            if (! dark)
                for (const auto& fault : faults)
                    ADD_FAILURE() << fault;
        }
    }
}

std::string translationName (const ::testing::TestParamInfo<Translation>& param)
{
    // The translation's name becomes the instance suffix.
    return param.param.name;
}

// One instance per entry of translations.
INSTANTIATE_TEST_SUITE_P (Translations, TextFitTest, ::testing::ValuesIn (translations), translationName);

} // namespace
