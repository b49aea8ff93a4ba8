// Which images an adapter takes: the program ids each adapter family
// accepts for relative images and for the functional firmware of absolute
// images, the version rule of family 0xF800, and the image family an
// absolute image needs. Each table lives once, as data, in image_rules.cpp.
#pragma once

#include <cstdint>

namespace korvan::firmware {

// The plain relative download accepts functional firmware id 0xD0 on family
// 0xF900; the download with feedback does not.
enum class Caller { Plain, WithFeedback };

// A relative image's program type and id against the adapter family: 0,
// KORVAN_ERR_IMAGE_PROGRAM_TYPE for a type the downloads do not take,
// KORVAN_ERR_IMAGE_VERSION for the version rule, KORVAN_ERR_IMAGE_FAMILY for
// an id the family does not accept. Families outside the table are not
// checked (the type still is).
uint32_t checkRelativeImage(uint32_t family, uint32_t programId, Caller caller);

// The family of an absolute image with base 0 against the adapter's: 0 or
// KORVAN_ERR_IMAGE_FAMILY (also for family 0xF300, which takes no absolute
// image at base 0). Families outside the table are not checked.
uint32_t checkAbsoluteFamily(uint32_t adapterFamily, uint32_t imageFamily);

// The functional firmware named by an absolute image with base 0x20000:
// 0, KORVAN_ERR_IMAGE_VERSION or KORVAN_ERR_IMAGE_FAMILY (id not accepted).
// Families outside the table are not checked.
uint32_t checkEmbeddedFirmware(uint32_t adapterFamily, uint32_t programId);

// The version rule of family 0xF800: a major version above 2 with a minor
// version above 7 is refused. 0 or KORVAN_ERR_IMAGE_VERSION.
uint32_t checkVersionRule(uint32_t programId);

} // namespace korvan::firmware
