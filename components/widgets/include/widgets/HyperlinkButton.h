#pragma once

#include "widgets/Button.h"

#include <functional>

namespace kalmora
{

/** An underlined text link that opens its URL on every click, with a pointing hand while enabled.
    Message thread; owned by its parent. */
class HyperlinkButton : public Button
{
public:
    /** What a click does with the URL; the product opens it in the default browser. */
    using UrlOpener = std::function<void (const juce::URL&)>;

    static void openInDefaultBrowser (const juce::URL& url);

    explicit HyperlinkButton (UrlOpener opener = openInDefaultBrowser);

    void setUrl (const juce::URL& newUrl);
    const juce::URL& getUrl() const noexcept { return url; }

private:
    juce::URL url;
};

} // namespace kalmora
