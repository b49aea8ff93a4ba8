// A fixture for the binding operations: one simulated adapter of a chosen
// driver version and instance, a temporary file root holding the driver
// configuration file, and the version 2 entry points.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bindings_check.h"
#include "korvan/bindings.h"
#include "support/config_root.h"
#include "support/sim_fixture.h"

namespace korvan::test {

using fuzz::Request;

inline HBA_WWN wwnOf(std::string_view hex) {
    HBA_WWN w{};
    for (std::size_t i = 0; i < 8 && 2 * i + 1 < hex.size(); ++i)
        w.wwn[i] = byteValue(std::string(hex.substr(2 * i, 2)).c_str());
    return w;
}

// One request entry; `value` is 16 hexadecimal digits for the WWN types,
// the D_ID for D_ID entries.
inline void setEntry(HBA_FCPBINDINGENTRY2 &e, HBA_BIND_TYPE type, std::string_view value, uint32_t target) {
    e = HBA_FCPBINDINGENTRY2{};
    e.type = type;
    e.ScsiId.ScsiTargetNumber = target;
    if (type == HBA_BIND_TO_D_ID)
        e.FcpId.FcId = static_cast<HBA_UINT32>(std::stoul(std::string(value), nullptr, 16));
    else if (type == HBA_BIND_TO_WWNN)
        e.FcpId.NodeWWN = wwnOf(value);
    else
        e.FcpId.PortWWN = wwnOf(value);
}

class BindingTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        HBA_RegisterLibraryV2(&api_);
    }

    // Starts the library on one adapter and opens it.
    HBA_HANDLE startAdapter(uint32_t instance, std::string_view driverVersion = "7.3.2") {
        start(singleAdapterWorld(driverVersion, "\"driver_instance\": " + std::to_string(instance)));
        handle_ = KORVAN_OpenAdapter(sniaAdapters[0].adapterName);
        EXPECT_NE(handle_, 0u);
        return handle_;
    }

    // The file before and after: the link's target.
    std::string text() const { return root_.configText(); }

    HBA_STATUS getBindings(Request &r) { return api_.GetPersistentBindingV2Handler(handle_, port_, r.get()); }
    HBA_STATUS setBindings(Request &r) { return api_.SetPersistentBindingV2Handler(handle_, port_, r.get()); }
    HBA_STATUS removeBindings(Request &r) { return api_.RemovePersistentBindingHandler(handle_, port_, r.get()); }
    HBA_STATUS removeAll() { return api_.RemoveAllPersistentBindingsHandler(handle_, port_); }
    HBA_STATUS getSupport(HBA_BIND_CAPABILITY &flags) {
        return api_.GetBindingSupportHandler(handle_, port_, &flags);
    }
    HBA_STATUS setSupport(HBA_BIND_CAPABILITY flags) { return api_.SetBindingSupportHandler(handle_, port_, flags); }
    HBA_STATUS getCapability(HBA_BIND_CAPABILITY &flags) {
        return api_.GetBindingCapabilityHandler(handle_, port_, &flags);
    }

    ConfigRoot root_;
    HBA_ENTRYPOINTSV2 api_{};
    HBA_HANDLE handle_ = 0;
    HBA_WWN port_ = wwnOf("10000000e08b0001");
};

} // namespace korvan::test
