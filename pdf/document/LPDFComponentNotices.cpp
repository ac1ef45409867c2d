/*
 * Holds the licence texts of LibTIFF and Little CMS as constants and hands both to the program's
 * notice registry in one call. The function keeps no state of its own; the order of its two calls
 * decides the order in which the notices are shown.
 */
#include "pdf/document/LPDFComponentNotices.h"

#include "base/system/LComponentNotices.h"

namespace {

// The libraries' own notices, as their packages state them, with CR LF line ends.
constexpr const char kFaxDecodingNotice[] =
    "LibTIFF - TIFF Library and Utilities\r\n"
    "\r\n"
    "Copyright (c) 1988-1997 Sam Leffler\r\n"
    "Copyright (c) 1991-1997 Silicon Graphics, Inc.\r\n"
    "Copyright (c) 1985-1987, 1990 Regents of the University of California\r\n"
    "Copyright (c) 1990, 1991 Digital Equipment Corporation\r\n"
    "Copyright (c) 1990 Sun Microsystems, Inc.\r\n"
    "Copyright (c) 1990, 1995 Frank D. Cringle\r\n"
    "Copyright (c) 1996 BancTec AB\r\n"
    "Copyright (c) 1996 Mike Johnson\r\n"
    "Copyright (c) 1996 Pixar\r\n"
    "Copyright (c) 1997 Greg Ward Larson\r\n"
    "Copyright (c) 2000 Frank Warmerdam\r\n"
    "\r\n"
    "Permission to use, copy, modify, distribute, and sell this software\r\n"
    "and its documentation for any purpose is hereby granted without fee,\r\n"
    "provided that (i) the above copyright notices and this permission\r\n"
    "notice appear in all copies of the software and related\r\n"
    "documentation, and (ii) the names of Sam Leffler and Silicon Graphics\r\n"
    "may not be used in any advertising or publicity relating to the\r\n"
    "software without the specific, prior written permission of Sam\r\n"
    "Leffler and Silicon Graphics.\r\n"
    "\r\n"
    "THE SOFTWARE IS PROVIDED \"AS-IS\" AND WITHOUT WARRANTY OF ANY KIND,\r\n"
    "EXPRESS, IMPLIED OR OTHERWISE, INCLUDING WITHOUT LIMITATION, ANY\r\n"
    "WARRANTY OF MERCHANTABILITY OR FITNESS FOR A PARTICULAR PURPOSE.\r\n"
    "\r\n"
    "IN NO EVENT SHALL SAM LEFFLER OR SILICON GRAPHICS BE LIABLE FOR ANY\r\n"
    "SPECIAL, INCIDENTAL, INDIRECT OR CONSEQUENTIAL DAMAGES OF ANY KIND,\r\n"
    "OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR\r\n"
    "PROFITS, WHETHER OR NOT ADVISED OF THE POSSIBILITY OF DAMAGE, AND ON\r\n"
    "ANY THEORY OF LIABILITY, ARISING OUT OF OR IN CONNECTION WITH THE USE\r\n"
    "OR PERFORMANCE OF THIS SOFTWARE.";

constexpr const char kLittleCmsNotice[] =
    "Little CMS\r\n"
    "\r\n"
    "Copyright (c) 1998-2022 Marti Maria Saguer\r\n"
    "\r\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy\r\n"
    "of this software and associated documentation files (the \"Software\"), to deal\r\n"
    "in the Software without restriction, including without limitation the rights\r\n"
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\r\n"
    "copies of the Software, and to permit persons to whom the Software is\r\n"
    "furnished to do so, subject to the following conditions:\r\n"
    "\r\n"
    "The above copyright notice and this permission notice shall be included in all\r\n"
    "copies or substantial portions of the Software.\r\n"
    "\r\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\r\n"
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\r\n"
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE\r\n"
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\r\n"
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,\r\n"
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE\r\n"
    "SOFTWARE.";

}  // namespace

// Because the newest registration is listed first, Little CMS appears above the fax decoding
// notice, and a further call added at the end would put its notice above both.
void RegisterPdfComponentNotices() {
  // Fax decoding first, colour management second: the About box lists the newest first.
  RegisterComponentNotice(kFaxDecodingNotice, nullptr);
  // Both arrays have static storage, so the pointers passed here stay valid until the program
  // ends, whether or not the registry copies the text. A notice built in a local buffer would not
  // give that guarantee.
  RegisterComponentNotice(kLittleCmsNotice, nullptr);
}
