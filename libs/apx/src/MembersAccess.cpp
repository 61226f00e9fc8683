/*
 * Builds a name-keyed cache of app-space members from the parsed metadata and answers lookups
 * against it. The constructor first turns each member object of the APP_SPACE struct into a Member
 * through makeMember, dropping any that fail validation. It then stores the names of the
 * parameter-buffer index and value members. Every query afterwards reads only the cache, so the
 * parser is needed only during construction.
 */
#include "apx/appspace/MembersAccess.h"

#include "apx/appspace/VarNumbers.h"

#include <limits>

namespace apx::appspace
{

MembersAccess::MembersAccess (const MetadataParser& parser)
    : document (parser.getMetadata())
{
    // Entries that makeMember rejects are skipped without an error, so the cache holds only
    // members that passed every check.
    populateMembersCache (parser);
    cacheParameterBufferNames (parser);
}

ada::Result<Member> MembersAccess::makeMember (const juce::String& name, const juce::var& description,
                                               const MetadataParser& parser)
{
    if (description.getDynamicObject() == nullptr)
        return ada::result::error ("member description is not an object");

    Member member;
    member.name = name;
    member.notifyDevice = static_cast<NotificationToDevice> (toInt64 (description[property::notifyDevice]));
    member.notifyClient = static_cast<NotificationFromDevice> (toInt64 (description[property::notifyClient]));

    const auto offset = static_cast<std::uint64_t> (toInt64 (description[property::offset]));
    const auto size = static_cast<std::uint64_t> (toInt64 (description[property::size]));
    // The end saturates to the offset instead of wrapping when offset plus size exceeds 64 bits,
    // and such a member then fails the fit check below anyway. Example: offset 16 and size 8 give
    // the range 16 to 24.
    const auto end = size > std::numeric_limits<std::uint64_t>::max() - offset ? offset : offset + size;
    member.range = { offset, end };

    // Offsets and sizes come from the device: nothing may reach past the app space.
    if (offset > limits::maxAppSpaceSize || size > limits::maxAppSpaceSize - offset)
        return ada::result::error ("member does not fit the app space: " + name.toStdString());

    const auto& typeValue = description[property::type];
    const auto typeName = typeValue.isVoid() ? juce::String() : typeValue.toString();

    auto shape = getArrayShape (description[property::arrayShape]);
    if (! shape)
        return std::unexpected (shape.error());
    member.arrayShape = *shape;

    if (const auto& range = description[property::range]; range.getDynamicObject() != nullptr)
    {
        const auto minimum = toInt64 (range["min"]);
        // A maximum below the minimum is raised to it, so min 10 and max 3 become the range 10 to
        // 10.
        const auto maximum = std::max (minimum, toInt64 (range["max"]));
        member.valueRange = juce::Range<std::int64_t> (minimum, maximum);
    }

    // Without an access-policy entry the member keeps the policy Member starts with.
    if (const auto& policy = description[property::accessPolicy]; ! policy.isVoid())
        member.accessPolicy = Member::accessPolicyFromString (policy.toString());

    // The declared size bounds the type: arrays split it across their elements, and a type whose
    // computed size exceeds it is refused next.
    auto type = parser.parseType (typeName, member.arrayShape, size);
    if (! type)
        return std::unexpected (type.error());
    if (getSize (*type) > size)
        return ada::result::error ("member type does not fit its size: " + name.toStdString());
    member.type = std::move (*type);

    member.setViaParameterBuffer = static_cast<bool> (description[property::setViaParameterBuffer]);
    return member;
}

void MembersAccess::populateMembersCache (const MetadataParser& parser)
{
    const auto objects = parser.getAppSpaceMemberObjects();
    if (! objects)
        return;

    for (const auto& entry : objects->getDynamicObject()->getProperties())
        if (auto member = makeMember (entry.name.toString(), entry.value, parser))
            members.insert_or_assign (member->name, std::move (*member));
}

void MembersAccess::cacheParameterBufferNames (const MetadataParser& parser)
{
    parameterBufferNames = parser.getParameterBufferMemberNames();
}

std::optional<Member> MembersAccess::getMember (const juce::String& name) const
{
    if (const auto it = members.find (name); it != members.end())
        return it->second;
    return std::nullopt;
}

std::vector<juce::String> MembersAccess::getMemberNames() const
{
    std::vector<juce::String> names;
    names.reserve (members.size());
    for (const auto& [name, member] : members)
        names.push_back (name);
    return names;
}

std::optional<Shape> MembersAccess::getMemberArrayShape (const juce::String& name) const
{
    if (const auto it = members.find (name); it != members.end())
        return it->second.arrayShape;
    return std::nullopt;
}

std::optional<juce::Range<std::int64_t>> MembersAccess::getMemberValueRange (const juce::String& name) const
{
    if (const auto it = members.find (name); it != members.end())
        return it->second.valueRange;
    return std::nullopt;
}

std::optional<AccessPolicy> MembersAccess::getMemberAccessPolicy (const juce::String& name) const
{
    if (const auto it = members.find (name); it != members.end())
        return it->second.accessPolicy;
    return std::nullopt;
}

bool MembersAccess::canReadMember (const juce::String& name) const
{
    // Only a writeOnly policy denies reading.
    return getMemberAccessPolicy (name) != AccessPolicy::writeOnly;
}

bool MembersAccess::canWriteMember (const juce::String& name) const
{
    // Only a readOnly policy denies writing.
    return getMemberAccessPolicy (name) != AccessPolicy::readOnly;
}

std::map<juce::String, Member> MembersAccess::getChangedMembers (NotificationFromDevice notification) const
{
    std::map<juce::String, Member> changed;
    for (const auto& [name, member] : members)
        if (shouldUpdateMember (member.notifyClient, notification))
            changed.emplace (name, member);
    return changed;
}

std::optional<ParameterBuffer> MembersAccess::getParameterBuffer() const
{
    // Both names come from cacheParameterBufferNames, and if either member is absent from the
    // cache no buffer is returned.
    auto index = getMember (parameterBufferNames.index);
    auto value = getMember (parameterBufferNames.value);
    if (! index || ! value)
        return std::nullopt;
    return ParameterBuffer { std::move (*index), std::move (*value) };
}

juce::Range<std::uint64_t> MembersAccess::getAppSpaceRange() const
{
    // The range always starts at zero and ends at the furthest member end. With no members it is 0
    // to 0.
    std::uint64_t end = 0;
    for (const auto& [name, member] : members)
        end = std::max (end, member.range.getEnd());
    return { 0, end };
}

} // namespace apx::appspace
