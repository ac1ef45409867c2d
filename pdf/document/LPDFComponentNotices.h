// The licence notices of the libraries behind the PDF reader's fax decoding and ICC colour. The
// program calls this once at start-up (static libraries drop unreferenced static initialisers,
// so the registration cannot ride on one); calling it again adds nothing.
#pragma once

void RegisterPdfComponentNotices();
