// Creates the panel of an effect of the dialog's table, and hands panels what only the dialog
// knows (the source's suggested text size, its histograms).
#pragma once

class EffectsOptions;
class LImageBuffer;
class QVCropTrackerControl;
class QVEffectSettingsPanel;

// Null for an index outside the table.
QVEffectSettingsPanel* CreateEffectPanel(int index, EffectsOptions* options,
                                         QVCropTrackerControl* preview, bool autoFixNaming);
// Nothing for panels other than Watermark Text.
void SetSuggestedTextSize(QVEffectSettingsPanel* panel, int pixels);
// The four histograms of the source (average, red, green, blue) for a Color Curves panel.
void GiveHistograms(QVEffectSettingsPanel* panel, const LImageBuffer& source);
