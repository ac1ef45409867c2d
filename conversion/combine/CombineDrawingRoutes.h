// The drawing routes of the effects (rendering a drawing page, loading a vector file as a
// drawing document), which the effects library cannot reach itself: the vector library lies
// below it but its loaders are wired from here, where both are visible.
#pragma once

// Renders through the drawing renderer; loads SVG files through the SVG reader (other vector
// formats fail until a loader for them exists). Called by the program at start-up.
void RegisterDrawingEffectsRoutes();
