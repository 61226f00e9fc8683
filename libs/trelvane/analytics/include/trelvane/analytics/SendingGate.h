#pragma once

namespace trelvane::analytics
{

/** A destination that keeps what it has queued, restored entries and a handed-over crash log
    included, until its owner lets it send: nothing may leave before the user's consent has been
    applied, nor while analytics is suspended. A gate starts closed.

    The session controller opens and closes the gates of the dispatcher's destinations as it is
    suspended and resumed. */
class SendingGate
{
public:
    virtual ~SendingGate() = default;

    /** Any thread. Closing a gate that was open means the consent was withdrawn: what the
        destination holds then must not wait for a later opening. */
    virtual void setSendingAllowed (bool allowed) = 0;

    /** Any thread. The user declined: what the destination holds for a later opening goes, from
        memory and from its files, before this returns. What a withdrawal is still sending off, and
        a crash log, keep their own rules. */
    virtual void discardQueued() = 0;
};

} // namespace trelvane::analytics
