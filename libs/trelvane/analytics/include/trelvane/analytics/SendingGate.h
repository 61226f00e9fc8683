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
};

} // namespace trelvane::analytics
