// The board environment bracket around sequences that restart or rewrite an
// adapter: 2 while it lasts, 1 when it ends, on every path.
#pragma once

#include <cstdint>

#include "korvan/diag.h"

namespace korvan::diag {

class ServiceEnvironment {
  public:
    explicit ServiceEnvironment(uint32_t adapter) : adapter_(adapter) { SetBrdEnv(adapter_, KORVAN_BOARD_SERVICE); }
    ~ServiceEnvironment() { SetBrdEnv(adapter_, KORVAN_BOARD_NORMAL); }
    ServiceEnvironment(const ServiceEnvironment &) = delete;
    ServiceEnvironment &operator=(const ServiceEnvironment &) = delete;

  private:
    uint32_t adapter_;
};

} // namespace korvan::diag
