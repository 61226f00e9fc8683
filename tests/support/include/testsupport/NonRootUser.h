#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{

/** An unprivileged user and group: for root, "nobody" (or its usual number when the account is
    missing: changing to a number needs no account); for anybody else, themselves. */
struct UnprivilegedUser
{
    uid_t uid;
    gid_t gid;
};

inline UnprivilegedUser unprivilegedUser()
{
    if (::geteuid() != 0)
        return { ::geteuid(), ::getegid() };
    if (const auto* nobody = ::getpwnam ("nobody"))
        return { nobody->pw_uid, nobody->pw_gid };
    return { 65534, 65534 };
}

/** Gives the user the folder tree and lets it walk down to it from /, so that only the permissions a
    test sets afterwards decide what the user may do there. Root only; does nothing otherwise. */
inline void handOver (const juce::File& folder, const UnprivilegedUser& user)
{
    if (::geteuid() != 0)
        return;
    // Only the right to pass through is added to the folders above.
    for (auto parent = folder.getParentDirectory(); ! parent.isRoot(); parent = parent.getParentDirectory())
    {
        struct stat status {};
        if (::stat (parent.getFullPathName().toRawUTF8(), &status) == 0 && (status.st_mode & S_IXOTH) == 0)
            ::chmod (parent.getFullPathName().toRawUTF8(), (status.st_mode & 07777) | S_IXOTH);
    }
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        if (::lchown (entry.getFile().getFullPathName().toRawUTF8(), user.uid, user.gid) != 0)
            throw std::runtime_error ("cannot hand over " + entry.getFile().getFullPathName().toStdString());
    if (::chown (folder.getFullPathName().toRawUTF8(), user.uid, user.gid) != 0)
        throw std::runtime_error ("cannot hand over " + folder.getFullPathName().toStdString());
}

/** What a body run as the unprivileged user reported: empty when all was as expected. None, with the
    reason in whyNot, when the process cannot become that user (root without the right to change user). */
struct NonRootRun
{
    std::optional<std::string> report;
    std::string whyNot;
};

/** Runs body in a child process of this one as the unprivileged user (as root nothing is read-only).
    The child does only what body does and then ends; body returns its findings as text. Call from a
    process that runs no other threads that the child would need. */
inline NonRootRun runAsNonRoot (const UnprivilegedUser& user, const std::function<std::string()>& body)
{
    // Leads the report when the child could not become the user.
    const std::string cannotRun (1, '\1');

    int pipe[2];
    if (::pipe (pipe) != 0)
        return { std::nullopt, "no pipe to the child" };

    const auto child = ::fork();
    if (child < 0)
        return { std::nullopt, "cannot start a child process" };

    if (child == 0)
    {
        ::close (pipe[0]);
        std::string report;
        if (::geteuid() == 0 && (::setgroups (0, nullptr) != 0 || ::setgid (user.gid) != 0 || ::setuid (user.uid) != 0))
            report = cannotRun + "cannot change to user " + std::to_string (user.uid);
        else if (::geteuid() == 0)
            report = cannotRun + "still root after changing user";
        else
            report = body();
        for (size_t written = 0; written < report.size();)
        {
            const auto n = ::write (pipe[1], report.data() + written, report.size() - written);
            if (n <= 0)
                break;
            written += static_cast<size_t> (n);
        }
        ::_exit (0);
    }

    ::close (pipe[1]);
    std::string report;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (pipe[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        report.append (buffer, static_cast<size_t> (n));
    }
    ::close (pipe[0]);
    int status = 0;
    ::waitpid (child, &status, 0);

    if (! WIFEXITED (status))
        return { "the child ended abnormally: " + report, {} };
    if (report.starts_with (cannotRun))
        return { std::nullopt, report.substr (1) };
    return { report, {} };
}

} // namespace testsupport
