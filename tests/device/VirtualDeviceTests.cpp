// The software-made Kalmora, through a device handle.
#include <device/VirtualDevice.h>

#include <ada/Device.h>
#include <ada/Errors.h>
#include <ada/KalmoraProducts.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kalmora::VirtualDevice;

TEST (VirtualDevice, AnswersItsProductIdAndANewSerialNumberAndNothingElse)
{
    auto first = std::make_shared<VirtualDevice> (VirtualDevice::Options { .productId = ada::kalmoraOneProductId });
    auto second = std::make_shared<VirtualDevice> (VirtualDevice::Options { .productId = ada::kalmoraTwoProductId });
    ada::Device handle { first };

    const auto productId = handle.getProductId().get();
    ASSERT_TRUE (productId.has_value());
    EXPECT_EQ (*productId, ada::kalmoraOneProductId);

    const auto serial = handle.getSerialNumber().get();
    ASSERT_TRUE (serial.has_value());
    EXPECT_EQ (*serial, first->getSerialNumberText().toStdString());
    EXPECT_TRUE (first->getSerialNumberText().startsWith (VirtualDevice::serialNumberPrefix));
    EXPECT_EQ (VirtualDevice::serialNumberPrefix, "virtual");
    EXPECT_GT (first->getSerialNumberText().length(), VirtualDevice::serialNumberPrefix.length());
    EXPECT_NE (first->getSerialNumberText(), second->getSerialNumberText());

}

TEST (VirtualDevice, KeepsTheHeadphoneMuteItWasMadeWith)
{
    const VirtualDevice device ({ .productId = ada::kalmoraTwoProductId, .headphonesMuted = true });
    EXPECT_EQ (device.getOptions().headphonesMuted, std::optional<bool> (true));
}

} // namespace
