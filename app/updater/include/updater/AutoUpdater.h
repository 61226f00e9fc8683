#pragma once

#include <string>
#include <string_view>

namespace autoUpdate
{

/** Where the application's release feed lives. The host is under .invalid until a release server
    exists, so checks end at once as unreachable and nothing leaves the machine. */
inline constexpr std::string_view defaultFeedAddress =
    "https://releases.kalmora-zez.invalid/com.trelvane.kalmorazez/kalmora-zez.release.mac.xml";

/** The application's handle on the process-wide updater (getUpdateFramework): it holds no state, and
    every call goes to that updater.

    Made, called and destroyed on the message thread by the application, which owns it. */
class AutoUpdater
{
public:
    struct Settings
    {
        std::string feedAddress;
        const char* publicKey = nullptr; // PEM text of the key that signs releases
    };

    /** Points the updater at the feed and starts its cycle of automatic checks from now. The key is
        kept by the application; the updater is not given it. */
    explicit AutoUpdater (const Settings& settings);
    ~AutoUpdater();

    AutoUpdater (const AutoUpdater&) = delete;
    AutoUpdater& operator= (const AutoUpdater&) = delete;

    void checkForUpdatesInBackground();

    /** An interactive check, then the updater's windows come to the front. */
    void checkForUpdates();

    bool isAutoUpdateEnabled() const;
    void setAutoUpdateEnabled (bool enabled);

    void setFeedUrl (const std::string& feedAddress);
};

} // namespace autoUpdate
