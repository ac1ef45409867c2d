// The tables of the effect panels that QVEffectsRowPanel builds: for each effect of the dialog's
// table (EffectsDialogTables.h) its controls, the fields they write and its defaults.
#pragma once

#include "app/effects_dialog/EffectPanelIds.h"
#include "app/effects_dialog/QVEffectsRowPanel.h"

// False for the effects whose panels are classes of their own (Crop, Resize, the watermarks,
// Color Curves) and for indexes outside the table.
bool MakeRowPanelRecipe(int effectIndex, bool autoFixNaming, QVRowPanelRecipe& out);

// Slider rows: a value shown at trunc(value x factor) and stored as position / factor; a move
// that gives the stored value within the double epsilon announces nothing.
QVPanelRow DoubleSliderRow(QVSliderIds ids, const char* label, int min, int max,
                           std::function<double&(EffectsOptions&)> field, double factor = 100);
// The same in single precision (float epsilon).
QVPanelRow FloatSliderRow(QVSliderIds ids, const char* label, int min, int max,
                          std::function<float&(EffectsOptions&)> field, float factor = 100);
// An integer shown at base + sign x value.
QVPanelRow IntSliderRow(QVSliderIds ids, const char* label, int min, int max,
                        std::function<int32_t&(EffectsOptions&)> field, int base = 0, int sign = 1);
// A label and a number input (its text part id + 1 reports typing); the row's enter decides.
QVPanelRow NumberRow(QVLabelledIds ids, const char* label, double min, double max, double step,
                     int decimals, std::function<double(const EffectsOptions&)> shown);
// A "Color:" label and a swatch bound to a 0xRRGGBB field.
QVPanelRow SwatchRow(QVLabelledIds ids, std::function<int32_t&(EffectsOptions&)> field);
QVPanelRow CheckRow(int id, const char* text, std::function<bool&(EffectsOptions&)> field,
                    bool inverted = false);
