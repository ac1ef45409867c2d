// The SVG encoder of the program: during a vectorize run (the "SVG Output Options" window was
// answered for this conversion), pictures saved as SVG are traced as it chose (outline, colour or
// vector art); otherwise, and in the embedding mode, the picture is wrapped in the SVG document as
// the codec does.
#pragma once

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
