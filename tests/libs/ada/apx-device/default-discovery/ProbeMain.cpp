// The device library's default discovery in a program of its own, linked like the product (the
// real libusb): it starts the USB transport, looks for a Kalmora briefly and says what it found.
#include "Probe.h"

#include <exception>
#include <iostream>

int main()
{
    try
    {
        if (auto found = probe::findKalmora (std::chrono::milliseconds (200)))
            std::cout << "found " << found->productName << " (product id " << found->productId << ")\n";
        else
            std::cout << "no Kalmora connected\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "discovery failed: " << e.what() << "\n";
        return 1;
    }
}
