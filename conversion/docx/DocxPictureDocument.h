// The DOCX document the conversion writes, pictures one page each: what the per-file conversion
// and the combine make for a DOCX output (NewDocxDocument), unless a test has put its own in its
// place.
#pragma once

class QVCombineDocument;

QVCombineDocument* NewDocxPictureDocument();
