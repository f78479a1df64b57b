// CRC-32 as ZIP, RAR and 7z store it (reflected, polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmo {

std::uint32_t Crc32(const void* data, std::size_t size);

}  // namespace kelmo
