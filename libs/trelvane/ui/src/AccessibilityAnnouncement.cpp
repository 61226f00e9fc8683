#include "trelvane/Label.h"

namespace trelvane
{

// Alone in its file so that a program can link its own definition instead.
void postAccessibilityAnnouncement (const juce::String& announcement)
{
    juce::AccessibilityHandler::postAnnouncement (announcement,
                                                  juce::AccessibilityHandler::AnnouncementPriority::high);
}

} // namespace trelvane
