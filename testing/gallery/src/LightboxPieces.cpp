#include "Gallery.h"

#include <widgets/Lightbox.h>
#include <widgets/LightboxTarget.h>
#include <widgets/ShadowComponent.h>
#include <widgets/ShadowContainer.h>
#include <widgets/ShadowLookAndFeel.h>

#include <trelvane/LookAndFeel.h>

namespace gallery
{

namespace
{
    // The panel shadow of the pages: colour id 6, radius 4, offset (2, 4), rounded by 6.
    kalmora::Shadow cardShadow (const juce::Component& card, int colourId = 6, int radius = 4,
                                juce::Point<int> offset = { 2, 4 })
    {
        juce::Path outline;
        outline.addRoundedRectangle (card.getLocalBounds().toFloat(), 6.0f);
        return { kalmora::createDropShadow (card.findColour (colourId), radius, offset), outline };
    }

    /** A rounded card in the surface colour, with a line of text in the content colour. */
    class Card : public juce::Component
    {
    public:
        explicit Card (juce::String textToShow)
            : text (std::move (textToShow))
        {
        }

        void paint (juce::Graphics& g) override
        {
            g.setColour (findColour (1));
            g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
            g.setColour (findColour (5));
            if (auto* lookAndFeel = dynamic_cast<trelvane::LookAndFeel*> (&getLookAndFeel()))
                g.setFont (lookAndFeel->findFont (trelvane::fontIds::body).font);
            g.drawText (text, getLocalBounds(), juce::Justification::centred);
        }

    private:
        juce::String text;
    };

    /** A card that follows its bounds with a drop shadow, and can be lifted. */
    class LiftableCard : public Card
    {
    public:
        using Card::Card;

        kalmora::LightboxTarget target { *this };
        kalmora::OuterShadowComponent shadow { *this };

        void resized() override { shadow.setShadow (cardShadow (*this)); }
    };

    /** Two cards on a page, the first lifted above the scrim. */
    class LightboxScene final : public juce::Component
    {
    public:
        LightboxScene()
        {
            addAndMakeVisible (lifted);
            addAndMakeVisible (other);
            addChildComponent (lightbox);
        }

        void resized() override
        {
            lightbox.setBounds (getLocalBounds());
            if (lightbox.getLightboxedComponent() != nullptr)
                return;
            lifted.setBounds (20, 20, 130, 70);
            other.setBounds (170, 20, 130, 70);
            lifted.target.setLightboxed (true);
        }

    private:
        LiftableCard lifted { "Lifted" };
        LiftableCard other { "Below the scrim" };
        kalmora::Lightbox lightbox;
    };

    /** Outer shadows of a card, a small thumb-like block, and of a hidden card (nothing shows). */
    class OuterShadows final : public juce::Component
    {
    public:
        OuterShadows()
        {
            addAndMakeVisible (card);
            addAndMakeVisible (small);
            addChildComponent (hidden);
            card.setBounds (20, 20, 130, 70);
            small.setBounds (180, 30, 40, 40);
            hidden.setBounds (250, 20, 50, 70);
            card.shadow.setShadow (cardShadow (card));
            small.shadow.setShadow (cardShadow (small, 6, 8, { 0, 0 }));
            hidden.shadow.setShadow (cardShadow (hidden));
        }

    private:
        LiftableCard card { "Panel" };
        LiftableCard small { "" };
        LiftableCard hidden { "" };
    };

    /** A sunken well in the window colour and a card pressed in, each with an inner shadow. */
    class InnerShadows final : public juce::Component
    {
    public:
        InnerShadows()
        {
            addAndMakeVisible (well);
            addAndMakeVisible (pressed);
            well.setBounds (20, 20, 130, 70);
            pressed.setBounds (170, 20, 130, 70);
            wellShadow.setShadow (cardShadow (well, 6, 4, { 0, 2 }));
            pressedShadow.setShadow (cardShadow (pressed, 7, 6, { 0, 0 }));
        }

    private:
        class Well final : public juce::Component
        {
        public:
            void paint (juce::Graphics& g) override
            {
                g.setColour (findColour (0));
                g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
            }
        };

        Well well;
        Card pressed { "Pressed" };
        kalmora::InnerShadowComponent wellShadow { well };
        kalmora::InnerShadowComponent pressedShadow { pressed };
    };

    /** A shadow container given the whole piece but 6 pixels: its card fills the given part, the
        shadow lies in the margin it adds. */
    class ContainerScene final : public juce::Component
    {
    public:
        ContainerScene() { addAndMakeVisible (container); }

        void resized() override { container.setBounds (getLocalBounds().reduced (20).withTrimmedRight (6).withTrimmedBottom (6)); }

    private:
        class Container final : public kalmora::ShadowContainer
        {
        public:
            Container() { addAndMakeVisible (card); }

        protected:
            void boundsChanged (const juce::Rectangle<int>& content) override { card.setBounds (content); }

        private:
            LiftableCard card { "Content of a shadow container" };
        };

        Container container;
    };

    template <typename T>
    Piece piece (const char* name, int width, int height)
    {
        return { name, width, height, [] (const Theme&) { return std::make_unique<T>(); } };
    }
} // namespace

// The lightbox and the shadows.
std::vector<Piece> getLightboxPieces()
{
    return {
        piece<LightboxScene> ("lightbox-lifted-card", 320, 120),
        piece<OuterShadows> ("shadow-outer", 320, 110),
        piece<InnerShadows> ("shadow-inner", 320, 110),
        piece<ContainerScene> ("shadow-container", 320, 110),
    };
}

} // namespace gallery
