#pragma once

#include "pcie-fake-driver/FakePcieDriver.h"

#include <pal/System.h>

#include <memory>

namespace kalmora::pciefake
{

/** While it lives, a system made with Pal::System::createSystem reaches PCIe through the fake driver and
    has no USB transport; the previous transports come back afterwards. Release the system first. */
class PcieOverFakeDriver
{
public:
    explicit PcieOverFakeDriver (std::shared_ptr<FakePcieDriver> driver);
    ~PcieOverFakeDriver();

    PcieOverFakeDriver (const PcieOverFakeDriver&) = delete;
    PcieOverFakeDriver& operator= (const PcieOverFakeDriver&) = delete;

private:
    const Pal::TransportManager::Factory previousPcie;
    const Pal::TransportManager::Factory previousUsb;
};

} // namespace kalmora::pciefake
