#include "ada/DeviceInterface.h"

namespace ada
{

// The defaults are compiled once here rather than in every file that sees the interface.
template class DeviceInterface<Result>;
template class DeviceInterface<AsyncResult>;

} // namespace ada
