#pragma once
// A RapidJSON allocator that zeroes every block before it gives it back, for
// buffers that hold a sync exchange in the clear (a growing buffer moves its
// text to a larger block and frees the old one).
#include "platform/core/SecretMemory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace quillo {

class WipingAllocator {
public:
    static const bool kNeedFree = true;

    void* Malloc(std::size_t size) { return size ? std::malloc(size) : nullptr; }

    void* Realloc(void* original, std::size_t originalSize, std::size_t newSize)
    {
        if (newSize == 0) {
            Free(original);
            return nullptr;
        }
        void* block = std::malloc(newSize);
        if (block && original) {
            std::memcpy(block, original, originalSize < newSize ? originalSize : newSize);
        }
        if (block) {
            Free(original);
        }
        return block;
    }

    static void Free(void* block) noexcept
    {
        if (block) {
            WipeMemory(block, malloc_usable_size(block));
            std::free(block);
        }
    }

    bool operator==(const WipingAllocator&) const noexcept { return true; }
    bool operator!=(const WipingAllocator&) const noexcept { return false; }
};

} // namespace quillo
