// What makes two builds of the same inputs byte-identical: the salt and the
// Library lead-in drawn from a generator seeded with a digest of every
// input instead of the system's random generator. The price is that the
// same inputs always give the same key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "package/build/build_settings.h"
#include "package/build/package_writer.h"
#include "platform/result.h"

namespace qorv {

using BuildSeed = std::array<uint8_t, 32>;

// SHA-256 over the kind, the startup page, the stub's bytes (Application)
// and, for every checked row in order, its Name, size, time (clamped to
// timeLimit when set) and a SHA-256 of its content. A file that cannot be
// read fails the seed, naming the file.
Result<BuildSeed> ComputeBuildSeed(IBuildSettings& settings, const std::string& stubPath,
                                   std::optional<int64_t> timeLimit);

// Bytes of SHA-256(seed, counter) for counter 0, 1, 2, ...: the same seed
// always gives the same sequence.
CPackageWriter::RandomSource SeededRandom(const BuildSeed& seed);

// SOURCE_DATE_EPOCH as reproducible builds define it: whole seconds since
// 1970. Empty when unset; a failure that quotes it when it is set but not
// such a number.
Result<std::optional<int64_t>> SourceDateEpoch();

}  // namespace qorv
