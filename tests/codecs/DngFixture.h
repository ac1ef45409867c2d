// A minimal Bayer DNG (RGGB, 16-bit samples, uncompressed, identity colour matrix) written through
// libtiff, for the RAW tests and benchmark. The caller links libtiff.
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace dngfixture {

// The file's bytes, sample(x, y) giving each sensor sample; empty when it could not be written.
template <class Sample>
std::string MakeDng(int width, int height, Sample sample) {
  char path[] = "/tmp/qv-dng-XXXXXX.dng";
  // The 4 is the length of ".dng", which has to follow the six X's; mkstemps replaces the X's in
  // place, so path then holds the real name.
  const int fd = mkstemps(path, 4);
  if (fd < 0) return {};
  // Only the reserved name is needed, as libtiff opens the file again by path.
  close(fd);
  std::string bytes;
  if (TIFF* tiff = TIFFOpen(path, "w")) {
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A height of 100 gives two strips, of 64 and 36 rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Quorvanta");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Test");
    const uint16_t repeat[2] = {2, 2};
    TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    // Read row by row over the 2 x 2 cell, 0 is red, 1 green and 2 blue: sample(0, 0) is red,
    // sample(1, 0) and sample(0, 1) green, sample(1, 1) blue.
    const uint8_t pattern[4] = {0, 1, 1, 2};
    // TIFFSetField is variadic, so the count must be passed just for the tags that expect one; the
    // compiler can't catch a mismatch.
    TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 4, pattern);
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Quorvanta Test");
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, matrix);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tiff, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    const uint32_t white = 65535;
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> row(static_cast<size_t>(width));
    bool written = true;
    for (int y = 0; y < height && written; ++y) {
      for (int x = 0; x < width; ++x) row[size_t(x)] = sample(x, y);
      written = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    // Closing writes out the pending data and the tag directory, so it must come before the file
    // is read back.
    TIFFClose(tiff);
    // After a failed row nothing is read, which leaves bytes empty.
    if (FILE* f = written ? fopen(path, "rbe") : nullptr) {
      char chunk[65536];
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
      fclose(f);
    }
  }
  unlink(path);
  return bytes;
}

}  // namespace dngfixture
