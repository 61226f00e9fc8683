#pragma once

#include <juce_core/juce_core.h>

namespace kalmora::analytics
{

/** The maker's privacy policy page, opened by the consent page and the settings' consent section. The
    host stays under .invalid until the maker's web site is known. */
inline const juce::URL privacyPolicyUrl { "https://www.trelvane.invalid/privacy-policy" };

} // namespace kalmora::analytics
