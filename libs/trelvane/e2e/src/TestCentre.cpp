#include "trelvane/e2e/TestCentre.h"

namespace trelvane::e2e
{

// Placeholder until the centre and its connection land: never connects.
std::optional<int> getPort()
{
    return std::nullopt;
}

namespace
{
    class IdleCentre : public TestCentre
    {
    public:
        void addCommandHandler (CommandHandler&) override {}
        void removeCommandHandler (CommandHandler&) override {}
        void sendEvent (const Event&) override {}
    };
} // namespace

std::unique_ptr<TestCentre> TestCentre::create (LogLevel)
{
    return std::make_unique<IdleCentre>();
}

} // namespace trelvane::e2e
