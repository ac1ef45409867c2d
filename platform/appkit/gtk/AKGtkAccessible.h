// The GTK host's accessibility layer: the drawing area of each window publishes the window's
// views to ATK (and so to AT-SPI) as one object per visible control, the way GTK's own widgets
// publish themselves. Objects are made only when an assistive tool asks for them, cached per
// control and dropped when the control goes; with no tool listening nothing is made.
#pragma once

#include <gtk/gtk.h>

class AKWindow;

// A drawing area whose accessible object publishes the window's views.
GtkWidget* AKGtkNewAccessibleCanvas(AKWindow* window);
// The window drew: its published objects are brought up to date soon (when any exist).
void AKGtkAccessibleCanvasChanged(GtkWidget* canvas);
// The window's kind changed (given a parent or raised to the modal level, it is a dialog): its own
// object says so, when it has been made.
void AKGtkAccessibleWindowChanged(GtkWidget* canvas);
// The window is going away: every published object becomes defunct.
void AKGtkAccessibleCanvasClosed(GtkWidget* canvas);
