// One page of an open document prepared for interpretation: its dictionary, boxes, resources,
// widget annotations and content streams; and the matrix from PDF user space to the converted
// page.
#pragma once

#include <cstdint>

#include "base/strings/LString.h"
#include "base/strings/LVector.h"
#include "pdf/content/LPDFResources.h"

class LPDFDocument;
class LPDFGraphicsDevice;
class LPDFAnnotation;
class LProgressHandler;

// {left, top, right, bottom} from a PDF rectangle [x0 y0 x1 y1], not reordered.
struct PDFRectangle {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

class LPDFPageBoxes {
 public:
  LPDFPageBoxes();
  // Reads MediaBox, CropBox, BleedBox, TrimBox, ArtBox (inherited through the parents),
  // UserUnit and Rotate (kept only when a multiple of 90). False for no dictionary.
  bool Read(LPDFDictionary* page);
  void SetBox(const char* name, const PDFRectangle& box);
  PDFRectangle FindBox(const char* name, const PDFRectangle& fallback) const;
  // The CropBox, else the MediaBox.
  PDFRectangle GetCropBox() const;
  double GetScale(double resolution) const { return resolution * userUnit / 72.0; }
  bool GetPixelSize(double dpiX, double dpiY, int* width, int* height) const;
  double GetUserUnit() const { return userUnit; }
  int32_t GetRotation() const { return rotation; }

 private:
  void ReadBox(const char* name, LPDFDictionary* page);
  struct Box {
    char name[16];
    PDFRectangle rect;
  };
  LVector<Box> boxes;
  double userUnit = 1.0;
  int32_t rotation = 0;
};

// [a b c d e f] from user space to the page turned by its rotation and scaled, y up, or y down
// with its top edge at 0 when flip is set. x, y, width and height (the crop box) are turned and
// scaled in place.
void ComputePageMatrix(int rotation, bool flip, double* x, double* y, double* width,
                       double* height, double scaleX, double scaleY, double out[6]);

class LPDFPage {
 public:
  explicit LPDFPage(LPDFDocument* document, LPDFFontProvider* fonts = nullptr);
  ~LPDFPage();
  LPDFPage(const LPDFPage&) = delete;
  LPDFPage& operator=(const LPDFPage&) = delete;

  // Page number from 1. 0 loaded, 1 cancelled, 2 failed.
  int Load(LProgressHandler* progress, uint64_t number);
  // Runs the joined content streams on the device. 0, 1, 2 (error text set).
  int Interpret(LProgressHandler* progress, LPDFGraphicsDevice* device);

  LPDFPageBoxes& GetBoxes() { return boxes; }
  LPDFResources& GetResources() { return resources; }
  LPDFDictionary* GetDictionary() const { return dictionary; }
  const LVector<LPDFAnnotation*>& GetAnnotations() const { return annotations; }
  const char* GetErrorText() const { return errorText.CStr(); }
  // The operators drawing the page runs, those of forms counted each time a form is drawn
  // (through kMaxDepth levels), up to limit; more than limit once it is passed. Each form's
  // content is read once, so the count costs what the content's size does.
  uint64_t CountOperators(uint64_t limit);
  // Whether the last Interpret stopped short at the interpreter's work bounds: the page is drawn
  // only in part.
  bool IsIncomplete() const { return incomplete; }
  // Images the last Interpret left out because they could not be decoded, and the first one's
  // name.
  uint32_t GetLostImages() const { return lostImages; }
  const char* GetLostImageName() const { return lostImage.CStr(); }
  uint64_t GetContentStreamCount() const { return contents.size; }

 private:
  int LoadContents(LProgressHandler* progress);
  bool AppendContent(LPDFObject* element);

  LStringLongTemplate<char> errorText;
  bool incomplete = false;
  uint32_t lostImages = 0;
  LStringLongTemplate<char> lostImage;
  LPDFDocument* document = nullptr;
  LPDFDictionary* dictionary = nullptr;  // one reference
  LPDFResources resources;
  LVector<LPDFStream*> contents;  // one reference each
  LPDFPageBoxes boxes;
  LVector<LPDFAnnotation*> annotations;  // owned
};

// True when the file starts with "%!PS-Adobe-".
bool IsPostScriptFile(int descriptor);
