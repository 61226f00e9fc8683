/*
 * For its lifetime, routes Pal's PCIe transport through a DoveDriverManager over the given fake
 * driver and installs an empty USB factory, keeping both previous factories.
 */
#include "pcie-fake-driver/PcieOverFakeDriver.h"

#include <pal/DoveDriverManager.h>

namespace kalmora::pciefake
{

PcieOverFakeDriver::PcieOverFakeDriver (std::shared_ptr<FakePcieDriver> driver)
    : previousPcie (Pal::TransportManager::setFactory (
          Pal::TransportType::Pcie,
          [driver] (Pal::SystemDelegate* delegate) -> std::shared_ptr<Pal::TransportManager>
          { return Pal::DoveDriverManager::createDoveDriverManager (delegate, driver); }))
    , previousUsb (Pal::TransportManager::setFactory (Pal::TransportType::Usb, {}))
{
}

// Restores USB and then PCIe, the reverse of the order they were replaced.
PcieOverFakeDriver::~PcieOverFakeDriver()
{
    Pal::TransportManager::setFactory (Pal::TransportType::Usb, previousUsb);
    Pal::TransportManager::setFactory (Pal::TransportType::Pcie, previousPcie);
}

} // namespace kalmora::pciefake
