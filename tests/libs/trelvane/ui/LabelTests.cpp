/*
 * Tests trelvane::Label: how it measures its text, fits it into its bounds, paints it, asks for
 * repaints and reports itself to accessibility. The LabelTest fixture installs a kalmora
 * look-and-feel before each test, and the tests register fonts on it under their own id. Measuring
 * tests compare the label's sizes with juce::TextLayout results for the same font. Painting tests
 * render the label or its parent into an image and count pixels of the text colour. The
 * postAccessibilityAnnouncement defined here records into a file-scope vector, so announcement
 * tests read what the label posted once the message loop has drained.
 */
#include <trelvane/Label.h>
#include <trelvane/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>
#include <localisation/Localisation.h>
#include <widgets/LookAndFeel.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{

// Shared by every test in the file: the LabelTest constructor clears it, and the announcement test
// clears it again after each drain, so a check sees only what the change under test posted.
std::vector<juce::String> announcements;

} // namespace

// Linked in place of the library's, which would go to assistive technology.
void trelvane::postAccessibilityAnnouncement (const juce::String& announcement)
{
    // Only appends, in order: tests compare the whole vector, so a repeated announcement counts
    // twice.
    announcements.push_back (announcement);
}

namespace
{

// Id under which tests register a font of known height with setFont, so that a label built with
// this id can be compared against that font's own measurements.
constexpr int testFontId = 0x0F000100;

// Counts the repaints a component asks for: every repaint of a visible component invalidates its cached image.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    // The component owns and deletes this object, but the int it raises belongs to the test, so
    // tests detach it with setCachedComponentImage(nullptr) before their counter goes out of
    // scope.
    explicit RepaintCounter (int& countToRaise)
        : count (countToRaise)
    {
    }

    void paint (juce::Graphics&) override {}
    // Whole-component and region invalidations raise the same counter, so a repaint counts once
    // whichever path it takes.
    bool invalidateAll() override { return ++count > 0; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count > 0; }
    void releaseResources() override {}

private:
    int& count;
};

// A wrap width of ten million keeps TextLayout from breaking the text, so the width returned is
// the text's one-line natural width, the value getMinimumWidth is expected to match.
float layoutWidth (const juce::String& text, const juce::Font& font)
{
    juce::AttributedString attributed;
    attributed.append (text, font);
    juce::TextLayout layout;
    layout.createLayout (attributed, 10000000.0f);
    return layout.getWidth();
}

// How many pixels of the region are the colour, opaque.
int countPixels (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour)
{
    // Visits the half-open region row by row; for example, the region {0, 0, 200, 60} tests 200 ×
    // 60 = 12000 pixels.
    int count = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (testsupport::pixelIs (image, x, y, colour, "text"))
                ++count;
    return count;
}

class LabelTest : public testsupport::UiTest
{
protected:
    // The look-and-feel must be installed before any label is built, because a label under another
    // look-and-feel measures and paints nothing. The vector is cleared here because it is
    // file-scope and outlives each fixture.
    LabelTest()
    {
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        announcements.clear();
    }

    // A dynamic_cast on a reference throws std::bad_cast if the installed look-and-feel is not a
    // trelvane::LookAndFeel, so a wrong setup fails loudly.
    trelvane::LookAndFeel& lookAndFeel() { return dynamic_cast<trelvane::LookAndFeel&> (*getInstalledLookAndFeel()); }
};

// The font's TextCase changes only what is drawn and measured. getText still returns the text as
// given, while the attributed string and the minimum width use the converted text; for example,
// "Input 2" under upper case measures as "INPUT 2". With 1000 pixels of room, one line is exactly
// the font's height of 20.
TEST_F (LabelTest, MeasuresAndDrawsTheTextInTheCaseOfItsFont)
{
    // One of the product's fonts: glyphs made in the system's default typeface would outlive the program's
    // leak checks, held by the maker's default fonts, which are built once and kept.
    const auto font = lookAndFeel().findFont (trelvane::fontIds::body).font.withHeight (20.0f);
    const struct
    {
        trelvane::TextCase textCase;
        const char* text;
        const char* shown;
    } cases[] {
        { trelvane::TextCase::unchanged, "Mix", "Mix" },
        { trelvane::TextCase::upper, "Mix", "MIX" },
        { trelvane::TextCase::lower, "Mix", "mix" },
        { trelvane::TextCase::upper, "Input 2", "INPUT 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        // Registering the same id again replaces the font, so the label built on the next line
        // sees this case's text case.
        lookAndFeel().setFont (testFontId, { font, c.textCase });
        trelvane::Label label (c.text, testFontId);

        const auto attributed = label.createAttributedString();
        ASSERT_TRUE (attributed.has_value());
        EXPECT_EQ (attributed->getText(), c.shown);
        EXPECT_EQ (label.getText(), c.text);
        EXPECT_FLOAT_EQ (label.getMinimumWidth(), layoutWidth (c.shown, font));
        EXPECT_FLOAT_EQ (label.getMinimumHeight (1000.0f), font.getHeight());
    }
}

// Without wrapping, half the natural width still gives one line's height. With wrapping, the same
// width needs at least two lines, and a wide width stays at one.
TEST_F (LabelTest, WrapsOnlyWhenAskedTo)
{
    trelvane::Label label ("Phantom power on both inputs", trelvane::fontIds::body);
    const auto oneLine = label.getMinimumHeight (10000.0f);
    // Half of the one-line width forces at least one break once wrapping is on.
    const auto narrow = label.getMinimumWidth() / 2.0f;
    ASSERT_GT (oneLine, 0.0f);

    EXPECT_FLOAT_EQ (label.getMinimumHeight (narrow), oneLine);

    label.setWrappingEnabled (true);
    EXPECT_GE (label.getMinimumHeight (narrow), 2.0f * oneLine);
    EXPECT_FLOAT_EQ (label.getMinimumHeight (10000.0f), oneLine);
}

// getUnwrappedHeight counts only the text's own newlines, whatever the wrapping setting. The long
// sentence with wrapping on stays one line (20 pixels), and "\n" gives 2 × 20 = 40 with or without
// wrapping.
TEST_F (LabelTest, TheUnwrappedHeightBreaksLinesOnlyWhereTheTextDoes)
{
    const auto font = lookAndFeel().findFont (trelvane::fontIds::body).font.withHeight (20.0f);
    lookAndFeel().setFont (testFontId, { font, trelvane::TextCase::unchanged });
    const struct
    {
        bool wraps;
        const char* text;
        int lines;
    } cases[] {
        { false, "Phantom power on both inputs", 1 },
        { true, "Phantom power on both inputs, and a much longer sentence after it that runs on and on", 1 },
        { true, "Phantom power\non both inputs", 2 },
        { false, "Phantom power\non both inputs", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        trelvane::Label label (c.text, testFontId);
        label.setWrappingEnabled (c.wraps);
        EXPECT_FLOAT_EQ (label.getUnwrappedHeight(), static_cast<float> (c.lines) * font.getHeight());
    }
}

// Under a look-and-feel that is not trelvane's, the label has no attributed string, measures zero
// and leaves all 120 × 60 = 7200 snapshot pixels transparent black.
TEST_F (LabelTest, WithAnotherLookAndFeelPaintsNothingAndMeasuresNothing)
{
    juce::LookAndFeel_V4 other;
    trelvane::Label label ("Mix", trelvane::fontIds::h1);
    label.setBounds (0, 0, 120, 60);
    label.setLookAndFeel (&other);

    EXPECT_FALSE (label.createAttributedString().has_value());
    EXPECT_EQ (label.getMinimumWidth(), 0.0f);
    EXPECT_EQ (label.getMinimumHeight (100.0f), 0.0f);
    EXPECT_EQ (countPixels (testsupport::snapshotOf (label), label.getLocalBounds(), juce::Colours::transparentBlack),
               120 * 60);

    // Clears the label's look-and-feel before the locals are destroyed in reverse order, which
    // removes `other` first.
    label.setLookAndFeel (nullptr);
}

// The label takes its text colour from its parent's labelTextColourId, and its justification
// decides which 200-pixel third of the 600-pixel width holds the ink. Only that third may contain
// red.
TEST_F (LabelTest, PaintsInTheParentsLabelColourWhereItsJustificationPutsTheText)
{
    const auto red = juce::Colour (0xffe01010);
    lookAndFeel().setFont (testFontId, { lookAndFeel().findFont (trelvane::fontIds::h1).font.withHeight (40.0f),
                                         trelvane::TextCase::unchanged });

    const struct
    {
        const char* what;
        juce::Justification justification;
        bool left, middle, right; // where text is
    } cases[] {
        { "left", juce::Justification::centredLeft, true, false, false },
        { "centred", juce::Justification::centred, false, true, false },
        { "right", juce::Justification::centredRight, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Component parent;
        parent.setColour (trelvane::LookAndFeel::labelTextColourId, red);
        // Two letters are short enough that their ink stays within one third of the width.
        trelvane::Label label ("HH", testFontId);
        parent.setBounds (0, 0, 600, 60);
        label.setBounds (parent.getLocalBounds());
        parent.addAndMakeVisible (label);
        label.setJustificationType (c.justification);

        // Snapshots the parent rather than the label, so the label paints as a child and can pick
        // up the parent's colour.
        const auto snapshot = testsupport::snapshotOf (parent);
        EXPECT_EQ (countPixels (snapshot, { 0, 0, 200, 60 }, red) > 0, c.left);
        EXPECT_EQ (countPixels (snapshot, { 200, 0, 200, 60 }, red) > 0, c.middle);
        EXPECT_EQ (countPixels (snapshot, { 400, 0, 200, 60 }, red) > 0, c.right);
    }
}

// Setting an equal text, or enabling wrapping, asks for no repaint; a new text, font id or
// justification asks for exactly one.
TEST_F (LabelTest, OnlyChangesRepaint)
{
    const struct
    {
        const char* what;
        std::function<void (trelvane::Label&)> change;
        int repaints;
    } cases[] {
        { "the same text", [] (auto& label) { label.setText ("Mix"); }, 0 },
        { "another text", [] (auto& label) { label.setText ("Monitor"); }, 1 },
        { "a font", [] (auto& label) { label.setFontId (trelvane::fontIds::h3); }, 1 },
        { "a justification", [] (auto& label) { label.setJustificationType (juce::Justification::centred); }, 1 },
        { "wrapping", [] (auto& label) { label.setWrappingEnabled (true); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        trelvane::Label label ("Mix", trelvane::fontIds::body);
        label.setBounds (0, 0, 100, 20);
        // Made visible because only a visible component's repaints reach its cached image.
        label.setVisible (true);
        int repaints = 0;
        label.setCachedComponentImage (new RepaintCounter (repaints));
        // Reset after installing the counter, so only the change under test is counted.
        repaints = 0;

        c.change (label);
        EXPECT_EQ (repaints, c.repaints);
        // Replacing the image deletes the counter object while `repaints` still exists.
        label.setCachedComponentImage (nullptr);
    }
}

// A label in a box too narrow for its text: narrowed as little as needed, down to 0.7 of its width,
// then, where the box has room, on two lines; drawn inside its bounds and never narrower than 0.7.
TEST_F (LabelTest, TextTooWideForItsBoxIsNarrowedThenTakesASecondLineWhereThereIsRoom)
{
    lookAndFeel().setFont (testFontId, { lookAndFeel().findFont (trelvane::fontIds::body).font.withHeight (20.0f),
                                         trelvane::TextCase::unchanged });
    const juce::String text ("Restore every preset default");
    // The natural width and one-line height come from fresh labels without bounds. Each case then
    // sizes its box as a share of these; for example, "a little short" gets round(natural × 0.85)
    // pixels and expects a scale near 0.85.
    const auto natural = trelvane::Label (text, testFontId).getMinimumWidth();
    const auto lineHeight = trelvane::Label (text, testFontId).getMinimumHeight (10000.0f);
    // With more than 100 pixels of natural width, rounding a box to whole pixels shifts its share
    // by at most 0.5 / 70 ≈ 0.7%, within the ±0.01 scale ranges below.
    ASSERT_GT (natural, 100.0f);

    const struct
    {
        const char* what;
        // lowestScale and highestScale bound fit->horizontalScale. "Too short, two lines high"
        // (0.6 < 0.7) must break onto two lines at some scale from 0.7 to 1; "too short, one line
        // high" has room for only one line, so it stays clamped at 0.7.
        float widthShare; // of the text's natural width
        float heightInLines;
        juce::Justification justification;
        int lines;
        float lowestScale, highestScale;
    } cases[] {
        { "room to spare", 1.2f, 1.0f, juce::Justification::centredLeft, 1, 1.0f, 1.0f },
        { "a little short", 0.85f, 1.0f, juce::Justification::centred, 1, 0.84f, 0.86f },
        { "at the limit", 0.7f, 1.0f, juce::Justification::centredRight, 1, 0.69f, 0.71f },
        { "too short, two lines high", 0.6f, 2.2f, juce::Justification::centred, 2, 0.7f, 1.0f },
        { "too short, one line high", 0.5f, 1.5f, juce::Justification::centred, 1, 0.7f, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        trelvane::Label label (text, testFontId);
        label.setJustificationType (c.justification);
        label.setBounds (0, 0, juce::roundToInt (natural * c.widthShare), juce::roundToInt (lineHeight * c.heightInLines));

        const auto fit = label.fitText();
        ASSERT_TRUE (fit.has_value());
        EXPECT_EQ (fit->numLines, c.lines);
        EXPECT_GE (fit->horizontalScale, c.lowestScale);
        EXPECT_LE (fit->horizontalScale, c.highestScale);
        EXPECT_GE (fit->horizontalScale, trelvane::Label::minimumHorizontalScale);

        // Whole inside the label whenever it could be made to fit.
        if (c.widthShare >= 0.6f)
        {
            // The 0.01 expansion absorbs float rounding at the edges. The 0.5 case is left out: at
            // scale 0.7 its single line is still wider than the box.
            EXPECT_TRUE (label.getLocalBounds().toFloat().expanded (0.01f).contains (fit->area))
                << fit->area.toString() << " in " << label.getLocalBounds().toString();
        }
        // The fitted area's height follows the number of lines, within half a pixel.
        EXPECT_NEAR (fit->area.getHeight(), lineHeight * static_cast<float> (c.lines), 0.5f);
    }
}

// For wrapped text, a scale below 1 fits more glyphs per line and so fewer lines. A box one line
// short therefore gets narrowed text, while a box of full height, or one pixel under the
// rounded-up height, keeps a scale of 1.
TEST_F (LabelTest, WrappedTextTooLongForItsHeightIsNarrowedUntilItsLinesFit)
{
    trelvane::Label label ("Please turn off or disconnect your headphones and speakers before you start", trelvane::fontIds::body);
    label.setWrappingEnabled (true);
    const auto width = 200;
    const auto lines = label.getMinimumHeight (static_cast<float> (width));
    const auto lineHeight = label.getMinimumHeight (10000.0f);
    // Three or more lines, so that one line fewer still leaves a wrapped case of at least two
    // lines.
    ASSERT_GE (lines, 3.0f * lineHeight);
    // One line fewer than the text needs at full width.
    label.setBounds (0, 0, width, juce::roundToInt (lines - lineHeight));

    const auto fit = label.fitText();
    ASSERT_TRUE (fit.has_value());
    EXPECT_LT (fit->horizontalScale, 1.0f);
    EXPECT_GE (fit->horizontalScale, trelvane::Label::minimumHorizontalScale);
    EXPECT_TRUE (label.getLocalBounds().toFloat().expanded (0.01f).contains (fit->area)) << fit->area.toString();

    // Given its full height, or a height rounded down from it, it is drawn as it is.
    label.setBounds (0, 0, width, juce::roundToInt (std::ceil (lines)));
    // If the exact height were 61.3, the box is 62 pixels, enough for every line at full width.
    EXPECT_EQ (label.fitText()->horizontalScale, 1.0f);
    // With the same example the box is 61 pixels, 0.3 short of the exact height, and the text is
    // still not narrowed: a shortfall under one pixel is tolerated.
    label.setBounds (0, 0, width, static_cast<int> (std::ceil (lines)) - 1);
    EXPECT_EQ (label.fitText()->horizontalScale, 1.0f);

    // A single word wider than the label is narrowed as far as it goes.
    trelvane::Label word ("Trittschallreduzierung", trelvane::fontIds::body);
    word.setWrappingEnabled (true);
    // Half the word's width, one line high: even at 0.7 the word does not fit, and one word has no
    // break, so the scale stops at the minimum.
    word.setBounds (0, 0, juce::roundToInt (word.getMinimumWidth() * 0.5f), juce::roundToInt (lineHeight));
    EXPECT_FLOAT_EQ (word.fitText()->horizontalScale, trelvane::Label::minimumHorizontalScale);
}

// At 0.55 of its natural width, below the 0.7 floor, the text cannot fit on one line. The box is
// two line heights plus 2 pixels high, so the text takes two lines, and both must show ink in the
// left quarter.
TEST_F (LabelTest, ALabelTooNarrowForOneLineDrawsASecondLineBelowTheFirst)
{
    const auto red = juce::Colour (0xffe01010);
    lookAndFeel().setFont (testFontId, { lookAndFeel().findFont (trelvane::fontIds::h1).font.withHeight (30.0f),
                                         trelvane::TextCase::unchanged });

    juce::Component parent;
    parent.setColour (trelvane::LookAndFeel::labelTextColourId, red);
    trelvane::Label label ("HHHH HHHH HHHH", testFontId);
    label.setJustificationType (juce::Justification::topLeft);
    const auto natural = label.getMinimumWidth();
    const auto lineHeight = juce::roundToInt (label.getMinimumHeight (10000.0f));
    parent.addAndMakeVisible (label);

    // Too narrow for one line even narrowed, but two lines high: ink on both lines, each starting at the left.
    const auto narrow = juce::roundToInt (natural * 0.55f);
    parent.setBounds (0, 0, narrow, 2 * lineHeight + 2);
    label.setBounds (parent.getLocalBounds());
    const auto snapshot = testsupport::snapshotOf (parent);
    EXPECT_GT (countPixels (snapshot, { 0, 0, narrow / 4, lineHeight }, red), 0);
    // This band runs from lineHeight + 2 down to 2 × lineHeight, so ink in it comes from the
    // second line rather than the first.
    EXPECT_GT (countPixels (snapshot, { 0, lineHeight + 2, narrow / 4, lineHeight - 2 }, red), 0);
}

// A window on the test display, so that the label can hold the keyboard focus.
class LabelInWindow : public LabelTest
{
protected:
    // The label has a focusable child and a focusable sibling, `other`, so tests can put the focus
    // on the label, inside it or away from it. Adding the window to the desktop is what lets
    // grabKeyboardFocus succeed.
    LabelInWindow()
    {
        window.setBounds (0, 0, 300, 100);
        label->setBounds (0, 0, 300, 40);
        label->addAndMakeVisible (child);
        child.setBounds (0, 0, 10, 10);
        child.setWantsKeyboardFocus (true);
        label->setWantsKeyboardFocus (true);
        window.addAndMakeVisible (*label);
        window.addAndMakeVisible (other);
        other.setWantsKeyboardFocus (true);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~LabelInWindow() override { window.removeFromDesktop(); }

    juce::Component window;
    juce::Component child;
    juce::Component other;
    // Held by unique_ptr so that a test can destroy the label while the window and the message
    // loop carry on.
    std::unique_ptr<trelvane::Label> label = std::make_unique<trelvane::Label> ("Mix", trelvane::fontIds::body);
};

// Announcements are posted asynchronously: nothing arrives during the change itself. After
// draining, the vector holds the label's text as it is when each queued message runs, one entry
// per change, and only while the label or its child has the focus. Two setText calls before the
// drain therefore give "Input 2" twice.
TEST_F (LabelInWindow, AChangedTextIsAnnouncedLaterWhileTheLabelOrAChildHasTheFocus)
{
    const struct
    {
        const char* what;
        juce::Component* focused;
        std::function<void (trelvane::Label&)> change;
        std::vector<juce::String> announced;
    } cases[] {
        { "another text, unfocused", &other, [] (auto& l) { l.setText ("Monitor"); }, {} },
        { "the same text, focused", nullptr, [] (auto& l) { l.setText ("Mix"); }, {} },
        { "another text, focused", nullptr, [] (auto& l) { l.setText ("Monitor"); }, { "Monitor" } },
        { "another text, a child focused", &child, [] (auto& l) { l.setText ("Monitor"); }, { "Monitor" } },
        { "two texts before the loop runs: the text at that moment, twice",
          nullptr,
          [] (auto& l)
          {
              l.setText ("Input 1");
              l.setText ("Input 2");
          },
          { "Input 2", "Input 2" } },
        { "asked to, focused", nullptr, [] (auto& l) { l.notifyAccessibilityStateHasChanged(); }, { "Mix" } },
        { "asked to, unfocused", &other, [] (auto& l) { l.notifyAccessibilityStateHasChanged(); }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Resetting to "Mix" may itself queue an announcement when the previous case left
        // "Monitor"; the drain and clear below discard it.
        label->setText ("Mix");
        // A null focus target in a case means the label itself takes the focus.
        auto* focused = c.focused != nullptr ? c.focused : label.get();
        focused->grabKeyboardFocus();
        ASSERT_TRUE (focused->hasKeyboardFocus (false));
        ASSERT_TRUE (drainMessages());
        announcements.clear();

        c.change (*label);
        // Checked before draining, to show that nothing is announced synchronously.
        EXPECT_TRUE (announcements.empty()) << "announced at once";
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (announcements, c.announced);
    }
}

// The announcement queued by setText must not reach the destroyed label, and nothing is recorded.
TEST_F (LabelInWindow, ALabelDestroyedBeforeItsAnnouncementRunsIsLeftAlone)
{
    label->grabKeyboardFocus();
    ASSERT_TRUE (label->hasKeyboardFocus (false));

    label->setText ("Auto gain running");
    label.reset();
    ASSERT_TRUE (drainMessages());

    EXPECT_TRUE (announcements.empty());
}

TEST_F (LabelInWindow, NeverTakesClicksAndIsStaticTextTitledByItsText)
{
    // (5, 5) lies inside both the label and its 10 × 10 child, yet the hit lands on the window, so
    // clicks pass through both.
    EXPECT_EQ (window.getComponentAt (5, 5), &window) << "neither the label nor its child";
    EXPECT_EQ (window.getComponentAt (50, 20), &window);

    auto* handler = label->getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::staticText);
    EXPECT_FALSE (handler->isIgnored());
    EXPECT_EQ (handler->getTitle(), "Mix");
    EXPECT_FALSE (handler->getActions().contains (juce::AccessibilityActionType::press));
    EXPECT_EQ (handler->getValueInterface(), nullptr);
    EXPECT_EQ (handler->getTextInterface(), nullptr);

    label->setText ("Output");
    // The same handler reports the new title after setText, without being recreated.
    EXPECT_EQ (handler->getTitle(), "Output");
}

} // namespace

namespace
{

// The sentence below is raw UTF-8 bytes, and juce::String's plain const char* constructor is meant
// for ASCII, so the bytes are wrapped as UTF-8 explicitly.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// "Trelvane has no intent to collect or process personal data. You can change your consent at any time
// from the settings panel.", as the consent page shows it: one Latin word, then Japanese without blanks.
const char* const japaneseSentence =
    "Trelvane \xe3\x81\xaf\xe5\x80\x8b\xe4\xba\xba\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\xe3\x82\x92\xe5\x8f\x8e"
    "\xe9\x9b\x86\xe3\x81\xbe\xe3\x81\x9f\xe3\x81\xaf\xe5\x87\xa6\xe7\x90\x86\xe3\x81\x99\xe3\x82\x8b\xe6\x84\x8f"
    "\xe5\x9b\xb3\xe3\x81\xaf\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82\xe5\x90\x8c"
    "\xe6\x84\x8f\xe3\x81\xaf\xe3\x81\x84\xe3\x81\xa4\xe3\x81\xa7\xe3\x82\x82\xe8\xa8\xad\xe5\xae\x9a\xe3\x83\x91"
    "\xe3\x83\x8d\xe3\x83\xab\xe3\x81\x8b\xe3\x82\x89\xe5\xa4\x89\xe6\x9b\xb4\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\xbe"
    "\xe3\x81\x99\xe3\x80\x82";

class JapaneseLabelTest : public LabelTest
{
protected:
    // Sets the language on the fixture's model and keeps a kalmora::Localisation built on that
    // model for the whole test.
    JapaneseLabelTest() { model.setLanguage (kalmora::Language::japanese); }

    kalmora::Localisation localisation { model };
};

// Wrapped at a third of its natural width, the sentence takes at least three lines, each within
// the width plus half a pixel. The label's minimum height at that width equals the height of a
// layout of its attributed string, so createAttributedString(width) carries the same breaks the
// label measures with.
TEST_F (JapaneseLabelTest, AWrappedJapaneseSentenceBreaksBetweenCharactersToStayInsideItsWidth)
{
    trelvane::Label label (utf8 (japaneseSentence), trelvane::fontIds::body);
    label.setWrappingEnabled (true);
    const auto oneLine = label.getMinimumHeight (10000.0f);
    const auto width = label.getMinimumWidth() / 3.0f;

    const auto attributed = label.createAttributedString (width);
    ASSERT_TRUE (attributed.has_value());
    juce::TextLayout layout;
    layout.createLayout (*attributed, width);

    EXPECT_GE (layout.getNumLines(), 3);
    for (int i = 0; i < layout.getNumLines(); ++i)
        EXPECT_LE (layout.getLine (i).getLineBoundsX().getLength(), width + 0.5f) << "line " << i;

    EXPECT_FLOAT_EQ (label.getMinimumHeight (width), layout.getHeight());
    EXPECT_GE (label.getMinimumHeight (width), 3.0f * oneLine);
}

TEST_F (JapaneseLabelTest, ATooLongJapaneseCaptionTakesASecondLineBetweenCharacters)
{
    // fromFirstOccurrenceOf(" ", false, false) drops everything up to and including the first
    // blank, leaving a caption with no blanks to wrap at.
    trelvane::Label label (utf8 (japaneseSentence).fromFirstOccurrenceOf (" ", false, false), trelvane::fontIds::body);
    const auto natural = label.getMinimumWidth();
    const auto lineHeight = label.getMinimumHeight (10000.0f);
    // 0.45 of the natural width is below the 0.7 floor, so one line cannot fit. The height is just
    // over two lines, so the caption should take two.
    label.setBounds (0, 0, juce::roundToInt (natural * 0.45f), juce::roundToInt (2.0f * lineHeight + 1.0f));

    const auto fit = label.fitText();
    ASSERT_TRUE (fit.has_value());
    EXPECT_EQ (fit->numLines, 2);
    EXPECT_GE (fit->horizontalScale, trelvane::Label::minimumHorizontalScale);
    EXPECT_TRUE (label.getLocalBounds().toFloat().expanded (0.01f).contains (fit->area)) << fit->area.toString();
}

TEST_F (JapaneseLabelTest, BreaksKeepPunctuationWithItsNeighbourAndLeaveOtherScriptsToTheFramework)
{
    const auto font = lookAndFeel().findFont (trelvane::fontIds::body).font;
    // breakWideScriptLines returns the text with line breaks inserted; fromLines splits it back
    // into separate lines to compare.
    const auto lines = [&] (const juce::String& text, float width)
    { return juce::StringArray::fromLines (trelvane::breakWideScriptLines (text, font, width)); };

    // Text of other scripts comes back as it was, for the framework to wrap at its blanks.
    EXPECT_EQ (trelvane::breakWideScriptLines ("Phantom power on both inputs", font, 10.0f),
               "Phantom power on both inputs");

    // One character per line at the narrowest, but the full stop stays with the character before it
    // and the opening bracket with the one after it.
    const auto narrowest = lines (utf8 ("\xe3\x81\x99\xe3\x80\x82\xe3\x80\x8c\xe5\x90\x8c\xe3\x80\x8d"), 1.0f);
    // At a width of 1.0 each character would go on a line of its own, so the two expected lines
    // show which characters are held together.
    EXPECT_EQ (narrowest, juce::StringArray (utf8 ("\xe3\x81\x99\xe3\x80\x82"), utf8 ("\xe3\x80\x8c\xe5\x90\x8c\xe3\x80\x8d")));

    // A Latin word stays whole, the blank at a break goes, and given room nothing breaks.
    const auto sentence = utf8 (japaneseSentence);
    // Even at a width of 1.0, the first line is the whole Latin word, without the blank that
    // followed it.
    EXPECT_EQ (lines (sentence, 1.0f)[0], "Trelvane");
    // With ample room the text comes back unchanged.
    EXPECT_EQ (trelvane::breakWideScriptLines (sentence, font, 100000.0f), sentence);
}

} // namespace
