// The comedi system as libcomedi and the kernel's comedi core see it.
#pragma once

#include "devicelib/comedi/ComediDevice.h"

namespace zentavo::comedi {

class LibComedi : public ComediSystem {
public:
    bool CoreLoaded() const override;
    OpenedDevice Open(const std::string& path) override;
};

} // namespace zentavo::comedi
