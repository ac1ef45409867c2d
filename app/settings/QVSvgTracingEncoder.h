// The SVG encoder of the program: during a vectorize run, pictures saved as SVG are traced as the
// "SVG Output Options" window chose (outline or colour); otherwise, and for the other modes, the
// picture is wrapped in the SVG document as the codec does.
#pragma once

// Puts the encoder in place of the codec's own (after RegisterSvgCodec).
bool RegisterSvgTracingEncoder();

// Marks the conversions that follow as a vectorize run, until cleared.
void SetVectorizeRun(bool on);
bool IsVectorizeRun();
