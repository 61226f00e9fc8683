/*
 * Tests the application status section: a version line, a licence link, a theme heading and a
 * three-button theme selector bound to the colour scheme property of the model's window tree. The
 * section reads the stored scheme when it is built and writes the property only when the user
 * picks a different button, announcing the change through the model's listeners. Other tests cover
 * how each text is translated, that the link goes through the opener callback passed to the
 * constructor, and how the column is laid out.
 */
#include "settings/ApplicationStatusComponent.h"

#include <localisation/Localisation.h>
#include <model/TreeConstants.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/RecordingModelListener.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace
{

using kalmora::ApplicationStatusComponent;
using kalmora::ColourScheme;

// Every property write on a tree, also one that leaves the value as it was.
class TreeWrites : private juce::ValueTree::Listener
{
public:
    // Takes its own handle to the tree, which shares the data of the tree it was given.
    explicit TreeWrites (juce::ValueTree treeToWatch)
        : tree (std::move (treeToWatch))
    {
        tree.addListener (this);
    }
    ~TreeWrites() override { tree.removeListener (this); }

    // The count includes changes to child trees, since a value tree listener hears those too.
    int count = 0;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }

    juce::ValueTree tree;
};

class ApplicationStatusTest : public testsupport::UiTest
{
protected:
    // The look and feel is installed in the constructor, so it is in place before any test body
    // runs.
    ApplicationStatusTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }
};

TEST_F (ApplicationStatusTest, TheSelectorShowsTheStoredRoleAndWritesOnlyWhatTheUserChanges)
{
    // Each row describes how the property stands before the section is built and what the section
    // must show and leave behind afterwards.
    const struct
    {
        const char* name;
        // An empty optional means the property is absent; any other value is written as it stands,
        // 7 included.
        std::optional<int> stored;
        int selected;
        // Whether the property exists after construction; for the "nothing stored" row it must
        // stay absent, so construction writes nothing.
        bool propertyAfterConstruction;
        // The number of model announcements expected during construction, which is none for every
        // row.
        int announcements;
    } rows[] {
        { "nothing stored", std::nullopt, 0, false, 0 },
        { "System stored", 0, 0, true, 0 },
        { "Light stored", 1, 1, true, 0 },
        { "Dark stored", 2, 2, true, 0 },
        // A role from an edited file outside the three selects nothing and writes nothing.
        { "an unknown role stored", 7, 0, true, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A fresh model for each row, so no row sees what an earlier one stored.
        kalmora::Model fresh;
        auto windowTree = fresh.findWindowTree();
        // The property is removed first, so the "nothing stored" row really has none.
        windowTree.removeProperty (kalmora::windowTreeConstant::colourScheme, nullptr);
        if (row.stored)
            windowTree.setProperty (kalmora::windowTreeConstant::colourScheme, *row.stored, nullptr);

        // Attached before the section is built, so any announcement made during construction would
        // be counted.
        testsupport::RecordingModelListener heard (fresh);
        ApplicationStatusComponent status (fresh, [] (const juce::URL&) {});

        EXPECT_EQ (status.getThemeSelector().getSelectedIndex(), row.selected);
        EXPECT_EQ (windowTree.hasProperty (kalmora::windowTreeConstant::colourScheme), row.propertyAfterConstruction);
        if (row.stored)
        {
            // The stored value stays exactly as written, 7 included.
            EXPECT_EQ (static_cast<int> (windowTree[kalmora::windowTreeConstant::colourScheme]), *row.stored);
        }
        EXPECT_EQ (heard.calls.size(), static_cast<size_t> (row.announcements));
    }
}

TEST_F (ApplicationStatusTest, ClickingLightStoresOneAndClickingItAgainStoresNothing)
{
    // Starting from System makes the Light click a real change.
    model.setColourScheme (ColourScheme::System);
    testsupport::TestWindow window (400, 200);
    auto& status =
        window.add (std::make_unique<ApplicationStatusComponent> (model, [] (const juce::URL&) {}), { 0, 0, 400, 200 });
    auto& selector = status.getThemeSelector();
    ASSERT_EQ (selector.size(), 3);
    EXPECT_EQ (selector.getButton (0)->getText(), "System");
    EXPECT_EQ (selector.getButton (1)->getText(), "Light");
    EXPECT_EQ (selector.getButton (2)->getText(), "Dark");
    // 2 pixels above and below, 10 to the left and right.
    EXPECT_EQ (selector.getButton (1)->getPadding(), juce::BorderSize<int> (2, 10, 2, 10));

    // Attached after the section is built, so only writes caused by the clicks are counted.
    TreeWrites writes (model.findWindowTree());
    testsupport::RecordingModelListener heard (model);

    window.click (*selector.getButton (1));
    EXPECT_EQ (model.getColourScheme(), ColourScheme::Light);
    EXPECT_EQ (writes.count, 1);
    // One write and one announcement for a single change.
    EXPECT_EQ (heard.calls, (std::vector<std::string> { "modelColourSchemeChanged()" }));

    // Clicking the button that is already selected writes nothing and announces nothing.
    window.click (*selector.getButton (1));
    EXPECT_EQ (model.getColourScheme(), ColourScheme::Light);
    EXPECT_EQ (writes.count, 1);
    EXPECT_EQ (heard.calls.size(), 1u);
}

TEST_F (ApplicationStatusTest, TheVersionLineTranslatesOnlyItsPrefix)
{
    kalmora::Localisation localisation (model);
    const struct
    {
        kalmora::Language language;
        const char* version;
        const char* theme;
        const char* link;
    } rows[] {
        { kalmora::Language::english, "Version: 1.6.0", "Theme", "Technology Licenses" },
        { kalmora::Language::german, "Version: 1.6.0", "Design", "Technologielizenzen" },
        { kalmora::Language::japanese, "\xe3\x83\x90\xe3\x83\xbc\xe3\x82\xb8\xe3\x83\xa7\xe3\x83\xb3: 1.6.0",
          "\xe3\x83\x86\xe3\x83\xbc\xe3\x83\x9e", nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (static_cast<int> (row.language));
        model.setLanguage (row.language);
        ApplicationStatusComponent status (model, [] (const juce::URL&) {});

        // Only the prefix is translated; the version number follows it unchanged.
        EXPECT_EQ (status.getVersionLabel().getText(), juce::String::fromUTF8 (row.version));
        EXPECT_TRUE (status.getVersionLabel().getWantsKeyboardFocus());
        EXPECT_EQ (status.getVersionLabel().getFontId(), 0x0f000008);
        EXPECT_EQ (status.getThemeHeading().getText(), juce::String::fromUTF8 (row.theme));
        EXPECT_EQ (status.getThemeHeading().getFontId(), 0x0f000006);
        EXPECT_TRUE (status.getThemeHeading().getWantsKeyboardFocus());
        if (row.link != nullptr)
        {
            EXPECT_EQ (status.getLicenseLink().getText(), row.link);
        }
    }
    // Sets the language back so that later tests start in English.
    model.setLanguage (kalmora::Language::english);
}

TEST_F (ApplicationStatusTest, TheLinkOpensTheLicenceTermsThroughTheOpener)
{
    // The URL's path is checked here; below, the opener must receive this same URL in string form.
    EXPECT_EQ ("/" + kalmora::getTechnologyLicensesUrl().getSubPath(), "/trelvane-technology-license-terms");
    EXPECT_TRUE (kalmora::getTechnologyLicensesUrl().getDomain().endsWith (".invalid"));

    std::vector<juce::String> opened;
    testsupport::TestWindow window (400, 200);
    // The opener records each URL as a string, so it can be compared with the expected one.
    auto& status = window.add (std::make_unique<ApplicationStatusComponent> (
                                   model, [&] (const juce::URL& url) { opened.push_back (url.toString (false)); }),
                               { 0, 0, 400, 200 });

    window.click (status.getLicenseLink());

    // One click opens exactly one URL, the licence terms.
    EXPECT_EQ (opened, (std::vector<juce::String> { kalmora::getTechnologyLicensesUrl().toString (false) }));
}

TEST_F (ApplicationStatusTest, TheColumnKeepsEachItemsOwnWidthAtTheLeftAndTenAboveTheHeading)
{
    ApplicationStatusComponent status (model, [] (const juce::URL&) {});
    // Laid out at its minimum height, so the selector has no spare room to sit in.
    status.setBounds (0, 0, 600, status.getMinimumRequiredHeight());

    const auto& version = status.getVersionLabel();
    auto& link = status.getLicenseLink();
    const auto& heading = status.getThemeHeading();
    auto& selector = status.getThemeSelector();

    EXPECT_EQ (version.getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (link.getX(), 0);
    // The link follows the version line with no gap.
    EXPECT_EQ (link.getY(), version.getBottom());
    EXPECT_EQ (link.getWidth(), link.getMinimumRequiredWidth());
    EXPECT_EQ (heading.getX(), 0);
    // The only gap in the column is the 10 pixels above the heading.
    EXPECT_EQ (heading.getY(), link.getBottom() + 10);
    EXPECT_EQ (selector.getX(), 0);
    EXPECT_EQ (selector.getY(), heading.getBottom());
    EXPECT_LE (selector.getBottom(), status.getHeight());
    // The selector ends within 2 pixels of the section's bottom edge.
    EXPECT_GE (selector.getBottom(), status.getHeight() - 2);
    // The selector keeps its own width and does not stretch to fill the 600 pixels.
    EXPECT_LT (selector.getWidth(), 600);

    // Never narrower than the three buttons side by side.
    EXPECT_GE (status.getMinimumRequiredWidth(), static_cast<int> (std::ceil (selector.getMinimumRequiredWidth())));
    EXPECT_GT (version.getWidth(), 0);
}

} // namespace
