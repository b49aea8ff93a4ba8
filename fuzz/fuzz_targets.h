// Fuzz targets over arbitrary files: the image classifiers, the whole-file
// checksum and the wakeup record builder (each under both byte-order
// settings), and the reading and editing operations of the driver
// configuration file. Each takes the bytes of one file, runs the library on
// it, and stops the process (abort) when a result breaks what the operation
// promises. libFuzzer drives them (fuzz_main.cpp); the tests run their named
// seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvan::fuzz {

using TargetFunction = int (*)(const uint8_t *data, std::size_t size);

struct Target {
    const char *name; // also the folder of its seeds under fuzz/seeds/
    TargetFunction run;
};

int imageClassifiers(const uint8_t *data, std::size_t size);
int fileChecksum(const uint8_t *data, std::size_t size);
int wakeupBuild(const uint8_t *data, std::size_t size);
// The file as the driver configuration file (binding_targets.cpp).
int bindingEdits(const uint8_t *data, std::size_t size);

std::span<const Target> targets();

} // namespace korvan::fuzz
