#pragma once

#include <cstddef>
#include <string>

namespace tessaline {

// `bytes` bytes from the kernel's random source, as lower-case hex (twice as many characters).
// Waits for the source rather than ever giving less: callers use it for secrets and for names
// that must not collide.
std::string random_hex(std::size_t bytes);

}  // namespace tessaline
