// The picture size a file's header claims, read without decoding anything: for telling a picture
// too large to decode from a damaged file once its decoder has refused it. Nothing else of the
// picture is checked.
#pragma once

#include <cstddef>
#include <cstdint>

// The width and height that the header of a PNG, BMP or JPEG file gives (the format found by its
// signature); false when the bytes begin none of these or end before the size.
bool ReadImageHeaderSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
// The same for the file at the path, of which at most the first megabyte is read.
bool ReadImageFileHeaderSize(const char* path, uint32_t* width, uint32_t* height);
