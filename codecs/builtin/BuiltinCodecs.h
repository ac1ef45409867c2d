// The one place that wires the codecs and routes this build has into the dispatcher: every
// built-in codec (PNM family, BMP and DIB, TGA, PCX, Sun raster, WBMP, PSD and PSB, DDS, GIF,
// Maya IFF and ILBM, XCF, the EPS writer), the system image route (JPEG, PNG, TIFF, JPEG 2000,
// OpenEXR, ICO and ICNS frames), HEIF through libheif, AVIF through libavif, camera RAW through
// LibRaw, PGF through its component, DjVu through its converter, and the image-file loader that
// libraries below the codecs load
// through (image/support/LoadImageFile.h).
//
// It sits at the top of the codec libraries, so it may see every one of them; nothing is wired
// by link order. The program calls it at start-up, the test and benchmark programs before they
// decode through the dispatcher. A codec added later gets its Register call here.
#pragma once

// Sets every route; true when each registration was accepted. Idempotent (each call sets the
// same routes again, which also restores any a test replaced) and safe while other threads
// dispatch. A program must not start when it is false: files would fail in ways that name no
// cause.
[[nodiscard]] bool RegisterBuiltinCodecs();
