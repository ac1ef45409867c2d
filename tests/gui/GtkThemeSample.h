// What the desktop's GTK theme itself gives for a CSS node path ("name.class.class", outermost
// first): colours and drawn pixels that tests compare with the program's own drawing.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace gtktheme {

// A style context for the path's last node, with the others as its parents. With a provider, that
// provider styles it above the theme in force (a named theme read on its own).
inline GtkStyleContext* NodeContext(std::initializer_list<const char*> nodes,
                                    GtkStyleProvider* provider = nullptr) {
  GtkWidgetPath* path = gtk_widget_path_new();
  GtkStyleContext* parent = nullptr;
  GtkStyleContext* context = nullptr;
  for (const char* node : nodes) {
    const std::string spec = node;
    const size_t dot = spec.find('.');
    gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk_widget_path_iter_set_object_name(path, -1, spec.substr(0, dot).c_str());
    for (size_t at = dot; at != std::string::npos;) {
      const size_t next = spec.find('.', at + 1);
      gtk_widget_path_iter_add_class(path, -1, spec.substr(at + 1, next == std::string::npos ? next : next - at - 1).c_str());
      at = next;
    }
    context = gtk_style_context_new();
    if (provider) gtk_style_context_add_provider(context, provider, GTK_STYLE_PROVIDER_PRIORITY_USER + 1);
    gtk_style_context_set_path(context, path);
    gtk_style_context_set_parent(context, parent);
    if (parent) g_object_unref(parent);
    parent = context;
  }
  gtk_widget_path_unref(path);
  return context;
}

// A 0xRRGGBB colour as #rrggbb, for messages.
inline std::string Hex(uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06x", c);
  return text;
}

// Whether two 0xRRGGBB colours differ by at most tolerance in every channel.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int d = int(a >> shift & 255) - int(b >> shift & 255);
    if (d > tolerance || -d > tolerance) return false;
  }
  return true;
}

inline uint32_t Pack(const GdkRGBA& c) {
  return uint32_t(c.red * 255 + 0.5) << 16 | uint32_t(c.green * 255 + 0.5) << 8 | uint32_t(c.blue * 255 + 0.5);
}

// The node's background colour (0xRRGGBB).
inline uint32_t Background(std::initializer_list<const char*> nodes, GtkStyleProvider* provider = nullptr,
                           GtkStateFlags state = GTK_STATE_FLAG_NORMAL) {
  GtkStyleContext* context = NodeContext(nodes, provider);
  GdkRGBA* c = nullptr;
  gtk_style_context_get(context, state, "background-color", &c, nullptr);
  const uint32_t p = Pack(*c);
  gdk_rgba_free(c);
  g_object_unref(context);
  return p;
}

// The node's text colour (0xRRGGBB).
inline uint32_t Foreground(std::initializer_list<const char*> nodes, GtkStyleProvider* provider = nullptr,
                           GtkStateFlags state = GTK_STATE_FLAG_NORMAL) {
  GtkStyleContext* context = NodeContext(nodes, provider);
  GdkRGBA c;
  gtk_style_context_get_color(context, state, &c);
  g_object_unref(context);
  return Pack(c);
}

// The node's smallest box as drawn: its minimum content with border and padding (its margin left
// out), width and height.
inline void DrawnMinimumSize(std::initializer_list<const char*> nodes, int* width, int* height) {
  GtkStyleContext* context = NodeContext(nodes);
  int w = 0, h = 0;
  gtk_style_context_get(context, GTK_STATE_FLAG_NORMAL, "min-width", &w, "min-height", &h, nullptr);
  GtkBorder b, p;
  gtk_style_context_get_border(context, GTK_STATE_FLAG_NORMAL, &b);
  gtk_style_context_get_padding(context, GTK_STATE_FLAG_NORMAL, &p);
  *width = w + b.left + b.right + p.left + p.right;
  *height = h + b.top + b.bottom + p.top + p.bottom;
  g_object_unref(context);
}

// The natural height GTK gives a widget of its own (taking ownership of it) in the theme in force.
inline int NaturalHeight(GtkWidget* widget) {
  g_object_ref_sink(widget);
  gtk_widget_show(widget);  // a hidden widget asks for no room
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(widget, &minimum, &natural);
  g_object_unref(widget);
  return natural;
}

// The node drawn by the theme (its background and frame) at w x h points over an opaque
// background, at a scale of device pixels to a point: the pixel at (x, y) (device pixels) of it.
inline uint32_t DrawnPixel(std::initializer_list<const char*> nodes, GtkStateFlags state, int w, int h, int x,
                           int y, uint32_t background, GtkStyleProvider* provider = nullptr, int scale = 1) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w * scale, h * scale);
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, (background >> 16 & 255) / 255.0, (background >> 8 & 255) / 255.0,
                       (background & 255) / 255.0);
  cairo_paint(cr);
  GtkStyleContext* context = NodeContext(nodes, provider);
  gtk_style_context_set_state(context, state);
  gtk_style_context_set_scale(context, scale);
  gtk_render_background(context, cr, 0, 0, w, h);
  gtk_render_frame(context, cr, 0, 0, w, h);
  g_object_unref(context);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const uint32_t p = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                         y * cairo_image_surface_get_stride(s) + 4 * x);
  cairo_surface_destroy(s);
  return p & 0xFFFFFF;
}

}  // namespace gtktheme
