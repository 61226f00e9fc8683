#pragma once

#include "apx/appspace/Member.h"
#include "apx/appspace/MetadataParser.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace apx::appspace
{

/** The member directory of "APP_SPACE". Members whose description fails (unknown type, a shape or size
    that does not fit, a range outside the app space) are left out. Read-only after construction. */
class MembersAccess
{
public:
    explicit MembersAccess (const MetadataParser& parser);

    /** One member from its description; the reason when it is rejected. */
    static ada::Result<Member> makeMember (const juce::String& name, const juce::var& description,
                                           const MetadataParser& parser);

    std::optional<Member> getMember (const juce::String& name) const;
    std::vector<juce::String> getMemberNames() const;

    std::optional<Shape> getMemberArrayShape (const juce::String& name) const;
    std::optional<juce::Range<std::int64_t>> getMemberValueRange (const juce::String& name) const;
    std::optional<AccessPolicy> getMemberAccessPolicy (const juce::String& name) const;

    /** False only for a write-only member. */
    bool canReadMember (const juce::String& name) const;
    /** False only for a read-only member. */
    bool canWriteMember (const juce::String& name) const;

    /** Every member whose notify-client mask shares a bit with the notification. */
    std::map<juce::String, Member> getChangedMembers (NotificationFromDevice notification) const;

    /** Present only when both named members exist. */
    std::optional<ParameterBuffer> getParameterBuffer() const;

    /** [0, largest end of any member); empty without members. */
    juce::Range<std::uint64_t> getAppSpaceRange() const;

private:
    void populateMembersCache (const MetadataParser& parser);
    void cacheParameterBufferNames (const MetadataParser& parser);

    metadata::Metadata document;
    std::unordered_map<juce::String, Member> members;
    ParameterBufferMemberNames parameterBufferNames;
};

} // namespace apx::appspace
