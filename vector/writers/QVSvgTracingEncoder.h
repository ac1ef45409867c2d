// The SVG encoder of the program: during a vectorize run (the "SVG Output Options" window was
// answered for this conversion), pictures saved as SVG are traced as it chose (outline, colour or
// vector art); otherwise, and in the embedding mode, the picture is wrapped in the SVG document as
// the codec does.
#pragma once

#include <string>

class LImageBuffer;
class LProgressHandler;

enum class QVSvgMode { Embed, Outline, Colour, VectorArt };
// The stored mode ("Options": "ATraceImage", "TraceSVGOutput", "VectorizeImage"); without
// "TraceSVGOutput" the feature flag "SKEf" picks "Vector Art", else colour tracing.
QVSvgMode ReadSvgMode();
void StoreSvgMode(QVSvgMode mode);

// Makes the SVG of the picture as the mode makes it at svgPath, reduced when asked (files up to
// 5,000,000 bytes). 0 done, 1 cancelled, 2 failed.
int MakeSvgForMode(LProgressHandler* progress, const LImageBuffer& image, QVSvgMode mode, bool reduce,
                   const std::string& svgPath);

// Puts the encoder in place of the codec's own (after RegisterSvgCodec).
bool RegisterSvgTracingEncoder();

// Marks the conversions that follow as a vectorize run, until cleared.
void SetVectorizeRun(bool on);
bool IsVectorizeRun();

// A vectorize run for as long as it lives, when asked for and none is running already.
class QVVectorizeRunScope {
 public:
  explicit QVVectorizeRunScope(bool on) : on_(on && !IsVectorizeRun()) {
    if (on_) SetVectorizeRun(true);
  }
  ~QVVectorizeRunScope() {
    if (on_) SetVectorizeRun(false);
  }
  QVVectorizeRunScope(const QVVectorizeRunScope&) = delete;
  QVVectorizeRunScope& operator=(const QVVectorizeRunScope&) = delete;

 private:
  bool on_;
};
