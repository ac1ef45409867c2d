#include "platform/appkit/gtk/AKGtkTheme.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKThemeIcons.h"
#include "platform/appkit/gtk/AKDesktopBuses.h"

namespace {

// ---- style contexts from node paths

// One node: "name.class1.class2", its name and classes set on the path's last element.
void NameNode(GtkWidgetPath* path, const std::string& node) {
  const size_t dot = node.find('.');
  gtk_widget_path_iter_set_object_name(path, -1, node.substr(0, dot).c_str());
  for (size_t at = dot; at != std::string::npos;) {
    const size_t next = node.find('.', at + 1);
    gtk_widget_path_iter_add_class(path, -1, node.substr(at + 1, next == std::string::npos ? next : next - at - 1).c_str());
    at = next;
  }
}

// One node: "name.class1.class2", optionally placed among its siblings by ":only-child",
// ":first-child" or ":last-child" (with one sibling like it), which the theme's rules for linked
// boxes look at: a linked box's only button is rounded on both ends.
void AppendNode(GtkWidgetPath* path, const char* spec) {
  std::string node = spec;
  const size_t colon = node.find(':');
  const std::string place = colon == std::string::npos ? "" : node.substr(colon + 1);
  node = node.substr(0, colon);
  if (place.empty()) {
    gtk_widget_path_append_type(path, G_TYPE_NONE);
    NameNode(path, node);
    return;
  }
  GtkWidgetPath* siblings = gtk_widget_path_new();
  for (int i = place == "only-child" ? 1 : 2; i > 0; --i) {
    gtk_widget_path_append_type(siblings, G_TYPE_NONE);
    NameNode(siblings, node);
  }
  gtk_widget_path_append_with_siblings(path, siblings, place == "last-child" ? 1 : 0);
  gtk_widget_path_unref(siblings);
}

GtkStyleContext* NewContext(GtkStyleContext* parent, const char* node) {
  GtkWidgetPath* path = parent ? gtk_widget_path_copy(gtk_style_context_get_path(parent))
                               : gtk_widget_path_new();
  AppendNode(path, node);
  GtkStyleContext* context = gtk_style_context_new();
  gtk_style_context_set_path(context, path);
  gtk_style_context_set_parent(context, parent);
  gtk_widget_path_unref(path);
  return context;
}

// A chain of contexts from the window down to one part's node, and its sub-nodes drawn with it.
struct Chain {
  std::vector<GtkStyleContext*> nodes;  // nodes.back() is the part
  GtkStyleContext* Leaf() const { return nodes.back(); }
  void Clear() {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) g_object_unref(*it);
    nodes.clear();
  }
};

Chain MakeChain(std::initializer_list<const char*> path) {
  Chain chain;
  GtkStyleContext* parent = nullptr;
  for (const char* node : {"window.background"}) {
    parent = NewContext(nullptr, node);
    chain.nodes.push_back(parent);
  }
  for (const char* node : path) {
    parent = NewContext(parent, node);
    chain.nodes.push_back(parent);
  }
  return chain;
}

GtkStateFlags Flags(unsigned state) {
  int f = GTK_STATE_FLAG_NORMAL;
  if (state & kAKThemeHover) f |= GTK_STATE_FLAG_PRELIGHT;
  if (state & kAKThemePressed) f |= GTK_STATE_FLAG_ACTIVE;
  if (state & kAKThemeChecked) f |= GTK_STATE_FLAG_CHECKED;
  if (state & kAKThemeMixed) f |= GTK_STATE_FLAG_INCONSISTENT;
  if (state & kAKThemeFocused) f |= GTK_STATE_FLAG_FOCUSED;
  if (state & kAKThemeDisabled) f |= GTK_STATE_FLAG_INSENSITIVE;
  if (state & kAKThemeSelected) f |= GTK_STATE_FLAG_SELECTED;
  if (state & kAKThemeBackdrop) f |= GTK_STATE_FLAG_BACKDROP;
  return GtkStateFlags(f);
}

AKColor FromRgba(const GdkRGBA& c) { return {c.red, c.green, c.blue, c.alpha}; }

AKColor ColorProperty(GtkStyleContext* context, GtkStateFlags state, const char* property) {
  GdkRGBA* rgba = nullptr;
  gtk_style_context_get(context, state, property, &rgba, nullptr);
  AKColor c = rgba ? FromRgba(*rgba) : AKColor::Clear();
  if (rgba) gdk_rgba_free(rgba);
  return c;
}

AKColor TextColor(GtkStyleContext* context, GtkStateFlags state) {
  GdkRGBA c;
  gtk_style_context_get_color(context, state, &c);
  return FromRgba(c);
}

// Paints a transparent colour over an opaque one.
AKColor Over(const AKColor& top, const AKColor& below) {
  const double a = top.alpha;
  return {top.red * a + below.red * (1 - a), top.green * a + below.green * (1 - a),
          top.blue * a + below.blue * (1 - a), 1};
}

double Luminance(const AKColor& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

// ---- the painter

void FollowDesktop();
std::optional<bool> PresumedDark();

// GTK parses its theme's style sheet when its settings are first made, a good part of a short
// run's start: the painter makes them at its first question instead of at its installation, so
// that the parsing overlaps what a start waits on (the shared settings' write) and a run that
// never asks the theme never pays for it.
class GtkTheme : public AKThemePainter {
 public:
  const AKThemeColors& GetColors() const override {
    const GtkTheme& loaded = const_cast<GtkTheme*>(this)->Loaded();
    return AKIsThemeBackdrop() ? loaded.backdropColors_ : loaded.colors_;
  }

  void DrawPart(cairo_t* cr, AKThemePart part, const AKRect& rect, unsigned state) override {
    if (rect.IsEmpty()) return;
    Loaded();
    if (AKIsThemeBackdrop()) state |= kAKThemeBackdrop;
    if (!DrawCached(cr, part, rect, state)) DrawUncached(cr, part, rect, state);
  }

  void DrawUncached(cairo_t* cr, AKThemePart part, const AKRect& rect, unsigned state) {
    const bool vertical = (state & kAKThemeVertical) != 0;
    Chain& chain = Get(part, vertical, (state & kAKThemeUp) != 0);
    GtkStyleContext* leaf = chain.Leaf();
    const GtkStateFlags flags = Flags(state);
    SetScale(chain, cr);
    // The parents carry the window's state; each case sets its own nodes' full state.
    const GtkStateFlags window = (state & kAKThemeBackdrop) ? GTK_STATE_FLAG_BACKDROP : GTK_STATE_FLAG_NORMAL;
    for (GtkStyleContext* node : chain.nodes) {
      if (gtk_style_context_get_state(node) != window) gtk_style_context_set_state(node, window);
    }
    cairo_save(cr);
    switch (part) {
      case AKThemePart::kCheck:
      case AKThemePart::kRadio: {
        gtk_style_context_set_state(leaf, flags);
        const AKRect box = Centred(leaf, flags, rect);
        // The mark's box is its background and frame; the mark itself is its icon.
        gtk_render_background(leaf, cr, box.MinX(), box.MinY(), box.Width(), box.Height());
        gtk_render_frame(leaf, cr, box.MinX(), box.MinY(), box.Width(), box.Height());
        if (part == AKThemePart::kCheck)
          gtk_render_check(leaf, cr, box.MinX(), box.MinY(), box.Width(), box.Height());
        else
          gtk_render_option(leaf, cr, box.MinX(), box.MinY(), box.Width(), box.Height());
        break;
      }
      case AKThemePart::kScaleSlider: {
        // The knob's own box, without the negative margins that only let GTK's knob overhang
        // its trough.
        gtk_style_context_set_state(leaf, flags);
        const AKRect box = Centred(leaf, flags, rect);
        gtk_render_background(leaf, cr, box.MinX(), box.MinY(), box.Width(), box.Height());
        gtk_render_frame(leaf, cr, box.MinX(), box.MinY(), box.Width(), box.Height());
        break;
      }
      case AKThemePart::kPopUp:
      case AKThemePart::kComboButton: {
        // The button, then the arrow at the end of it.
        GtkStyleContext* button = chain.nodes[chain.nodes.size() - 3];
        gtk_style_context_set_state(button, flags);
        const AKRect inner = Box(button, cr, rect);
        GtkStyleContext* arrow = leaf;
        gtk_style_context_set_state(arrow, flags);
        const double size = std::max(8.0, MinSize(arrow, flags).width);
        const AKRect content = Content(button, flags, inner);
        gtk_render_arrow(arrow, cr, G_PI, content.MaxX() - size, rect.MidY() - size / 2, size);
        break;
      }
      case AKThemePart::kScrollbarTrough: {
        // The bar's own box (its background and the border towards the content), then the
        // trough inside it.
        GtkStyleContext* bar = chain.nodes[chain.nodes.size() - 3];
        gtk_style_context_set_state(bar, flags);
        const AKRect box = Box(bar, cr, rect);
        gtk_style_context_set_state(leaf, flags);
        Box(leaf, cr, Content(bar, flags, box));
        break;
      }
      case AKThemePart::kScrollbarSlider: {
        // Across the bar inside its border, along it where the caller placed it; the slider's
        // own margins then set it in, as GTK lays it out.
        GtkStyleContext* bar = chain.nodes[chain.nodes.size() - 4];
        const AKRect inside = Content(bar, gtk_style_context_get_state(bar), rect);
        const AKRect along = vertical ? AKRect(inside.MinX(), rect.MinY(), inside.Width(), rect.Height())
                                      : AKRect(rect.MinX(), inside.MinY(), rect.Width(), inside.Height());
        gtk_style_context_set_state(leaf, flags);
        Box(leaf, cr, along);
        break;
      }
      case AKThemePart::kExpander: {
        gtk_style_context_set_state(
            leaf, GtkStateFlags(flags | ((state & kAKThemeUp) ? GTK_STATE_FLAG_CHECKED : 0)));
        gtk_render_expander(leaf, cr, rect.MinX(), rect.MinY(), rect.Width(), rect.Height());
        break;
      }
      case AKThemePart::kNotebook: {
        gtk_style_context_set_state(leaf, flags);
        const AKRect inner = Box(chain.nodes[chain.nodes.size() - 2], cr, rect);
        Box(leaf, cr, inner);
        break;
      }
      case AKThemePart::kSpinButton: {
        const bool up = (state & kAKThemeUp) != 0;
        if (vertical) {
          gtk_style_context_set_state(leaf, flags);
          Box(leaf, cr, rect);
          const double size = std::min(rect.Width(), rect.Height()) * 0.6;
          gtk_render_arrow(leaf, cr, up ? 0 : G_PI, rect.MidX() - size / 2, rect.MidY() - size / 2,
                           size);
          break;
        }
        // Inside the spin box's frame, as GTK lays its buttons out; the theme rounds the last
        // one's outer corners by the text direction.
        GtkStyleContext* spin = chain.nodes[chain.nodes.size() - 2];
        GtkBorder frame;
        gtk_style_context_get_border(spin, gtk_style_context_get_state(spin), &frame);
        const AKRect slice(rect.MinX(), rect.MinY() + frame.top,
                           rect.Width() - (up ? frame.right : 0),
                           rect.Height() - frame.top - frame.bottom);
        const GtkStateFlags buttonFlags = GtkStateFlags(flags | GTK_STATE_FLAG_DIR_LTR);
        gtk_style_context_set_state(leaf, buttonFlags);
        const AKRect box = Box(leaf, cr, slice);
        DrawIcon(leaf, cr, up ? "list-add-symbolic" : "list-remove-symbolic",
                 Content(leaf, buttonFlags, box));
        break;
      }
      case AKThemePart::kInfoBarCloseButton:
      case AKThemePart::kErrorInfoBarCloseButton: {
        GtkStyleContext* button = WidgetNode(part, chain);
        gtk_style_context_set_state(button, flags);
        const AKRect box = Box(button, cr, rect);
        gtk_style_context_set_state(leaf, flags);
        DrawIcon(leaf, cr, "window-close-symbolic", Content(button, flags, box));
        if (state & kAKThemeFocused) gtk_render_focus(button, cr, box.MinX(), box.MinY(), box.Width(), box.Height());
        break;
      }
      case AKThemePart::kImageButton: {
        GtkStyleContext* button = WidgetNode(part, chain);
        gtk_style_context_set_state(button, flags);
        Box(button, cr, rect);
        break;
      }
      case AKThemePart::kMenu:
        // The menu's window is the menu: its margin is only the room a composited desktop gives
        // its shadow, and an opaque pop-up window has its frame at its edges, as GTK's own.
        gtk_style_context_set_state(leaf, flags);
        gtk_render_background(leaf, cr, rect.MinX(), rect.MinY(), rect.Width(), rect.Height());
        gtk_render_frame(leaf, cr, rect.MinX(), rect.MinY(), rect.Width(), rect.Height());
        break;
      case AKThemePart::kMenuItem:
      case AKThemePart::kMenuSeparator: {
        // An item spans the menu's width inside the menu's frame, which stays beside a lit item.
        GtkStyleContext* menu = chain.nodes[chain.nodes.size() - 2];
        GtkBorder b;
        gtk_style_context_get_border(menu, gtk_style_context_get_state(menu), &b);
        gtk_style_context_set_state(leaf, flags);
        Box(leaf, cr,
            AKRect(rect.MinX() + b.left, rect.MinY(), rect.Width() - b.left - b.right,
                   rect.Height()));
        break;
      }
      case AKThemePart::kSelectedRow:
        gtk_style_context_set_state(leaf, GtkStateFlags(flags | GTK_STATE_FLAG_SELECTED));
        gtk_render_background(leaf, cr, rect.MinX(), rect.MinY(), rect.Width(), rect.Height());
        break;
      default:
        gtk_style_context_set_state(leaf, flags);
        Box(leaf, cr, rect);
        if ((state & kAKThemeFocused) && part != AKThemePart::kEntry &&
            part != AKThemePart::kComboEntry && part != AKThemePart::kSpinBox) {
          const AKRect inner = Content(leaf, flags, rect.Inset(0, 0));
          gtk_render_focus(leaf, cr, inner.MinX() - 2, inner.MinY() - 2, inner.Width() + 4,
                           inner.Height() + 4);
        }
        break;
    }
    cairo_restore(cr);
  }

  void DrawFocus(cairo_t* cr, AKThemePart part, const AKRect& rect) override {
    if (rect.IsEmpty()) return;
    Loaded();
    Chain& chain = Get(part, false);
    // The widget's own node carries the outline: the check button round its mark and label,
    // the combo box's button, else the part itself.
    GtkStyleContext* node = WidgetNode(part, chain);
    if (part == AKThemePart::kCheck || part == AKThemePart::kRadio) node = chain.nodes.front();
    SetScale(chain, cr);
    const GtkStateFlags before = gtk_style_context_get_state(node);
    gtk_style_context_set_state(node, GTK_STATE_FLAG_FOCUSED);
    const GtkBorder m = Margin(node, GTK_STATE_FLAG_FOCUSED);
    AKRect box(rect.MinX() + m.left, rect.MinY() + m.top, rect.Width() - m.left - m.right,
               rect.Height() - m.top - m.bottom);
    if (box.Width() <= 0 || box.Height() <= 0) box = rect;
    cairo_save(cr);
    gtk_render_focus(node, cr, box.MinX(), box.MinY(), box.Width(), box.Height());
    cairo_restore(cr);
    gtk_style_context_set_state(node, before);
  }

  // Each style query resolves the theme's rules anew (tens of microseconds): a window's paint
  // asks for the same few colours hundreds of times, and all of them again when it takes or
  // loses the focus. Asked with the chain's nodes in the window's state, as drawing leaves them.
  AKColor GetTextColor(AKThemePart part, unsigned state) override {
    Loaded();
    if (AKIsThemeBackdrop()) state |= kAKThemeBackdrop;
    const bool vertical = (state & kAKThemeVertical) != 0, up = (state & kAKThemeUp) != 0;
    GtkStateFlags flags = Flags(state);
    if (part == AKThemePart::kSelectedRow) flags = GtkStateFlags(flags | GTK_STATE_FLAG_SELECTED);
    const uint64_t key = uint64_t(part) << 40 | uint64_t(vertical) << 33 | uint64_t(up) << 32 | uint64_t(flags);
    if (auto known = textColors_.find(key); known != textColors_.end()) return known->second;
    Chain& chain = Get(part, vertical, up);
    const GtkStateFlags window = (state & kAKThemeBackdrop) ? GTK_STATE_FLAG_BACKDROP : GTK_STATE_FLAG_NORMAL;
    for (GtkStyleContext* node : chain.nodes) {
      if (gtk_style_context_get_state(node) != window) gtk_style_context_set_state(node, window);
    }
    const AKColor color = TextColor(WidgetNode(part, chain), flags);
    textColors_.emplace(key, color);
    return color;
  }

  int GetFontWeight(AKThemePart part) override {
    Loaded();
    std::optional<int>& known = fontWeights_[size_t(part)];
    if (!known) {
      PangoWeight weight = PANGO_WEIGHT_NORMAL;
      gtk_style_context_get(Get(part, false).Leaf(), GTK_STATE_FLAG_NORMAL, "font-weight", &weight, nullptr);
      known = int(weight);
    }
    return *known;
  }

  AKSize GetMinimumSize(AKThemePart part) override {
    // Each style query resolves the theme's rules anew: layouts ask the same parts many times.
    std::optional<AKSize>& known = minimumSizes_[size_t(part)];
    if (!known) known = Loaded().MeasureMinimumSize(part);
    return *known;
  }

  AKSize MeasureMinimumSize(AKThemePart part) {
    Chain& chain = Get(part, false);
    GtkStyleContext* c = WidgetNode(part, chain);
    const GtkStateFlags s = GTK_STATE_FLAG_NORMAL;
    AKSize min = MinSize(c, s);
    if (c != chain.Leaf()) {
      // A button holding an icon is at least the icon's size inside.
      min.width = std::max(min.width, double(kIconSize));
      min.height = std::max(min.height, double(kIconSize));
    }
    GtkBorder m = Margin(c, s), b, p;
    gtk_style_context_get_border(c, s, &b);
    gtk_style_context_get_padding(c, s, &p);
    return {min.width + m.left + m.right + b.left + b.right + p.left + p.right,
            min.height + m.top + m.bottom + b.top + b.bottom + p.top + p.bottom};
  }

  AKRect GetLabelRect(AKThemePart part, const AKRect& rect) override {
    Loaded();
    std::optional<LabelInsets>& known = labelInsets_[size_t(part)];
    if (!known) known = MeasureLabelInsets(part);
    const LabelInsets& i = *known;
    const AKRect content = Inset(Inset(rect, i.margin), i.inside);
    // The arrow as DrawPart places it: at the content's end.
    return AKRect(content.MinX(), content.MinY(), std::max(0.0, content.Width() - i.arrow), content.Height());
  }

  // What a part's label gives up: the margin, border and padding (in), and a pop-up's arrow.
  struct LabelInsets {
    GtkBorder margin, inside;
    double arrow = 0;
  };
  LabelInsets MeasureLabelInsets(AKThemePart part) {
    Chain& chain = Get(part, false);
    GtkStyleContext* c = WidgetNode(part, chain);
    const GtkStateFlags s = GTK_STATE_FLAG_NORMAL;
    LabelInsets i;
    i.margin = Margin(c, s);
    i.inside = BorderAndPadding(c, s);
    if (part == AKThemePart::kMenu) {
      // The menu's window is the menu (DrawPart): its margin is no room inside it. GTK's menu
      // places its items inside its padding alone; its frame is drawn over their edges.
      i.margin = GtkBorder{};
      gtk_style_context_get_padding(c, s, &i.inside);
    }
    if (part == AKThemePart::kPopUp || part == AKThemePart::kComboButton) {
      i.arrow = std::max(8.0, MinSize(chain.Leaf(), s).width);
    }
    return i;
  }

  void SetPreferDark(bool dark) override { AKGtkThemeSetPreferDark(dark); }

  // Before the theme is read, from what names it where that is exact: windows ask at their making,
  // and a run that shows none need not read the theme for that.
  bool IsDark() override {
    if (!loaded_) {
      if (!presumed_) presumed_ = PresumedDark();
      if (presumed_->has_value()) return **presumed_;
    }
    return GetColors().dark;
  }

  // The presumed answer no longer holds (another variant asked for).
  void ForgetPresumed() { presumed_.reset(); }

  bool IsLoaded() const { return loaded_; }

  // Makes GTK's settings (which loads the theme), follows the desktop's preferences and reads the
  // theme's colours, the first time.
  GtkTheme& Loaded() {
    if (!loaded_) {
      loaded_ = true;
      FollowDesktop();
      Reload();
    }
    return *this;
  }

  // Drops every context and reads the theme again.
  void Reload() {
    rendered_.Clear();
    minimumSizes_.fill(std::nullopt);
    labelInsets_.fill(std::nullopt);
    fontWeights_.fill(std::nullopt);
    textColors_.clear();
    margins_.clear();
    for (auto& variants : chains_) {
      for (auto& c : variants) c.Clear();
    }
    selectedIcon_.Clear();
    ReadColors();
  }

 private:
  // The part's nodes; upright, and for a stepper's buttons the + one, are nodes of their own.
  Chain& Get(AKThemePart part, bool vertical, bool up = false) {
    up = up && part == AKThemePart::kSpinButton;
    Chain& chain = chains_[size_t(part)][(vertical ? 1 : 0) + (up ? 2 : 0)];
    if (chain.nodes.empty()) chain = Build(part, vertical, up);
    return chain;
  }

  // The node of the widget that the part is: its box, text colour, size and focus ring (below it
  // the arrow or icon drawn inside).
  static GtkStyleContext* WidgetNode(AKThemePart part, const Chain& chain) {
    switch (part) {
      case AKThemePart::kPopUp:
      case AKThemePart::kComboButton: return chain.nodes[chain.nodes.size() - 3];
      case AKThemePart::kInfoBarCloseButton:
      case AKThemePart::kErrorInfoBarCloseButton:
      case AKThemePart::kImageButton: return chain.nodes[chain.nodes.size() - 2];
      default: return chain.Leaf();
    }
  }

  // GTK's button-size icons.
  static constexpr int kIconSize = 16;

  // The theme's symbolic icon in the image node's colours, centred in the box at device pixels;
  // false when the theme has none of that name.
  static bool DrawIcon(GtkStyleContext* image, cairo_t* cr, const char* name, const AKRect& box,
                       int size = kIconSize) {
    GtkIconTheme* icons = gtk_icon_theme_get_default();
    if (!icons || size <= 0) return false;
    const int scale = gtk_style_context_get_scale(image);
    GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(icons, name, size, scale, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) return false;
    GdkPixbuf* pixbuf = gtk_icon_info_load_symbolic_for_context(info, image, nullptr, nullptr);
    g_object_unref(info);
    if (!pixbuf) return false;
    cairo_surface_t* icon = gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, nullptr);
    g_object_unref(pixbuf);
    // On whole device pixels, so that the icon's lines stay sharp.
    double x = box.MidX() - size / 2.0, y = box.MidY() - size / 2.0;
    cairo_user_to_device(cr, &x, &y);
    x = std::round(x);
    y = std::round(y);
    cairo_device_to_user(cr, &x, &y);
    gtk_render_icon_surface(image, cr, icon, x, y);
    cairo_surface_destroy(icon);
    return true;
  }

 public:
  bool DrawIcon(cairo_t* cr, const char* name, const AKRect& rect, unsigned state) override {
    if (rect.IsEmpty() || !name) return false;
    Loaded();
    if (AKIsThemeBackdrop()) state |= kAKThemeBackdrop;
    // On a selected row the icon takes the row's selected colour, else an image button's.
    const bool selected = (state & kAKThemeSelected) != 0;
    if (selected && selectedIcon_.nodes.empty()) selectedIcon_ = MakeChain({"treeview.view", "image"});
    Chain& icon = selected ? selectedIcon_ : Get(AKThemePart::kImageButton, false);
    SetScale(icon, cr);
    const GtkStateFlags flags = Flags(state);
    for (GtkStyleContext* node : icon.nodes) gtk_style_context_set_state(node, flags);
    cairo_save(cr);
    const int size = std::min(kIconSize, int(std::floor(std::min(rect.Width(), rect.Height()))));
    const bool drawn = DrawIcon(icon.Leaf(), cr, name, rect, size);
    cairo_restore(cr);
    return drawn;
  }

 private:

  static Chain Build(AKThemePart part, bool vertical, bool up) {
    switch (part) {
      case AKThemePart::kButton: return MakeChain({"button.text-button"});
      case AKThemePart::kDefaultButton: return MakeChain({"button.text-button.default"});
      case AKThemePart::kSuggestedButton:
        return MakeChain({"button.text-button.suggested-action"});
      case AKThemePart::kFlatButton: return MakeChain({"toolbar.horizontal", "button.flat"});
      case AKThemePart::kCheck: return MakeChain({"checkbutton", "check"});
      case AKThemePart::kRadio: return MakeChain({"radiobutton", "radio"});
      case AKThemePart::kPopUp:
        return MakeChain({"combobox", "box.linked", "button.combo:only-child", "box", "arrow"});
      case AKThemePart::kComboEntry: return MakeChain({"combobox", "box.linked", "entry.combo:first-child"});
      case AKThemePart::kComboButton:
        return MakeChain({"combobox", "box.linked", "button.combo:last-child", "box", "arrow"});
      case AKThemePart::kEntry: return MakeChain({"entry"});
      case AKThemePart::kImageButton: return MakeChain({"button.flat.image-button", "image"});
      case AKThemePart::kScaleTrough:
        return MakeChain({vertical ? "scale.vertical" : "scale.horizontal", "contents", "trough"});
      case AKThemePart::kScaleHighlight:
        return MakeChain({vertical ? "scale.vertical" : "scale.horizontal", "contents", "trough",
                          vertical ? "highlight.bottom" : "highlight.top"});
      case AKThemePart::kScaleSlider:
        return MakeChain({vertical ? "scale.vertical" : "scale.horizontal", "contents", "trough",
                          "slider"});
      case AKThemePart::kScrollbarTrough:
        return MakeChain({vertical ? "scrollbar.vertical.right" : "scrollbar.horizontal.bottom",
                          "contents", "trough"});
      case AKThemePart::kScrollbarSlider:
        return MakeChain({vertical ? "scrollbar.vertical.right" : "scrollbar.horizontal.bottom",
                          "contents", "trough", "slider"});
      case AKThemePart::kTab: return MakeChain({"notebook.frame", "header.top", "tabs", "tab"});
      case AKThemePart::kNotebook: return MakeChain({"notebook.frame", "stack"});
      case AKThemePart::kHeader: return MakeChain({"treeview.view", "header", "button"});
      case AKThemePart::kProgressTrough:
        return MakeChain({vertical ? "progressbar.vertical" : "progressbar.horizontal", "trough"});
      case AKThemePart::kProgressBar:
        return MakeChain({vertical ? "progressbar.vertical" : "progressbar.horizontal", "trough",
                          "progress.left.right"});
      case AKThemePart::kSpinButton:
        // GTK's order: the text, then − and +, the last child.
        if (vertical) return MakeChain({"spinbutton.vertical", up ? "button.up" : "button.down"});
        return MakeChain({"spinbutton.horizontal", up ? "button.up:last-child" : "button.down"});
      case AKThemePart::kSpinBox:
        return MakeChain({"spinbutton.horizontal"});
      case AKThemePart::kFrame: return MakeChain({"frame", "border"});
      case AKThemePart::kScrolledWindowFrame: return MakeChain({"scrolledwindow.frame"});
      case AKThemePart::kTooltip: return MakeChain({"tooltip.background"});
      case AKThemePart::kMenu: return MakeChain({"menu"});
      case AKThemePart::kMenuItem: return MakeChain({"menu", "menuitem"});
      case AKThemePart::kMenuSeparator: return MakeChain({"menu", "separator"});
      case AKThemePart::kMenuBar: return MakeChain({"menubar"});
      case AKThemePart::kMenuBarItem: return MakeChain({"menubar", "menuitem"});
      case AKThemePart::kInfoBar: return MakeChain({"infobar.info", "revealer", "box"});
      case AKThemePart::kInfoBarButton:
        return MakeChain({"infobar.info", "revealer", "box", "box", "button.text-button"});
      case AKThemePart::kErrorInfoBar: return MakeChain({"infobar.error", "revealer", "box"});
      case AKThemePart::kErrorInfoBarButton:
        return MakeChain({"infobar.error", "revealer", "box", "box", "button.text-button"});
      case AKThemePart::kInfoBarCloseButton:
        return MakeChain({"infobar.info", "revealer", "box", "button.flat.close", "image"});
      case AKThemePart::kErrorInfoBarCloseButton:
        return MakeChain({"infobar.error", "revealer", "box", "button.flat.close", "image"});
      case AKThemePart::kSelectedRow: return MakeChain({"treeview.view"});
      case AKThemePart::kExpander: return MakeChain({"treeview.view", "expander"});
      case AKThemePart::kCount: break;
    }
    return MakeChain({"button"});
  }

  // Asked for every box drawn; a node's margin in a state stays until the theme is read again.
  GtkBorder Margin(GtkStyleContext* c, GtkStateFlags s) {
    const auto key = std::make_pair(c, int(s));
    if (auto known = margins_.find(key); known != margins_.end()) return known->second;
    GtkBorder b;
    gtk_style_context_get_margin(c, s, &b);
    margins_.emplace(key, b);
    return b;
  }

  static AKSize MinSize(GtkStyleContext* c, GtkStateFlags s) {
    int w = 0, h = 0;
    gtk_style_context_get(c, s, "min-width", &w, "min-height", &h, nullptr);
    return {double(w), double(h)};
  }

  // The part's box inside its margin, drawn: background and frame. Returns the box.
  AKRect Box(GtkStyleContext* c, cairo_t* cr, const AKRect& rect) {
    const GtkStateFlags s = gtk_style_context_get_state(c);
    const GtkBorder m = Margin(c, s);
    AKRect r(rect.MinX() + m.left, rect.MinY() + m.top, rect.Width() - m.left - m.right,
             rect.Height() - m.top - m.bottom);
    if (r.Width() <= 0 || r.Height() <= 0) r = rect;
    gtk_render_background(c, cr, r.MinX(), r.MinY(), r.Width(), r.Height());
    gtk_render_frame(c, cr, r.MinX(), r.MinY(), r.Width(), r.Height());
    return r;
  }

  // The inside of a box: less its border and padding.
  static AKRect Content(GtkStyleContext* c, GtkStateFlags s, const AKRect& box) {
    return Inset(box, BorderAndPadding(c, s));
  }

  // A node's border and padding, side by side.
  static GtkBorder BorderAndPadding(GtkStyleContext* c, GtkStateFlags s) {
    GtkBorder b, p;
    gtk_style_context_get_border(c, s, &b);
    gtk_style_context_get_padding(c, s, &p);
    return {gint16(b.left + p.left), gint16(b.right + p.right), gint16(b.top + p.top), gint16(b.bottom + p.bottom)};
  }

  static AKRect Inset(const AKRect& r, const GtkBorder& e) {
    return AKRect(r.MinX() + e.left, r.MinY() + e.top, std::max(0.0, r.Width() - e.left - e.right),
                  std::max(0.0, r.Height() - e.top - e.bottom));
  }

  // The part's box at its minimum size (its smallest content with border and padding) centred in
  // rect (a check mark, a slider's knob).
  static AKRect Centred(GtkStyleContext* c, GtkStateFlags s, const AKRect& rect) {
    const AKSize min = MinSize(c, s);
    GtkBorder b, p;
    gtk_style_context_get_border(c, s, &b);
    gtk_style_context_get_padding(c, s, &p);
    const double boxW = min.width + b.left + b.right + p.left + p.right;
    const double boxH = min.height + b.top + b.bottom + p.top + p.bottom;
    const double w = min.width > 0 ? std::min(boxW, rect.Width()) : rect.Width();
    const double h = min.height > 0 ? std::min(boxH, rect.Height()) : rect.Height();
    return AKRect(std::round(rect.MidX() - w / 2), std::round(rect.MidY() - h / 2), w, h);
  }

  void SetScale(Chain& chain, cairo_t* cr) {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const int scale = std::max(1, int(std::ceil(std::max(sx, std::fabs(m.xx) * sx) - 0.01)));
    for (GtkStyleContext* c : chain.nodes) {
      if (gtk_style_context_get_scale(c) != scale) gtk_style_context_set_scale(c, scale);
    }
  }

  void ReadColors() {
    colors_ = ReadColors(GTK_STATE_FLAG_NORMAL);
    backdropColors_ = ReadColors(GTK_STATE_FLAG_BACKDROP);
  }

  // The theme's colours in the normal or the backdrop state.
  static AKThemeColors ReadColors(GtkStateFlags s) {
    auto with = [s](int flag) { return GtkStateFlags(s | flag); };
    AKThemeColors c;
    // Parents in the same state: a theme may style a node by its window's state.
    auto chain = [s](std::initializer_list<const char*> path) {
      Chain made = MakeChain(path);
      for (GtkStyleContext* node : made.nodes) gtk_style_context_set_state(node, s);
      return made;
    };
    Chain window = chain({});
    GtkStyleContext* w = window.Leaf();
    c.windowBackground = Over(ColorProperty(w, s, "background-color"), AKColor::White());
    c.windowText = TextColor(w, s);
    Chain label = chain({"label"});
    c.disabledText = TextColor(label.Leaf(), with(GTK_STATE_FLAG_INSENSITIVE));
    Chain view = chain({"treeview.view"});
    c.viewBackground = Over(ColorProperty(view.Leaf(), s, "background-color"),
                            c.windowBackground);
    c.viewText = TextColor(view.Leaf(), s);
    c.selectedBackground =
        Over(ColorProperty(view.Leaf(), with(GTK_STATE_FLAG_SELECTED), "background-color"),
             c.viewBackground);
    c.selectedText = TextColor(view.Leaf(), with(GTK_STATE_FLAG_SELECTED));
    Chain frame = chain({"frame", "border"});
    c.border = Over(ColorProperty(frame.Leaf(), s, "border-top-color"), c.windowBackground);
    Chain header = chain({"treeview.view", "header", "button"});
    c.headerBackground =
        Over(ColorProperty(header.Leaf(), s, "background-color"),
             c.viewBackground);
    Chain link = chain({"label", "link"});
    c.link = TextColor(link.Leaf(), with(GTK_STATE_FLAG_LINK));
    // A tip's window is opaque without a compositing manager: its translucent ground lies on black.
    Chain tooltip = chain({"tooltip.background"});
    c.tooltipBackground = Over(ColorProperty(tooltip.Leaf(), s, "background-color"), AKColor::Black());
    c.tooltipBorder = Over(ColorProperty(tooltip.Leaf(), s, "border-top-color"), c.tooltipBackground);
    Chain tooltipLabel = chain({"tooltip.background", "label"});
    c.tooltipText = TextColor(tooltipLabel.Leaf(), s);
    c.dark = Luminance(c.windowBackground) < 0.5;
    for (Chain* ch : {&window, &label, &view, &frame, &header, &link, &tooltip, &tooltipLabel}) ch->Clear();
    return c;
  }

  // A part drawn before at the same size, state and scale is copied from its first rendering
  // (the theme's shadows and gradients cost far more than a copy). Only where the part's origin
  // falls on a device pixel and nothing but a translation and a scale is in force, so that the
  // copy matches a fresh rendering.
  bool DrawCached(cairo_t* cr, AKThemePart part, const AKRect& rect, unsigned state) {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double k = m.xx * sx;
    if (m.xy != 0 || m.yx != 0 || !(k > 0) || m.yy * sy != k) return false;
    const double px = (m.xx * rect.MinX() + m.x0) * sx, py = (m.yy * rect.MinY() + m.y0) * sy;
    if (std::fabs(px - std::round(px)) > 1e-6 || std::fabs(py - std::round(py)) > 1e-6) return false;
    cairo_surface_t* picture = rendered_.Get(part, state, rect, k, this);
    if (!picture) return false;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_scale(cr, 1 / sx, 1 / sy);
    const int pad = RenderCache::Pad(k);
    cairo_set_source_surface(cr, picture, std::round(px) - pad, std::round(py) - pad);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
  }

  class RenderCache {
   public:
    // Room round the part for what the theme draws outside its box (shadows, outlines).
    static int Pad(double scale) { return int(std::ceil(8 * scale)); }

    cairo_surface_t* Get(AKThemePart part, unsigned state, const AKRect& rect, double scale,
                         GtkTheme* theme) {
      // Where the part stands within a point matters to the theme's rounding.
      const double fx = rect.MinX() - std::floor(rect.MinX()), fy = rect.MinY() - std::floor(rect.MinY());
      const Key key{part, state, rect.Width(), rect.Height(), scale, fx, fy};
      for (const Entry& e : entries_) {
        if (e.key == key) return e.surface;
      }
      const int pad = Pad(scale);
      const double w = std::ceil(rect.Width() * scale) + 2 * pad, h = std::ceil(rect.Height() * scale) + 2 * pad;
      if (w * h > kMaxPixels) return nullptr;
      if (entries_.size() >= kMaxEntries) Clear();
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
      }
      // Drawn at the scale as the surface's own: GTK loads a theme's icons (a check mark) at the
      // target's device scale, and scales a 1x icon up under a scaled matrix alone.
      cairo_surface_set_device_scale(surface, scale, scale);
      cairo_t* cr = cairo_create(surface);
      // The part's origin on a whole pixel, as where it is copied to.
      cairo_translate(cr, pad / scale - rect.MinX(), pad / scale - rect.MinY());
      theme->DrawUncached(cr, part, rect, state);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      cairo_surface_set_device_scale(surface, 1, 1);  // copied pixel for pixel
      entries_.push_back({key, surface});
      return surface;
    }

    void Clear() {
      for (const Entry& e : entries_) cairo_surface_destroy(e.surface);
      entries_.clear();
    }

    ~RenderCache() { Clear(); }

   private:
    static constexpr double kMaxPixels = 512.0 * 512.0;
    static constexpr size_t kMaxEntries = 256;
    struct Key {
      AKThemePart part;
      unsigned state;
      double width, height, scale, fx, fy;
      bool operator==(const Key& o) const {
        return part == o.part && state == o.state && width == o.width && height == o.height &&
               scale == o.scale && fx == o.fx && fy == o.fy;
      }
    };
    struct Entry {
      Key key;
      cairo_surface_t* surface;
    };
    std::vector<Entry> entries_;
  };

  bool loaded_ = false;
  std::optional<std::optional<bool>> presumed_;  // asked once; empty inside where not known
  AKThemeColors colors_, backdropColors_;
  RenderCache rendered_;
  std::array<std::array<Chain, 4>, size_t(AKThemePart::kCount)> chains_;  // by Get's variant
  Chain selectedIcon_;  // an icon on a selected row
  std::array<std::optional<AKSize>, size_t(AKThemePart::kCount)> minimumSizes_;
  std::array<std::optional<LabelInsets>, size_t(AKThemePart::kCount)> labelInsets_;
  std::unordered_map<uint64_t, AKColor> textColors_;  // by part, variant and state
  std::array<std::optional<int>, size_t(AKThemePart::kCount)> fontWeights_;
  std::map<std::pair<GtkStyleContext*, int>, GtkBorder> margins_;  // by node and state
};

GtkTheme* theme = nullptr;
guint reloadSource = 0;

// After GTK has loaded the new style: read it and redraw.
void ScheduleReload() {
  if (reloadSource) return;
  reloadSource = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer) -> gboolean {
        reloadSource = 0;
        if (theme && theme->IsLoaded()) {
          theme->Reload();
          AKThemeDidChange();
        }
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// ---- the desktop's colour-scheme preference: 0 none, 1 dark, 2 light

gboolean initialPreferDark = FALSE;

void ApplyColorScheme(unsigned scheme) {
  // A theme named with its variant in GTK_THEME ("Adwaita:dark") is fixed.
  const char* env = std::getenv("GTK_THEME");
  if (env && std::strchr(env, ':')) return;
  const gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : initialPreferDark;
  GtkSettings* settings = gtk_settings_get_default();
  gboolean now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  if (now != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

unsigned SchemeFromVariant(GVariant* value) {
  // The portal wraps the value in one or two variants.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  unsigned scheme = 0;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
  if (value) g_variant_unref(value);
  return scheme <= 2 ? scheme : 0;
}

// The settings portal, when a session bus runs (no bus is started for it).
void FollowPortal() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
          GVariant* parameters, gpointer) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (ns && key && std::strcmp(ns, "org.freedesktop.appearance") == 0 &&
            std::strcmp(key, "color-scheme") == 0) {
          ApplyColorScheme(SchemeFromVariant(value));
        } else if (value) {
          g_variant_unref(value);
        }
      },
      nullptr, nullptr);
  // The answer comes later; a desktop without the portal answers with an error.
  g_dbus_connection_call(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        ApplyColorScheme(SchemeFromVariant(value));
      },
      nullptr);
}

// The desktop's interface settings holding its colour scheme, where its schema is installed, or
// null. The desktop's settings store (dconf) watches for changes on the session bus and would
// start one where none runs.
GSettings* DesktopInterfaceSettings() {
  static GSettings* settings = +[]() -> GSettings* {  // lives until exit
    if (!AKSessionBusRunning()) {
      GSettingsBackend* backend = g_settings_backend_get_default();
      const bool dconf = std::strcmp(G_OBJECT_TYPE_NAME(backend), "DConfSettingsBackend") == 0;
      g_object_unref(backend);
      if (dconf) return nullptr;
    }
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) return nullptr;
    const bool has = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    return has ? g_settings_new("org.gnome.desktop.interface") : nullptr;
  }();
  return settings;
}

unsigned DesktopColorScheme(GSettings* settings) {
  const int v = g_settings_get_enum(settings, "color-scheme");  // default, prefer-dark, prefer-light
  return v == 1 ? 1 : v == 2 ? 2 : 0;
}

void FollowDesktopSettings() {
  GSettings* settings = DesktopInterfaceSettings();
  if (!settings) return;
  auto apply = +[](GSettings* s, const gchar*, gpointer) { ApplyColorScheme(DesktopColorScheme(s)); };
  g_signal_connect(settings, "changed::color-scheme", G_CALLBACK(apply), nullptr);
  apply(settings, nullptr, nullptr);
}

}  // namespace

namespace {

// The dark variant asked for before the theme was loaded (-1 none).
int requestedDark = -1;

void ApplyPreferDark(GtkSettings* settings, bool dark) {
  initialPreferDark = dark;
  g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
}

void FollowDesktop() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &initialPreferDark, nullptr);
  FollowDesktopSettings();
  FollowPortal();
  for (const char* property : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme",
                               "notify::gtk-font-name"}) {
    g_signal_connect(settings, property, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {
                       ScheduleReload();
                     }),
                     nullptr);
  }
  if (requestedDark >= 0) ApplyPreferDark(settings, requestedDark != 0);
}

bool FileExists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// Whether the theme GTK will load is dark, where that is known without loading it, else nothing.
// GTK takes a theme its library holds before any of that name on disk, and for those the answer
// is known; the name comes from GTK_THEME (whose variant alone counts) or else the desktop's
// settings daemon, a variant from the dark preference asked for or the desktop's colour scheme.
// A settings file or a user style sheet may say otherwise: then the theme is read.
std::optional<bool> PresumedDark() {
  struct BuiltIn {
    const char* name;
    const char* variant;
    bool dark;
  };
  static constexpr BuiltIn kBuiltIn[] = {{"Adwaita", "", false},
                                         {"Adwaita", "dark", true},
                                         {"HighContrast", "", false},
                                         {"HighContrastInverse", "", true}};
  const std::string config = g_get_user_config_dir();
  if (FileExists(config + "/gtk-3.0/gtk.css")) return std::nullopt;
  std::string name, variant;
  if (const char* env = std::getenv("GTK_THEME"); env && *env) {
    name = env;
    if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
      variant = name.substr(colon + 1);
      name.resize(colon);
    }
  } else {
    const char* prefix = std::getenv("GTK_DATA_PREFIX");
    std::vector<std::string> files = {config + "/gtk-3.0/settings.ini", "/etc/gtk-3.0/settings.ini",
                                      std::string(prefix ? prefix : "/usr") + "/share/gtk-3.0/settings.ini"};
    for (const char* const* dir = g_get_system_config_dirs(); *dir; ++dir)
      files.push_back(std::string(*dir) + "/gtk-3.0/settings.ini");
    for (const std::string& file : files) {
      if (FileExists(file)) return std::nullopt;
    }
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return std::nullopt;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_BOOLEAN);
    const bool daemonPrefers = gdk_screen_get_setting(screen, "gtk-application-prefer-dark-theme", &value);
    g_value_unset(&value);
    if (daemonPrefers) return std::nullopt;
    g_value_init(&value, G_TYPE_STRING);
    if (gdk_screen_get_setting(screen, "gtk-theme-name", &value) && g_value_get_string(&value))
      name = g_value_get_string(&value);
    g_value_unset(&value);
    if (name.empty()) name = "Adwaita";
    bool dark = false;
    if (requestedDark >= 0) {
      dark = requestedDark != 0;
    } else if (GSettings* desktop = DesktopInterfaceSettings()) {
      dark = DesktopColorScheme(desktop) == 1;
    }
    if (dark) variant = "dark";
  }
  const std::string resource = "/org/gtk/libgtk/theme/" + name + "/gtk" +
                               (variant.empty() ? "" : "-" + variant) + ".css";
  if (!g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
    return std::nullopt;
  for (const BuiltIn& b : kBuiltIn) {
    if (name == b.name && variant == b.variant) return b.dark;
  }
  return std::nullopt;
}

// The desktop's interface font, read when the first font is made.
void ReadFont() {
  if (theme) theme->Loaded();
  GtkSettings* settings = gtk_settings_get_default();
  gchar* font = nullptr;
  if (settings) g_object_get(settings, "gtk-font-name", &font, nullptr);
  if (!font) return;
  PangoFontDescription* d = pango_font_description_from_string(font);
  // The desktop's points are 1/72 inch at its resolution; the model's are 1/96 inch (a pixel
  // at scale 1). An absolute size is in those pixels already.
  double size = pango_font_description_get_size(d) / double(PANGO_SCALE);
  if (!pango_font_description_get_size_is_absolute(d)) {
    const double dpi = gdk_screen_get_default() ? gdk_screen_get_resolution(gdk_screen_get_default()) : -1;
    size *= (dpi > 0 ? dpi : 96.0) / 72.0;
  }
  AKSetThemeFont(pango_font_description_get_family(d), size);
  pango_font_description_free(d);
  g_free(font);
}

// The icon theme in force (gtk-icon-theme-name), while GTK has a display.
GdkPixbuf* LoadIconInfo(GtkIconInfo* info) {
  if (!info) return nullptr;
  GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
  g_object_unref(info);
  return pixbuf;
}
const AKIconThemeSource kIconThemeSource = {
    [](const char* name, int pixelSize, GdkPixbuf** found) {
      if (!gdk_screen_get_default()) return false;
      GtkIconTheme* icons = gtk_icon_theme_get_default();
      *found = LoadIconInfo(
          icons ? gtk_icon_theme_lookup_icon(icons, name, pixelSize, GtkIconLookupFlags(0))
                : nullptr);
      return true;
    },
    [](const char* const* names, int pixelSize, GdkPixbuf** found) {
      if (!gdk_screen_get_default()) return false;
      GtkIconTheme* icons = gtk_icon_theme_get_default();
      *found =
          LoadIconInfo(icons ? gtk_icon_theme_choose_icon(icons, const_cast<const gchar**>(names),
                                                          pixelSize, GTK_ICON_LOOKUP_FORCE_SIZE)
                             : nullptr);
      return true;
    }};

}  // namespace

AKThemePainter* AKInstallGtkTheme() {
  if (theme) return theme;
  if (!gdk_screen_get_default()) return nullptr;
  theme = new GtkTheme;  // lives until exit: windows draw with it
  AKSetThemeFontSource(ReadFont);
  AKSetIconThemeSource(&kIconThemeSource);
  AKSetThemePainter(theme);
  return theme;
}

void AKGtkThemeSetPreferDark(bool dark) {
  if (theme && !theme->IsLoaded()) {
    requestedDark = dark ? 1 : 0;
    theme->ForgetPresumed();
    return;
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  ApplyPreferDark(settings, dark);
  // GTK reloads its style now; the colours follow at once for callers that draw next.
  if (theme) theme->Reload();
}
