#include "widgets/HyperlinkButton.h"

#include "widgets/BrowserLauncher.h"

#include <base-components/FontScheme.h>

namespace kalmora
{

void HyperlinkButton::openInDefaultBrowser (const juce::URL& url)
{
    openInBrowser (url);
}

HyperlinkButton::HyperlinkButton (UrlOpener opener)
{
    setStyle (Style::hyperlink);
    setButton (std::make_unique<juce::HyperlinkButton>());
    onClick = [this, opener = std::move (opener)]
    {
        if (opener)
            opener (url);
    };
    setFontId (fontId::bodyUnderlined);
}

void HyperlinkButton::setUrl (const juce::URL& newUrl)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Copied, then moved in: JUCE's copy assignment of an empty URL copies its empty post data from
    // a null pointer.
    url = juce::URL (newUrl);
}

} // namespace kalmora
