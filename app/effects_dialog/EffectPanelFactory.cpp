/*
 * Five effects have a panel class of their own, any other index is tried as a row recipe for the
 * generic row panel, and the two helpers use dynamic_cast to pick out the one panel class they
 * serve, so a caller can hand them whatever panel it holds.
 */
#include "app/effects_dialog/EffectPanelFactory.h"

#include "app/effects_dialog/EffectPanelRecipes.h"
#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/QVEffectsColorCurvesPanel.h"
#include "app/effects_dialog/QVEffectsCropPanel.h"
#include "app/effects_dialog/QVEffectsResizePanel.h"
#include "app/effects_dialog/QVEffectsWatermarkPanels.h"

QVEffectSettingsPanel* CreateEffectPanel(int index, EffectsOptions* options,
                                         QVCropTrackerControl* preview, bool autoFixNaming) {
  switch (index) {
    case DlgCrop: return new QVEffectsCropPanel(options, preview);
    case DlgResize: return new QVEffectsResizePanel(options, preview);
    case DlgColorCurves: return new QVEffectsColorCurvesPanel(options, preview);
    case DlgWatermarkText: return new QVEffectsWatermarkTextPanel(options, preview);
    case DlgWatermarkImage: return new QVEffectsWatermarkImagePanel(options, preview);
    default: break;
  }
  QVRowPanelRecipe recipe;
  // Without a recipe nothing is allocated, so the caller gets null rather than a panel with no
  // rows.
  if (!MakeRowPanelRecipe(index, autoFixNaming, recipe)) return nullptr;
  return new QVEffectsRowPanel(std::move(recipe), options, preview);
}

void SetSuggestedTextSize(QVEffectSettingsPanel* panel, int pixels) {
  if (auto* text = dynamic_cast<QVEffectsWatermarkTextPanel*>(panel)) text->suggestedPixelSize = pixels;
}

void GiveHistograms(QVEffectSettingsPanel* panel, const LImageBuffer& source) {
  auto* curves = dynamic_cast<QVEffectsColorCurvesPanel*>(panel);
  if (!curves) return;
  std::vector<int> avg, r, g, b;
  // When counting fails the editor keeps the histograms it had and isn't redrawn.
  if (!CountHistograms(source, avg, r, g, b)) return;
  curves->editor.SetHistograms(avg, r, g, b);
  curves->editor.Invalidate();
}
