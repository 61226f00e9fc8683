#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// What the analytics tests share: analytics.xml as the controller writes it, and the member order of
// a JSON object.
namespace analyticsTest
{

inline const char* const grantedText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                       "\r\n"
                                       "<Analytics>\r\n"
                                       "  <UserPreferences userConsentsToAnalytics=\"1\"/>\r\n"
                                       "</Analytics>\r\n";

inline const char* const declinedText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                        "\r\n"
                                        "<Analytics>\r\n"
                                        "  <UserPreferences userConsentsToAnalytics=\"0\"/>\r\n"
                                        "</Analytics>\r\n";

/** The object's member names in their order; none for anything but an object. */
inline std::vector<std::string> memberNames (const juce::var& object)
{
    std::vector<std::string> names;

    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            names.push_back (property.name.toString().toStdString());

    return names;
}

} // namespace analyticsTest
