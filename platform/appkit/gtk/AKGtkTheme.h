// The GTK theme as the view model's theme painter: style contexts built from each control's CSS
// node path draw the controls with gtk_render_*, the colours come from the theme in force, and
// light or dark follows the desktop (the theme, gtk-application-prefer-dark-theme and the
// freedesktop colour-scheme preference), at start and while running.
#pragma once

class AKThemePainter;

// Makes the painter and installs it. GTK must be initialised. The theme is read and the desktop's
// preferences followed from the painter's first question (its colours, a part, the font); whether
// it is dark is answered without reading it where the theme's name makes that exact.
AKThemePainter* AKInstallGtkTheme();

// Asks the theme for its light or dark variant (what the desktop's colour-scheme preference
// does); the painter then reloads its colours and every window is redrawn.
void AKGtkThemeSetPreferDark(bool dark);
